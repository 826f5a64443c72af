#pragma once
#include <cstdint>

#include "common/frame_syntax.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// First step of every channel element: fixes hi_cutoff to half the sampling
// rate when it is 0 and drops a lo_cutoff that is not below it.
void prepare_band_limits(RunContext& ctx, const DecoderState& state);

// Pushes the lines of quant_spec inside the cut-off band to the spectral
// stream (QMDCT_0 or QMDCT_1) and flushes it.
void hand_spectrum(RunContext& ctx, const DecoderState& state, const QuantSpec& quant_spec, int stream);

// The coded line range [lo_line, hi_line) for the current cut-offs.
struct BandLines {
    int32_t lo_line;
    int32_t hi_line;
};
BandLines band_lines(const RunContext& ctx, const DecoderState& state);

}  // namespace brevane
