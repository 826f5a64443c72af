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
    bool remove_input = false;          // --rm (-k/--keep, the default, clears it)
    int threads = 1;                    // -T N; 0 means one per core
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
    std::string error;  // a usage error (unknown option, missing value); empty when none
};

// Reads the command line in the GNU style: options and file names in any
// order, "--" ends the options, "-" is standard input.
// Letters keep their first meaning and may share one argument (-ms):
//   -c -d -m -v -s -t as ever; -hX and -lX take the rest of their argument
//   (empty or non-numeric text gives 0); -oNAME or -o NAME; -f, -k, -q, -V;
//   -T N or -TN.
// Long options take a value as --name=VALUE or --name VALUE; a unique
// prefix of a long option's name stands for it. Returns false (error set)
// on an unknown option, a missing or bad value.
bool read_command_line(int argc, const char* const* argv, CommandLine& cl);

}  // namespace brevane
