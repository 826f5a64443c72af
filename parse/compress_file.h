#pragma once
#include <string>

namespace brevane {

struct RunContext;

// Runs one compression of the named input. Prints its own messages; returns
// 0 after a complete run, non-zero after an error (output handling as
// documented in the README).
int compress_file(RunContext& ctx, const std::string& input_name);

}  // namespace brevane
