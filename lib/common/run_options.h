#pragma once
#include <string>

namespace brevane {

class CleanupList;

// Options of one run, filled from the command line.
struct RunOptions {
    bool compress = true;          // -c / -d
    bool dump_blocks = false;      // -m: ten per-stream files instead of the container
    bool read_container = false;   // -v: with -m, decompression reads the container
    bool static_mode = false;      // -s
    bool tns_in_static = false;    // -t
    bool output_name_set = false;  // -o
    std::string output_name;       // -o value
    double hi_cutoff = 0.0;        // -h, Hz; 0 (or below) means half the sampling rate
    double lo_cutoff = 0.0;        // -l, Hz
    // What the drivers print on stderr: 2 (--verbose) notes as well; 1
    // warnings and errors; 0 (--quiet) errors only; -1 nothing (runs inside
    // tests and fuzzers).
    int verbosity = 1;
    // A progress line on stderr, rewritten in place (stderr is a terminal).
    bool progress = false;
    // Put in front of every message line ("name: ") when a call handles
    // several files.
    std::string message_prefix;
    // Outputs: an existing regular file is replaced only with -f; --stdout
    // writes the result to standard output.
    bool force = false;
    bool to_stdout = false;
    // Temporaries are listed here while they exist (a signal removes them).
    CleanupList* cleanup = nullptr;
    // Compression: check the container by rebuilding from it before it is
    // kept (--no-verify skips it); write the headerless form (--headerless).
    bool verify = true;
    bool headerless = false;
    // Decompression: keep the frames rebuilt before damage (--salvage).
    bool salvage = false;
    // Set by the run, not the command line: the layout form (any sequence
    // of elements per frame, named in the STC list), which the container's
    // header records.
    bool layout = false;
    // The model generation of the coded form: 1 as the first containers
    // were made, 2 the second. 0 leaves the choice to the form: compression
    // of the container takes 2, the -m and headerless forms and static mode
    // always take 1; decompression takes what the container says.
    int generation = 0;
    // Set by the priors trainer only: the run codes the whole input on its
    // own context with dependent segments, so that the models it ends with
    // have seen all of it.
    bool train_models = false;
    // Segments of one file coded or rebuilt at once (-T N with one file):
    // independent segments on that many threads. The output is the same
    // whatever the count.
    int threads = 1;
    // Frames of one segment of the self-describing form. Only tests change
    // it (to make several segments of a short input); it is no option.
    int segment_frames = 4096;
};

}  // namespace brevane
