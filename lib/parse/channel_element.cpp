#include "parse/channel_element.h"

#include "syntax/frame_syntax.h"
#include "stage/run_context.h"
#include "parse/fill_element.h"
#include "parse/ics_info.h"
#include "parse/raw_element.h"
#include "parse/individual_channel_stream.h"
#include "parse/spectrum_handoff.h"

namespace brevane {

namespace {


// Looks at the id of the next element; a fill element is taken here.
ErrorCode next_element(RunContext& ctx, DecoderState& state, BitReader& br, bool push_id) {
    const uint32_t id = peek_bits(br, 3);
    if (push_id && !ctx.options.layout) push_value(ctx, STC, int32_t(id));
    if (id != kIdFil) return kErrNone;
    skip_bits(br, 3);
    const uint32_t start = bits_consumed(br);
    const ErrorCode err = fill_element(ctx, state, br, state.element_index);
    // The layout form carries it whole, behind the element it follows.
    if (!err && ctx.options.layout && !push_raw_element(ctx, br, kIdFil, start, bits_consumed(br)))
        return kErrBufferTooSmall;
    return err;
}

}  // namespace

ErrorCode single_channel_element(RunContext& ctx, DecoderState& state, BitReader& br) {
    ChannelElement element{};
    QuantSpec quant{};

    element.element_instance_tag = uint8_t(read_bits4(br));
    if (ctx.flags.first_block_pending) push_value(ctx, STC, element.element_instance_tag);
    element.common_window = 0;

    const ErrorCode err = individual_channel_stream(ctx, state, element, br, element.ics1, quant);
    if (err) return err;
    hand_spectrum(ctx, state, element.ics1, quant, QMDCT_0);
    hand_sections(ctx, state, element.ics1, quant);
    if (ctx.options.static_mode) ctx.flags.first_element_pending = false;

    return next_element(ctx, state, br, ctx.flags.first_block_pending);
}

ErrorCode channel_pair_element(RunContext& ctx, DecoderState& state, BitReader& br) {
    ChannelElement element{};
    QuantSpec spec1{};
    QuantSpec spec2{};

    element.element_instance_tag = uint8_t(read_bits4(br));
    push_value(ctx, STC, element.element_instance_tag);
    element.common_window = uint8_t(read_bit(br));
    push_value(ctx, STC, element.common_window);

    IcStream& ics1 = element.ics1;
    if (element.common_window) {
        ErrorCode err = ics_info(ctx, state, ics1, br, true);
        if (err) return err;
        ics1.ms_mask_present = uint8_t(read_bits2(br));
        push_value(ctx, STC, ics1.ms_mask_present);
        if (ics1.ms_mask_present == 1) {
            for (int g = 0; g < ics1.num_window_groups; ++g) {
                for (int sfb = 0; sfb < ics1.max_sfb; ++sfb) {
                    ics1.ms_used[g][sfb] = uint8_t(read_bit(br));
                    push_value(ctx, STC, ics1.ms_used[g][sfb]);
                }
            }
        }
        element.ics2 = ics1;
    }

    ErrorCode err = individual_channel_stream(ctx, state, element, br, ics1, spec1);
    if (err) return err;
    hand_spectrum(ctx, state, ics1, spec1, QMDCT_0);
    hand_sections(ctx, state, ics1, spec1);

    err = individual_channel_stream(ctx, state, element, br, element.ics2, spec2);
    if (err) return err;
    hand_spectrum(ctx, state, element.ics2, spec2, QMDCT_1);
    hand_sections(ctx, state, element.ics2, spec2);

    err = next_element(ctx, state, br, false);
    if (err) return err;
    if (ctx.options.static_mode) ctx.flags.first_element_pending = false;
    return kErrNone;
}

}  // namespace brevane
