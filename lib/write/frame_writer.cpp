#include "write/frame_writer.h"

#include "stage/run_context.h"
#include "syntax/frame_syntax.h"
#include "write/adts_writer.h"
#include "write/channel_pair_writer.h"
#include "write/channel_writers.h"
#include "write/layout_writer.h"

namespace brevane {

void write_raw_data_block(RunContext& ctx, BitWriter& bw, FrameRecord& rec, bool first_block) {
    ctx.models.channel_in_frame = 0;
    ctx.models.sections_in_frame = 0;
    if (first_block) {
        write_id_string_element(ctx, bw, rec);
    } else if (ctx.flags.repeat_id) {
        ListCursor list = make_cursor(ctx.flags.id_string);
        write_id_string_element_from_list(bw, rec, list);
    }
    if (ctx.options.layout) {
        // The layout form: the elements the STC list names.
        write_layout_elements(ctx, bw, rec);
        put_bits(bw, kIdEnd, 3);
        align_writer(bw);
        return;
    }
    switch (rec.adts.channel_configuration) {
        case 1:
            write_sce_start(ctx, bw, rec);
            write_global_gain(ctx, bw, rec);
            write_ics_info(ctx, bw, rec);
            if (ctx.options.static_mode) ctx.flags.first_element_pending = false;
            write_channel_body(ctx, bw, rec, QMDCT_0);
            break;
        case 2:
            write_channel_pair(ctx, bw, rec);
            break;
        default:
            // The compression side refuses every other configuration.
            fail_frame(rec, kErrBadElement);
            break;
    }
    // No later fill elements are rebuilt: the identification element is the
    // only one.
    put_bits(bw, kIdEnd, 3);
    align_writer(bw);
}

ErrorCode write_adts_frame(RunContext& ctx, BitWriter& bw, FrameRecord& rec, bool first_frame,
                           bool correct_length) {
    const int32_t start = bw.bit_pos;
    write_adts_header(ctx, bw, rec);
    write_raw_data_block(ctx, bw, rec, first_frame);
    if (bw.overflow) fail_frame(rec, kErrFrameTooLarge);
    if (rec.error != kErrNone) return rec.error;
    if (ctx.stream_corrupt) return kErrCorruptStreams;
    for (int s = 0; s < kNumStreams; ++s)
        if (ctx.streams[s].coder.reads_past_end != 0) return kErrCorruptStreams;

    const int bytes = (bw.bit_pos - start) / 8;
    if (correct_length && bytes != rec.adts.aac_frame_length) {
        // A CRC word after the header is left as it was.
        rec.adts.aac_frame_length = bytes;
        BitWriter header = make_bit_writer(bw.buffer + start / 8, bw.size - start / 8);
        rewrite_adts_header(header, rec);
    }
    return kErrNone;
}

}  // namespace brevane
