#pragma once
#include <cstdint>

#include "syntax/frame_syntax.h"
#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// Parses one individual channel stream: global gain (GG, flushed at once),
// ics_info when the element has no common window, section data (SBN),
// scalefactors (SCF), pulse data, TNS (TNS), the gain-control flag and the
// spectral data into quant_spec, with the pulses added in.
ErrorCode individual_channel_stream(RunContext& ctx, DecoderState& state, const ChannelElement& element, BitReader& br,
                                  IcStream& ics, QuantSpec& quant_spec);

}  // namespace brevane
