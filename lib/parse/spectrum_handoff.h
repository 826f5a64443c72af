#pragma once
#include <cstdint>

#include "parse/decoder.h"
#include "syntax/frame_syntax.h"

namespace brevane {

struct RunContext;

// Pushes the lines of quant_spec inside the cut-off band (the frame's lines
// for the run's -l / -h values, see cutoff_lines) to the spectral stream
// (QMDCT_0 or QMDCT_1) and flushes it.
void hand_spectrum(RunContext& ctx, const DecoderState& state, const IcStream& ics, const QuantSpec& quant_spec,
                   int stream);

// The second generation: stages and flushes the channel stream's section
// data (as the bitstream has it: per section its codebook and length
// increments) once its spectrum is handed, with the band peaks of the
// spectrum as the decoding side will see it. Nothing in the first.
void hand_sections(RunContext& ctx, const DecoderState& state, const IcStream& ics, const QuantSpec& quant_spec);

}  // namespace brevane
