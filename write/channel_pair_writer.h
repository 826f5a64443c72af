#pragma once
#include "write/bit_writer.h"
#include "write/frame_record.h"

namespace brevane {

struct RunContext;

// Writes a channel_pair_element: decodes the frame's STC and ICSI lists and
// takes values from them at running positions, then writes both individual
// channel streams. Returns the bits written.
int write_channel_pair(RunContext& ctx, BitWriter& bw, FrameRecord& rec);

}  // namespace brevane
