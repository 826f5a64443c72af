#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/element_stream.h"

namespace brevane {

struct RunContext;

// Ends a compression: codes the FAACStr list, finishes the ten encoders and
// writes the gain count and the ten streams. outputs holds one file (the
// container) or, with dump_blocks, ten files (one per stream, the gain count
// at the start of the GG file). The files are not closed here.
// Returns 0, or non-zero when a write failed.
int write_container(RunContext& ctx, std::FILE* const* outputs, int num_outputs);

// The coded streams of one compressed file, as read back for decompression.
struct ContainerData {
    int32_t gain_count = 0;
    std::vector<uint8_t> streams[kNumStreams];  // each stream's coded bytes (after its length field)
};

// Reads a container file whole and checks its stream lengths against its
// size. Returns false with a message in error when it cannot be opened
// ("Couldn't open input file %s") or is truncated or inconsistent.
bool read_container(const std::string& path, ContainerData& out, std::string& error);

}  // namespace brevane
