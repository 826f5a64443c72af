#include "parse/individual_channel_stream.h"

#include "stage/run_context.h"
#include "parse/ics_info.h"
#include "parse/scale_factors.h"
#include "parse/section_data.h"
#include "parse/spectral_data.h"
#include "parse/tns_data.h"

namespace brevane {

namespace {


ErrorCode pulse_data(IcStream& ics, BitReader& br) {
    PulseInfo& p = ics.pulse;
    p.number_pulse = uint8_t(read_bits2(br));
    p.pulse_start_sfb = uint8_t(read_bits6(br));
    if (p.pulse_start_sfb > ics.num_swb) return kErrTooManyBands;
    for (int i = 0; i <= p.number_pulse; ++i) {
        p.pulse_offset[i] = uint8_t(read_bits5(br));
        p.pulse_amp[i] = uint8_t(read_bits4(br));
    }
    return kErrNone;
}

// Band of a long-window line (num_swb when beyond the last band).
int band_of_line(const IcStream& ics, uint32_t line) {
    int b = 0;
    while (b < ics.num_swb && ics.swb_offset[b + 1] <= line) ++b;
    return b;
}

// Adds the pulses into the spectrum. The coded form carries pulses only as
// part of the spectrum, so a pulse in a band without spectral values (zero,
// noise or intensity codebook, or above max_sfb) cannot be rebuilt.
ErrorCode add_pulses(const IcStream& ics, QuantSpec& quant_spec) {
    if (ics.window_sequence == 2) return kErrPulseInShortBlock;
    const PulseInfo& p = ics.pulse;
    uint32_t line = ics.swb_offset[p.pulse_start_sfb];
    for (int i = 0; i <= p.number_pulse; ++i) {
        line += p.pulse_offset[i];
        if (line >= kFrameLines) return kErrIndexRange;
        const int band = band_of_line(ics, line);
        const uint8_t cb = band < ics.max_sfb ? ics.sfb_cb[0][band] : 0;
        if (cb == 0 || cb >= 13) return kErrPulseInEmptyBand;
        if (quant_spec[line] > 0)
            quant_spec[line] = int16_t(quant_spec[line] + p.pulse_amp[i]);
        else
            quant_spec[line] = int16_t(quant_spec[line] - p.pulse_amp[i]);
        // The rebuilt file carries the folded value in an escape, which
        // reaches 8191 at most.
        if (quant_spec[line] > kMaxEscapeMagnitude || quant_spec[line] < -kMaxEscapeMagnitude) return kErrEscapeRange;
    }
    return kErrNone;
}

}  // namespace

ErrorCode individual_channel_stream(RunContext& ctx, DecoderState& state, const ChannelElement& element, BitReader& br,
                                  IcStream& ics, QuantSpec& quant_spec) {
    ics.global_gain = uint8_t(read_bits8(br));
    push_value(ctx, GG, ics.global_gain);
    flush_stream(ctx, GG);

    if (!element.common_window) {
        const ErrorCode err = ics_info(ctx, state, ics, br, false);
        if (err) return err;
    }

    ErrorCode err = section_data(ctx, ics, br);
    if (err) return err;
    if (ctx.options.generation < 2) flush_stream(ctx, SBN);

    err = decode_scale_factors(ctx, ics, br);
    if (err) return err;
    // The strong level takes them once the spectrum is in (hand_sections).
    if (!scalefactors_after_spectrum(ctx.options)) flush_stream(ctx, SCF);

    ics.pulse_data_present = uint8_t(read_bit(br));
    if (ctx.flags.first_block_pending) push_value(ctx, STC, ics.pulse_data_present);
    if (ics.pulse_data_present) {
        err = pulse_data(ics, br);
        if (err) return err;
    }

    ics.tns_data_present = uint8_t(read_bit(br));
    const bool tns_coded = !ctx.options.static_mode || ctx.options.tns_in_static;
    if (tns_coded) push_value(ctx, TNS, ics.tns_data_present);
    if (ics.tns_data_present) tns_data(ctx, ics, ics.tns, br, tns_coded);
    if (tns_coded) flush_stream(ctx, TNS);

    ics.gain_control_data_present = uint8_t(read_bit(br));
    if (ctx.flags.first_block_pending) push_value(ctx, STC, ics.gain_control_data_present);
    if (ics.gain_control_data_present) return kErrGainControl;

    err = spectral_data(ics, br, quant_spec);
    if (err) return err;

    if (ics.pulse_data_present) return add_pulses(ics, quant_spec);
    return kErrNone;
}

}  // namespace brevane
