#include "write/block_writer.h"

#include "stage/run_context.h"
#include "write/frame_writer.h"

namespace brevane {

ErrorCode write_config_block(RunContext& ctx, BitWriter& bw, FrameRecord& rec, const BlockConfig& config,
                             bool first_block) {
    // The writers take the configuration from the frame's header fields.
    rec.adts.sf_index = config.sf_index;
    rec.adts.profile = config.object_type - 1;
    rec.adts.channel_configuration = config.channel_configuration;
    write_raw_data_block(ctx, bw, rec, first_block);
    if (bw.overflow) fail_frame(rec, kErrFrameTooLarge);
    if (rec.error != kErrNone) return rec.error;
    if (ctx.stream_corrupt) return kErrCorruptStreams;
    for (int s = 0; s < kNumStreams; ++s)
        if (ctx.streams[s].coder.reads_past_end != 0) return kErrCorruptStreams;
    return kErrNone;
}

}  // namespace brevane
