#pragma once
#include <cstdint>

#include "parse/decoder.h"
#include "syntax/frame_syntax.h"

namespace brevane {

struct RunContext;

// Pushes the lines of quant_spec inside the cut-off band (the frame's lines
// for the run's -l / -h values, see cutoff_lines) to the spectral stream
// (QMDCT_0 or QMDCT_1) and flushes it.
void hand_spectrum(RunContext& ctx, const DecoderState& state, const QuantSpec& quant_spec, int stream);

}  // namespace brevane
