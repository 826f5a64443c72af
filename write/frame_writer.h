#pragma once
#include "common/error.h"
#include "write/bit_writer.h"
#include "write/frame_record.h"

namespace brevane {

struct RunContext;

// Writes one raw data block from the decoded lists: the identification fill
// element in the first block, the channel element the channel configuration
// names, and the end element, byte-aligned.
void write_raw_data_block(RunContext& ctx, BitWriter& bw, FrameRecord& rec, bool first_block);

// Writes one ADTS frame (header, CRC word when there is one, raw data
// block) and sets its aac_frame_length to the bytes written when the stored
// one differs (dropped fill elements, raised codebooks). Returns kErrNone,
// or why the coded streams cannot be valid.
ErrorCode write_adts_frame(RunContext& ctx, BitWriter& bw, FrameRecord& rec, bool first_frame);

}  // namespace brevane
