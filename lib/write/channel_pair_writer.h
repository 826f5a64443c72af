#pragma once
#include "write/bit_writer.h"
#include "write/frame_record.h"
#include "write/list_cursor.h"

namespace brevane {

struct RunContext;

// Writes a channel_pair_element: decodes the frame's STC and ICSI lists and
// takes values from them at running positions, then writes both individual
// channel streams. Returns the bits written.
int write_channel_pair(RunContext& ctx, BitWriter& bw, FrameRecord& rec);

// The same from lists the caller holds, the element id already written
// (the layout form, where one STC and one ICSI list serve every element of
// the frame). Returns the bits written.
int write_channel_pair_from_lists(RunContext& ctx, BitWriter& bw, FrameRecord& rec, ListCursor& stc,
                                  ListCursor& icsi);

}  // namespace brevane
