#pragma once
#include <cstdint>

#include "model/range_coder.h"

namespace brevane {

struct RunContext;

// Codes (or, on a decoding coder, decodes) one list of stream 0..7 against
// the stream's previous list. Returns the number of values coded/decoded.
int code_stream_list(RunContext& ctx, RangeCoder& rc, int32_t* values, int count, const int32_t* history,
                     int stream);

int code_predicted_list(RunContext& ctx, RangeCoder& rc, int32_t* values, int count, const int32_t* history,
                        int width, int stream);
int code_global_gain(RunContext& ctx, RangeCoder& rc, int32_t* values, int count);
int code_section_list(RunContext& ctx, RangeCoder& rc, int32_t* values, int count);
int code_bit_string(RunContext& ctx, RangeCoder& rc, int32_t* values, int count);
int code_ics_info(RunContext& ctx, RangeCoder& rc, int32_t* values, int count, const int32_t* history);

}  // namespace brevane
