#pragma once
#include <cstdint>
#include <string>

#include "tool/tool_options.h"

namespace brevane {

// What one decompression (or test) run found.
struct DecompressSummary {
    uint64_t input_bytes = 0;   // size of the container
    uint64_t output_bytes = 0;  // bytes rebuilt
    std::string output;         // the file written (empty for stdout and tests)
    bool verified = false;      // rebuilt and checked against the original's size and checksum
    bool headerless = false;    // the container is of the headerless form (nothing to check against)
    bool durable = false;       // the output is a regular file, synced with its folder
};

// Rebuilds an AAC file from a container (or, with dump_blocks, the ten
// per-stream files named by a stem). The input "-" is standard input;
// options.to_stdout writes the rebuilt file to standard output; an existing
// output is replaced only with options.force. Prints its own messages;
// returns the process exit status (0 on success, 1 on an error).
int decompress_file(const ToolOptions& options, const std::string& input_name, DecompressSummary* summary = nullptr);

// The file a decompression of input_name writes: the -o name; with -m the
// stem itself with "_rec.aac"; otherwise, beside the container, the name
// its header records, or the container's name without ".brv", or (nothing
// recorded, another suffix) its stem with "_rec.aac".
std::string rebuilt_output_name(const ToolOptions& options, const std::string& input_name);

// The same run without an output: the container is read whole, every
// checksum checked and the original rebuilt and compared with its size and
// checksum. 0 when all holds.
int test_file(const ToolOptions& options, const std::string& input_name, DecompressSummary* summary = nullptr);

}  // namespace brevane
