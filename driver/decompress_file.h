#pragma once
#include <string>

namespace brevane {

struct RunContext;

// Rebuilds an AAC file from a container (or, with dump_blocks, the ten
// per-stream files named by a stem). Prints its own messages; returns the
// process exit status (0 on success).
int decompress_file(RunContext& ctx, const std::string& input_name);

}  // namespace brevane
