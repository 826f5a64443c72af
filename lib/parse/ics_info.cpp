#include "parse/ics_info.h"

#include <algorithm>

#include "stage/run_context.h"
#include "syntax/standard_tables.h"
#include "syntax/window_grouping.h"

namespace brevane {

namespace {
constexpr uint8_t kObjectTypeMain = 1;
constexpr int kLtpMaxLongBands = 40;

// Reads the LTP presence bit and, when set, the LTP data.
void ltp_part(RunContext& ctx, const IcStream& ics, LtpInfo& ltp, BitReader& br) {
    ltp.data_present = uint8_t(read_bit(br));
    push_value(ctx, ICSI, ltp.data_present);
    if (ltp.data_present) ltp_data(ctx, ics, ltp, br);
}
}  // namespace

ErrorCode compute_window_grouping(const DecoderState& state, IcStream& ics) {
    WindowGrouping g;
    if (!window_grouping(state.sf_index, ics.window_sequence, ics.scale_factor_grouping, g)) return kErrTooManyBands;
    ics.num_windows = uint8_t(g.num_windows);
    ics.num_window_groups = uint8_t(g.num_window_groups);
    for (int w = 0; w < g.num_window_groups; ++w) ics.window_group_length[w] = uint8_t(g.window_group_length[w]);
    ics.num_swb = uint8_t(g.num_swb);
    for (int i = 0; i <= g.num_swb; ++i) ics.swb_offset[i] = uint16_t(g.swb_offset[i]);
    for (int w = 0; w < g.num_window_groups; ++w)
        for (int i = 0; i <= g.num_swb; ++i) ics.sect_sfb_offset[w][i] = uint16_t(g.sect_sfb_offset[w][i]);
    return kErrNone;
}

void ltp_data(RunContext& ctx, const IcStream& ics, LtpInfo& ltp, BitReader& br) {
    ltp.lag = uint16_t(read_bits(br, 11));
    push_value(ctx, ICSI, ltp.lag);
    ltp.coef = uint8_t(read_bits(br, 3));
    push_value(ctx, ICSI, ltp.coef);
    ltp.last_band = uint8_t(std::min<int>(ics.max_sfb, kLtpMaxLongBands));
    for (int sfb = 0; sfb < ltp.last_band; ++sfb) {
        ltp.long_used[sfb] = uint8_t(read_bit(br));
        push_value(ctx, ICSI, ltp.long_used[sfb]);
    }
}

ErrorCode ics_info(RunContext& ctx, const DecoderState& state, IcStream& ics, BitReader& br, bool common_window) {
    read_bit(br);  // ics_reserved_bit
    if (!ctx.options.static_mode) push_value(ctx, ICSI, 0);
    ics.window_sequence = uint8_t(read_bits2(br));
    push_value(ctx, ICSI, ics.window_sequence);
    ics.window_shape = uint8_t(read_bit(br));
    if (ctx.flags.first_element_pending) push_value(ctx, ICSI, ics.window_shape);
    if (ics.window_sequence == 2) {
        ics.max_sfb = uint8_t(read_bits4(br));
        push_value(ctx, ICSI, ics.max_sfb);
        ics.scale_factor_grouping = uint8_t(read_bits7(br));
        push_value(ctx, ICSI, ics.scale_factor_grouping);
    } else {
        ics.max_sfb = uint8_t(read_bits6(br));
        push_value(ctx, ICSI, ics.max_sfb);
    }
    const ErrorCode err = compute_window_grouping(state, ics);
    if (err) return err;
    if (ics.max_sfb > ics.num_swb) return kErrTooManyBands;
    if (ics.window_sequence == 2) return kErrNone;

    ics.predictor_data_present = uint8_t(read_bit(br));
    push_value(ctx, ICSI, ics.predictor_data_present);
    if (!ics.predictor_data_present) return kErrNone;
    if (state.object_type == kObjectTypeMain) {
        PredictorInfo& pred = ics.pred;
        pred.limit = uint8_t(std::min(ics.max_sfb, kPredSfbMax[state.sf_index]));
        pred.predictor_reset = uint8_t(read_bit(br));
        push_value(ctx, ICSI, pred.predictor_reset);
        if (pred.predictor_reset) {
            pred.predictor_reset_group_number = uint8_t(read_bits5(br));
            push_value(ctx, ICSI, pred.predictor_reset_group_number);
        }
        for (int sfb = 0; sfb < pred.limit; ++sfb) {
            pred.prediction_used[sfb] = uint8_t(read_bit(br));
            push_value(ctx, ICSI, pred.prediction_used[sfb]);
        }
        return kErrNone;
    }
    // Object types 2..16 (17 and above are refused before any element).
    ltp_part(ctx, ics, ics.ltp, br);
    if (common_window) ltp_part(ctx, ics, ics.ltp2, br);
    return kErrNone;
}

}  // namespace brevane
