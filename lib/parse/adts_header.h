#pragma once
#include <cstdint>

#include "common/error.h"
#include "parse/bit_reader.h"
#include "syntax/adts_header.h"

namespace brevane {

struct RunContext;

// Searches the ADTS syncword (at most 768 byte steps), then reads the
// header and, when protection_absent is 0, the CRC word behind it. Returns
// 0, or 5 when no syncword was found.
ErrorCode read_adts_header(BitReader& br, AdtsHeader& h);

// Pushes the header's coded fields (see kAdtsFields) and its CRC word to the
// ADTS stream.
void push_adts_header(RunContext& ctx, const AdtsHeader& h);

}  // namespace brevane
