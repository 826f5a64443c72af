#pragma once
#include <string>

#include "brevane/brevane.hpp"

namespace brevane {

class CleanupList;
class ProgressBoard;

// What the command line asks of each file: the coded form and the library's
// settings, and the tool's own policy (names, outputs, messages).
struct ToolOptions {
    CodedForm form;                // -s -t -l -h --generation --headerless
    bool dump_blocks = false;      // -m: ten per-stream files instead of the container
    bool read_container = false;   // -v: with -m, decompression reads the container
    bool output_name_set = false;  // -o
    std::string output_name;       // -o value
    // What is printed on stderr: 2 (--verbose) notes as well; 1 warnings and
    // errors; 0 (--quiet) errors only; -1 nothing.
    int verbosity = 1;
    // A progress line on stderr, rewritten in place (stderr is a terminal).
    bool progress = false;
    // The file errors and warnings name ("brevane: SUBJECT: ..."): the
    // input, "(stdin)" for standard input.
    std::string subject;
    // Put in front of every note line ("name: ") when a call handles
    // several files.
    std::string message_prefix;
    // Put in front of the progress line's file name ("[2/5] ") when a call
    // handles several files.
    std::string progress_count;
    // Files handled at once share the one progress line (null: one file at
    // a time).
    ProgressBoard* board = nullptr;
    // Outputs: an existing regular file is replaced only with -f; --stdout
    // writes the result to standard output.
    bool force = false;
    bool to_stdout = false;
    // Temporaries are listed here while they exist (a signal removes them).
    CleanupList* cleanup = nullptr;
    // Compression: check the container before it is kept (--no-verify
    // skips it).
    bool verify = true;
    // Decompression: keep the frames rebuilt before damage (--salvage).
    bool salvage = false;
    // Segments of one file coded or rebuilt at once.
    int threads = 1;
};

}  // namespace brevane
