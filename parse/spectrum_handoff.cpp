#include "parse/spectrum_handoff.h"

#include "stage/run_context.h"
#include "syntax/cutoff_band.h"
#include "syntax/sample_rates.h"

namespace brevane {

void hand_spectrum(RunContext& ctx, const DecoderState& state, const QuantSpec& quant_spec, int stream) {
    const BandLines lines =
        cutoff_lines(sample_rate_of(state.sf_index), ctx.options.lo_cutoff, ctx.options.hi_cutoff);
    if (lines.hi_line > lines.lo_line)
        push_values(ctx, stream, &quant_spec[lines.lo_line], lines.hi_line - lines.lo_line);
    flush_stream(ctx, stream);
}

}  // namespace brevane
