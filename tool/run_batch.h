#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/tool_options.h"

namespace brevane {

// What to do with each file of a call.
enum class Action {
    automatic,   // a container is decompressed, anything else compressed
    compress,    // -c
    decompress,  // -d
    test,        // --test: check a container fully, write nothing
};

struct BatchRequest {
    ToolOptions options;              // shared by every file (each run gets its own copy)
    Action action = Action::automatic;
    bool remove_input = false;        // --rm: remove an input once its output is complete and checked
    int threads = 1;                  // files handled at once (at least 1)
    std::vector<std::string> files;   // "-" is standard input
};

// What became of one file.
struct FileResult {
    std::string input;
    std::string output;          // the file written (empty for stdout, tests and failures)
    Action done = Action::automatic;  // what was done (compress, decompress or test)
    int status = 0;              // 0 success, 1 error, 2 warning (the output was written)
    uint64_t input_bytes = 0;
    uint64_t output_bytes = 0;
    bool input_removed = false;
};

// The action for one input: the chosen one, or by its first bytes when
// automatic (the container's magic means decompression). Reads standard
// input into a temporary first when it is the input, so it can be read
// again.
Action resolve_action(Action requested, const std::string& input);

// Whether the input starts with a container's magic (the self-describing
// form). Standard input is first made seekable, as resolve_action does.
bool starts_with_magic(const std::string& input);

// Whether the run of one input writes to standard output: --stdout, or
// standard input without -o.
bool writes_stdout(const ToolOptions& options, const std::string& input);

// Handles every file on its own, request.threads at a time; one failure
// does not stop the others. Results come in the order of the files.
std::vector<FileResult> run_batch(const BatchRequest& request);

// The exit status of a whole call: 1 when any file failed, else 2 when any
// ended with a warning, else 0.
int batch_status(const std::vector<FileResult>& results);

}  // namespace brevane
