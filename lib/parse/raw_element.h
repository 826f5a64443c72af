#pragma once
#include <cstdint>

#include "parse/bit_reader.h"

namespace brevane {

struct RunContext;

// The layout form: stages an element the models do not cover in the STC
// list whole (see syntax/channel_layout.h): its id, its length and its
// bits [start, end) of the reader's data, the bits behind its id. False
// (nothing staged) when the element is longer than a frame can be.
bool push_raw_element(RunContext& ctx, const BitReader& br, uint32_t id, uint32_t start, uint32_t end);

}  // namespace brevane
