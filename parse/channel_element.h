#pragma once
#include <cstdint>

#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// Parses a single channel (or LFE) element whose first channel is `channel`;
// its spectrum goes to QMDCT_0. A fill element right behind it is parsed too.
ErrorCode single_channel_element(RunContext& ctx, DecoderState& state, BitReader& br, uint8_t channel,
                               uint8_t& element_instance_tag);

// Parses a channel pair element; the two spectra go to QMDCT_0 and QMDCT_1.
ErrorCode channel_pair_element(RunContext& ctx, DecoderState& state, BitReader& br, uint8_t channel,
                             uint8_t& element_instance_tag);

}  // namespace brevane
