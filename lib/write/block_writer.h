#pragma once
// A raw data block carried without an ADTS header (an MP4 sample): the
// stream's configuration comes from the carrier, once, not from a header
// per frame.
#include <cstdint>

#include "common/error.h"
#include "syntax/block_config.h"
#include "write/bit_writer.h"
#include "write/frame_record.h"

namespace brevane {

struct RunContext;

// Writes one raw data block from the decoded lists with the carrier's
// configuration. Returns kErrNone, or why the coded streams cannot be
// valid.
ErrorCode write_config_block(RunContext& ctx, BitWriter& bw, FrameRecord& rec, const BlockConfig& config,
                             bool first_block);

}  // namespace brevane
