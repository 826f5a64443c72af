#include "parse/spectrum_handoff.h"

#include "stage/run_context.h"
#include "syntax/cutoff_band.h"
#include "syntax/sample_rates.h"

namespace brevane {

void hand_spectrum(RunContext& ctx, const DecoderState& state, const IcStream& ics, const QuantSpec& quant_spec,
                   int stream) {
    const BandLines lines =
        cutoff_lines(sample_rate_of(state.sf_index), ctx.options.lo_cutoff, ctx.options.hi_cutoff);
    if (strong_list_shapes(ctx.options))
        set_strong_list_shape(ctx.models.strong_shape, ics.window_sequence, ics.global_gain, ics.ms_mask_present,
                              ics.ms_used, ics.sect_sfb_offset, ics.num_window_groups, ics.max_sfb, ics.num_swb,
                              lines.lo_line);
    if (lines.hi_line > lines.lo_line)
        push_values(ctx, stream, &quant_spec[lines.lo_line], lines.hi_line - lines.lo_line);
    flush_stream(ctx, stream);
}

void hand_sections(RunContext& ctx, const DecoderState& state, const IcStream& ics, const QuantSpec& quant_spec) {
    if (ctx.options.generation < 2) return;
    const bool short_windows = ics.window_sequence == 2;
    const int esc = short_windows ? 7 : 31;
    for (int g = 0; g < ics.num_window_groups; ++g) {
        for (int i = 0; i < ics.num_sec[g]; ++i) {
            push_value(ctx, SBN, ics.sect_cb[g][i]);
            int len = ics.sect_end[g][i] - ics.sect_start[g][i];
            for (; len >= esc; len -= esc) push_value(ctx, SBN, esc);
            push_value(ctx, SBN, len);
        }
    }
    SectionShape& shape = ctx.models.section_shape;
    shape.groups = ics.num_window_groups;
    shape.max_sfb = ics.max_sfb;
    shape.short_windows = short_windows;
    const BandLines lines =
        cutoff_lines(sample_rate_of(state.sf_index), ctx.options.lo_cutoff, ctx.options.hi_cutoff);
    set_band_peaks(shape, quant_spec, ics.sect_sfb_offset, ics.num_swb, lines.lo_line, lines.hi_line);
    flush_stream(ctx, SBN);
    if (scalefactors_after_spectrum(ctx.options)) {
        set_band_levels(ctx.models.scalefactor_bands, quant_spec, ics.sect_sfb_offset, ics.num_swb, lines.lo_line,
                        lines.hi_line);
        flush_stream(ctx, SCF);
    }
}

}  // namespace brevane
