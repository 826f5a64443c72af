#pragma once
#include <cstdint>

#include "model/element_models.h"
#include "model/range_coder.h"
#include "model/stream_kinds.h"

namespace brevane {

// Codes (or, on a decoding coder, decodes) one list of stream 0..7 against
// the stream's previous list. Returns the number of values coded/decoded.
// Encoding: count is the list length (at most 511). Decoding: count is
// ignored, values receives the list (at most 511 values; the buffer must hold
// 1024 entries) and the return value is its length. Every procedure leaves in
// values the list as the other side sees it, so both keep identical histories.
int code_stream_list(ElementModels& em, CodingState& cs, RangeCoder& rc, int32_t* values, int count,
                     const int32_t* history, int stream);

// Values are carried as their low `width` bits (1..16).
int code_predicted_list(ElementModels& em, CodingState& cs, RangeCoder& rc, int32_t* values, int count,
                        const int32_t* history, int width, int stream);
// One value 0..255; adds 1 to cs.global_gain_count. Decoding returns 1.
int code_global_gain(ElementModels& em, CodingState& cs, RangeCoder& rc, int32_t* values, int count);
// Values 0..31. The coded length is 1..511: an empty list goes out as one
// value (whatever values[0] holds), so a decoded list can be one value longer
// than the list that was pushed.
int code_section_list(ElementModels& em, RangeCoder& rc, int32_t* values, int count);
// Values 0 or 1 (any non-zero value is a 1); the length as in code_section_list.
int code_bit_string(ElementModels& em, RangeCoder& rc, int32_t* values, int count);
// ics_info lists: three structured forms, anything else as a predicted list
// of 11-bit values.
int code_ics_info(ElementModels& em, CodingState& cs, RangeCoder& rc, int32_t* values, int count,
                  const int32_t* history);

}  // namespace brevane
