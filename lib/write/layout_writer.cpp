#include "write/layout_writer.h"

#include "stage/element_stream.h"
#include "stage/run_context.h"
#include "syntax/channel_layout.h"
#include "syntax/frame_syntax.h"
#include "write/channel_pair_writer.h"
#include "write/channel_writers.h"

namespace brevane {

namespace {

// A single channel or low-frequency element: id and tag, then its
// individual channel stream.
void write_single_channel(RunContext& ctx, BitWriter& bw, FrameRecord& rec, uint32_t id, ListCursor& stc,
                          ListCursor& icsi) {
    rec.element_id = int32_t(id);
    rec.element_instance_tag = next_value(stc) & 15;
    rec.common_window = 0;
    rec.ms_mask_present = 0;
    put_bits(bw, id, 3);
    put_bits(bw, static_cast<uint32_t>(rec.element_instance_tag), 4);
    write_global_gain(ctx, bw, rec);
    write_ics_info_from_list(ctx, bw, rec, icsi);
    // The input's pulse_data_present and gain_control_data_present: the
    // channel body writes both as 0.
    next_value(stc);
    next_value(stc);
    ctx.models.lfe_spectrum = id == kIdLfe;
    write_channel_body(ctx, bw, rec, QMDCT_0);
    ctx.models.lfe_spectrum = false;
}

}  // namespace

void write_raw_element(BitWriter& bw, FrameRecord& rec, uint32_t id, ListCursor& stc) {
    constexpr uint32_t kMask = (1u << kRawValueBits) - 1u;
    uint32_t n = 0;
    for (int i = 0; i < kRawLengthValues; ++i) n = (n << kRawValueBits) | (uint32_t(next_value(stc)) & kMask);
    put_bits(bw, id, 3);
    for (uint32_t done = 0; done < n && !stc.overrun; done += kRawValueBits) {
        const uint32_t v = uint32_t(next_value(stc)) & kMask;
        const uint32_t take = n - done < uint32_t(kRawValueBits) ? n - done : uint32_t(kRawValueBits);
        put_bits(bw, v >> (kRawValueBits - take), int(take));
    }
    if (stc.overrun) fail_frame(rec, kErrListExhausted);
}

void write_layout_elements(RunContext& ctx, BitWriter& bw, FrameRecord& rec) {
    ListCursor stc = make_cursor(decode_stream_list(ctx, STC));
    ListCursor icsi = make_cursor(decode_stream_list(ctx, ICSI));
    int channels = 0;
    for (;;) {
        const uint32_t id = uint32_t(next_value(stc)) & 7;
        if (stc.overrun || id == kIdEnd || rec.error != kErrNone || bw.overflow) break;
        switch (id) {
            case kIdSce:
            case kIdLfe:
                channels += 1;
                if (channels > kMaxLayoutChannels) break;
                write_single_channel(ctx, bw, rec, id, stc, icsi);
                break;
            case kIdCpe:
                channels += 2;
                if (channels > kMaxLayoutChannels) break;
                rec.element_id = int32_t(id);
                put_bits(bw, id, 3);
                write_channel_pair_from_lists(ctx, bw, rec, stc, icsi);
                break;
            default:
                write_raw_element(bw, rec, id, stc);
                break;
        }
        if (channels > kMaxLayoutChannels) fail_frame(rec, kErrBadElement);
    }
    if (stc.overrun || icsi.overrun) fail_frame(rec, kErrListExhausted);
}

}  // namespace brevane
