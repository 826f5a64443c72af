#pragma once
#include <cstdint>

#include "common/frame_syntax.h"
#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// Reads ics_info (with main-profile prediction or LTP data) into ics,
// pushing its values to ICSI, and sets up the window grouping.
uint8_t ics_info(RunContext& ctx, const DecoderState& state, IcStream& ics, BitReader& br, bool common_window);

// Reads ltp_data into ltp, pushing its values to ICSI.
uint8_t ltp_data(RunContext& ctx, const DecoderState& state, const IcStream& ics, LtpInfo& ltp, BitReader& br);

}  // namespace brevane
