#pragma once
#include <cstdint>

#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// Reads a coupling channel element through to its end. Nothing of it is
// coded: the layout form carries it whole. Its channel stream and gain
// element lists are staged in ctx's scratch run context (made on first
// use, its coders started again for every element), so no element stream
// of the run sees them.
ErrorCode coupling_channel_element(RunContext& ctx, DecoderState& state, BitReader& br);

}  // namespace brevane
