#pragma once
#include "write/bit_writer.h"
#include "write/frame_record.h"
#include "write/list_cursor.h"

namespace brevane {

struct RunContext;


// Decodes one ADTS list and writes the frame's header (and CRC word when the
// header says one follows) from it, storing the fields in the record.
// Returns the bits written (56 or 72).
int write_adts_header(RunContext& ctx, BitWriter& bw, FrameRecord& rec);
int write_adts_header_from_list(RunContext& ctx, BitWriter& bw, FrameRecord& rec, ListCursor& list);

// Decodes the FAACStr list, keeps it in ctx.flags.id_string and writes the
// identification fill element it holds; returns the bits written (0 when
// the input had none).
int write_id_string_element(RunContext& ctx, BitWriter& bw, FrameRecord& rec);
int write_id_string_element_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list);

// Writes the 56 fixed and variable header bits from the record; returns 56.
int rewrite_adts_header(BitWriter& bw, const FrameRecord& rec);

}  // namespace brevane
