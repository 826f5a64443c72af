#pragma once
#include <cstdint>

#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// Searches the ADTS syncword (at most 768 byte steps) and reads the fixed
// header. With code set, pushes the fields to the ADTS stream. Returns 0, 5
// when no syncword was found, or kErrUnsupportedChannels when static mode
// met a header of two or more channels (the stop message has been printed).
uint8_t adts_fixed_header(RunContext& ctx, AdtsHeader& h, BitReader& br, bool code);

// Reads the variable header; with code set, pushes its fields.
void adts_variable_header(RunContext& ctx, AdtsHeader& h, BitReader& br, bool code);

}  // namespace brevane
