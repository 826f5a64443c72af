#pragma once
#include <cstdint>

#include "syntax/frame_syntax.h"
#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// Reads ics_info (with main-profile prediction or LTP data) into ics,
// pushing its values to ICSI, and sets up the window grouping.
ErrorCode ics_info(RunContext& ctx, const DecoderState& state, IcStream& ics, BitReader& br, bool common_window);

// Sets num_windows, the window groups, num_swb, swb_offset and
// sect_sfb_offset of ics from its window_sequence and scale_factor_grouping.
// Returns 0, or kErrTooManyBands when the index has no band tables.
ErrorCode compute_window_grouping(const DecoderState& state, IcStream& ics);

// Reads the ltp_data of a long window into ltp, pushing its values to ICSI
// (ics_info carries no prediction data for eight short windows).
void ltp_data(RunContext& ctx, const IcStream& ics, LtpInfo& ltp, BitReader& br);

}  // namespace brevane
