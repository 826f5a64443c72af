#pragma once
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "tool/tool_options.h"

namespace brevane {

// What one compression of a named file did.
struct CompressOutcome {
    int status = 0;                    // 0 success, 1 error, 2 warning (the output was written)
    CompressReport report;
    Error error;                       // what the library returned
    std::vector<std::string> outputs;  // files written (empty when nothing was written)
    // Every output is a regular file that was synced with its folder (not
    // standard output, a FIFO or a device).
    bool durable = false;
};


// Compresses the named input ("-": standard input, read whole first). Every
// output is written under a temporary name beside its final name and
// renamed only when complete; an output name that is the input itself is
// refused before anything is written. Messages go to stderr.
// Status: 0 the whole input was coded and the output written; 1 the input
// could not be opened or was refused, an output could not be created or
// written (no partial file is left), or a frame failed (the output of the
// frames before it is still written); 2 a warning: the check found that the
// container would not rebuild the input, so the input was stored whole, or
// a lossy option made an output that will not rebuild the original.
CompressOutcome compress_file(const ToolOptions& options, const std::string& input_name);

// The output a compression of input_name writes (with -m: the first of the
// ten stream files): the -o name, or the input's whole name with ".brv"
// (--headerless: its stem with ".swp", as earlier versions wrote).
std::string compressed_output_name(const ToolOptions& options, const std::string& input_name);

// The library's compression options for the tool's.
CompressOptions compress_options(const ToolOptions& options);

}  // namespace brevane
