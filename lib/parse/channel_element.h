#pragma once
#include <cstdint>

#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// Parses a single channel element;
// its spectrum goes to QMDCT_0. A fill element right behind it is parsed too.
ErrorCode single_channel_element(RunContext& ctx, DecoderState& state, BitReader& br);

// Parses a channel pair element; the two spectra go to QMDCT_0 and QMDCT_1.
ErrorCode channel_pair_element(RunContext& ctx, DecoderState& state, BitReader& br);

}  // namespace brevane
