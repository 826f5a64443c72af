#include "parse/spectrum_handoff.h"

#include "stage/run_context.h"
#include "parse/standard_tables.h"

namespace brevane {

namespace {
int64_t sample_rate(const DecoderState& state) {
    return state.sf_index < kNumSampleRateIndexes ? kSampleRates[state.sf_index] : 0;
}
}  // namespace

void prepare_band_limits(RunContext& ctx, const DecoderState& state) {
    RunOptions& o = ctx.options;
    if (o.hi_cutoff == 0.0) o.hi_cutoff = double(sample_rate(state) / 2);
    if (!(o.lo_cutoff < o.hi_cutoff)) o.lo_cutoff = 0.0;
}

BandLines band_lines(const RunContext& ctx, const DecoderState& state) {
    const int64_t half = sample_rate(state) / 2;
    const int64_t length = state.frame_length;
    if (half == 0) return {0, int32_t(length)};
    // Cut-offs far outside the audio band are clamped before the products.
    auto to_hz = [](double hz) -> int64_t {
        if (!(hz > 0.0)) return 0;
        return hz > 1e9 ? int64_t(1e9) : int64_t(hz);
    };
    int64_t hi_line = to_hz(ctx.options.hi_cutoff) * length / half + 1;
    if (hi_line >= length) hi_line = length;
    int64_t lo_line = to_hz(ctx.options.lo_cutoff) * length / half;
    if (lo_line >= hi_line) lo_line = 0;
    return {int32_t(lo_line), int32_t(hi_line)};
}

void hand_spectrum(RunContext& ctx, const DecoderState& state, const QuantSpec& quant_spec, int stream) {
    const BandLines lines = band_lines(ctx, state);
    if (lines.hi_line > lines.lo_line)
        push_values(ctx, stream, &quant_spec[lines.lo_line], lines.hi_line - lines.lo_line);
    flush_stream(ctx, stream);
}

}  // namespace brevane
