#pragma once
#include <cstdint>

#include "common/frame_syntax.h"
#include "parse/decoder.h"

namespace brevane {

// Sets num_windows, the window groups, num_swb, swb_offset and
// sect_sfb_offset from window_sequence and scale_factor_grouping.
// Needs sf_index below 12. Returns 1 for a window_sequence above 3.
uint8_t compute_window_grouping(const DecoderState& state, IcStream& ics);

}  // namespace brevane
