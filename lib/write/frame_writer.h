#pragma once
#include "common/error.h"
#include "write/bit_writer.h"
#include "write/frame_record.h"

namespace brevane {

struct RunContext;

// Writes one raw data block from the decoded lists: the identification fill
// element in the first block (and again where ctx.flags.repeat_id says the block
// repeats it), the channel element the channel configuration
// names (in the layout form: the elements the STC list names), and the end
// element, byte-aligned.
void write_raw_data_block(RunContext& ctx, BitWriter& bw, FrameRecord& rec, bool first_block);

// Writes one ADTS frame (header, CRC word when there is one, raw data
// block). With correct_length, a frame whose size differs from the stored
// aac_frame_length (dropped fill elements, raised codebooks) gets its
// length field set to the bytes written; without it the header is written
// as coded (the self-describing form patches such frames whole). Returns
// kErrNone, or why the coded streams cannot be valid.
ErrorCode write_adts_frame(RunContext& ctx, BitWriter& bw, FrameRecord& rec, bool first_frame,
                           bool correct_length = true);

}  // namespace brevane
