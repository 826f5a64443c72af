#pragma once
#include "write/bit_writer.h"
#include "write/frame_record.h"
#include "write/list_cursor.h"

namespace brevane {

struct RunContext;

// The layout form: writes the elements of one raw data block as its STC
// list names them, one after another up to the end id (not written): single
// channel and low-frequency elements, channel pairs, and the elements
// carried whole. One STC and one ICSI list serve the whole block.
void write_layout_elements(RunContext& ctx, BitWriter& bw, FrameRecord& rec);

// Writes an element carried whole in the STC list (see
// syntax/channel_layout.h): its id, then its bits as the list gives them.
void write_raw_element(BitWriter& bw, FrameRecord& rec, uint32_t id, ListCursor& stc);

}  // namespace brevane
