#pragma once
#include <string>
#include <vector>

#include "tool/tool_options.h"
#include "tool/run_batch.h"

namespace brevane {

// Everything the command line asks for.
struct CommandLine {
    ToolOptions options;
    Action action = Action::automatic;  // -c, -d, --test, or by the input
    bool list = false;                  // --list
    bool recursive = false;             // -r: the files under each folder named
    bool remove_input = false;          // --rm (-k/--keep, the default, clears it)
    int threads = 1;                    // -T N; 0 means one per core
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
    std::string error;  // a usage error (unknown option, missing value); empty when none
    // The first spelling given of options that the checks of the whole line
    // name ("-c", "--compress", "-h16000"); empty when not given.
    std::string compress_flag;
    std::string decompress_flag;
    std::string test_flag;
    std::string read_container_flag;  // -v
    std::string form_flag;            // -s -t -l -h and their long names
    bool letter_c = false;            // -c, which xz and gzip users read as --stdout
};

// Reads the command line in the GNU style: options and file names in any
// order, "--" ends the options, "-" is standard input.
// Letters keep their first meaning and may share one argument (-ms):
//   -c -d -m -v -s -t as ever; -hX and -lX take the rest of their argument,
//   a frequency in Hz (0 or more); -oNAME or -o NAME; -f, -k, -q, -r, -V;
//   -T N or -TN.
// Long options take a value as --name=VALUE or --name VALUE; a unique
// prefix of a long option's name stands for it. Returns false (error set)
// on an unknown option, a missing or bad value, and on options that
// contradict each other or do nothing together (contradiction()).
bool read_command_line(int argc, const char* const* argv, CommandLine& cl);

// What in a command line contradicts itself or does nothing, named with
// the likely intent (-dc: decompress to standard output, as in xz); ""
// when nothing does.
std::string contradiction(const CommandLine& cl);

// The message for a coding option (-s -t -l -h) given where it has no
// effect (what: "decompression", "--list"), with the long option its letter
// likely stands for.
std::string form_option_unused(const CommandLine& cl, const char* what);

}  // namespace brevane
