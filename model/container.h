#pragma once
#include <cstdio>

namespace brevane {

struct RunContext;

// Ends a compression: codes the FAACStr list, finishes the ten encoders and
// writes the gain count and the ten streams. outputs holds one file (the
// container) or, with dump_blocks, ten files (one per stream, the gain count
// at the start of the GG file). The files are not closed here.
// Returns 0, or non-zero when a write failed.
int write_container(RunContext& ctx, std::FILE* const* outputs, int num_outputs);

}  // namespace brevane
