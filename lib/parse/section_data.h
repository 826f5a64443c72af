#pragma once
#include <cstdint>

#include "syntax/frame_syntax.h"
#include "common/error.h"
#include "parse/bit_reader.h"

namespace brevane {

struct RunContext;

// Reads the section data of one individual channel stream (sect_cb and the
// length increments go to SBN; the caller flushes SBN). Fills sect_cb,
// sect_start, sect_end, sfb_cb, num_sec and noise_band_present.
ErrorCode section_data(RunContext& ctx, IcStream& ics, BitReader& br);

}  // namespace brevane
