#include "write/channel_pair_writer.h"

#include "stage/element_stream.h"
#include "stage/run_context.h"
#include "write/channel_writers.h"
#include "write/list_cursor.h"

namespace brevane {

int write_channel_pair(RunContext& ctx, BitWriter& bw, FrameRecord& rec) {
    ListCursor stc = make_cursor(decode_stream_list(ctx, STC));
    ListCursor icsi = make_cursor(decode_stream_list(ctx, ICSI));
    const int start = bw.bit_pos;

    rec.element_id = next_value(stc) & 7;
    if (rec.element_id != 1) fail_frame(rec, kErrBadElement);
    put_bits(bw, static_cast<uint32_t>(rec.element_id), 3);
    write_channel_pair_from_lists(ctx, bw, rec, stc, icsi);
    if (stc.overrun || icsi.overrun) fail_frame(rec, kErrListExhausted);
    return bw.bit_pos - start;
}

int write_channel_pair_from_lists(RunContext& ctx, BitWriter& bw, FrameRecord& rec, ListCursor& stc,
                                  ListCursor& icsi) {
    const int start = bw.bit_pos;
    rec.element_instance_tag = next_value(stc) & 15;
    rec.common_window = next_value(stc) & 1;
    put_bits(bw, static_cast<uint32_t>(rec.element_instance_tag), 4);
    put_bits(bw, static_cast<uint32_t>(rec.common_window), 1);

    if (rec.common_window) {
        write_ics_info_from_list(ctx, bw, rec, icsi);
        rec.ms_mask_present = next_value(stc) & 3;
        put_bits(bw, static_cast<uint32_t>(rec.ms_mask_present), 2);
        if (rec.ms_mask_present == 1) {
            for (int g = 0; g < rec.num_window_groups; ++g) {
                for (int sfb = 0; sfb < rec.max_sfb; ++sfb) {
                    rec.ms_used[g][sfb] = next_value(stc) & 1;
                    put_bits(bw, static_cast<uint32_t>(rec.ms_used[g][sfb]), 1);
                }
            }
        }
    } else {
        rec.ms_mask_present = 0;
    }

    for (int ch = 0; ch < 2; ++ch) {
        write_global_gain(ctx, bw, rec);
        if (!rec.common_window) write_ics_info_from_list(ctx, bw, rec, icsi);
        // The input's pulse_data_present and gain_control_data_present are
        // passed over: both are written as 0 by the channel body.
        next_value(stc);
        next_value(stc);
        write_channel_body(ctx, bw, rec, ch == 0 ? QMDCT_0 : QMDCT_1);
    }

    if (ctx.options.static_mode) ctx.flags.first_element_pending = false;
    if (stc.overrun || icsi.overrun) fail_frame(rec, kErrListExhausted);
    return bw.bit_pos - start;
}

}  // namespace brevane
