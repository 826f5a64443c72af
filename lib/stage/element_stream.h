#pragma once
#include <cstdint>
#include <span>

#include "model/range_coder.h"
#include "model/stream_kinds.h"

namespace brevane {

struct RunContext;

constexpr int kListCapacity = 1024;

// Stream names as used in the per-stream file suffixes ("_ADTS.csv", ...).
extern const char* const kStreamNames[kNumStreams];

// Staging record of one element stream.
struct ElementStream {
    int32_t values[kListCapacity] = {};
    int32_t count = 0;
    int32_t history[kListCapacity] = {};
    RangeCoder coder;
};

// Appends one value to a stream's list (flushing list streams early when the
// list reaches kMaxListLength values).
void push_value(RunContext& ctx, int stream, int32_t value);
// Appends n values, as n calls of push_value do.
void push_values(RunContext& ctx, int stream, const int16_t* values, int n);

// Copies the first `written` values of the list into the history (all the
// positions that coding the list may have changed).
void keep_as_history(ElementStream& st, int written);

// Codes the stream's list (compression side) and keeps it as history.
void flush_stream(RunContext& ctx, int stream);

// Decompression side: decodes the next list of a list stream (joining the
// continuation lists of an over-long list) into ctx.decoded[stream] and
// returns it. Sets ctx.stream_corrupt when the data cannot be a valid list.
std::span<const int32_t> decode_stream_list(RunContext& ctx, int stream);

// Decompression side: decodes the next list of a spectral stream; all
// kListCapacity values of the stream's list are set (zeros past the decoded
// end) and returned.
std::span<const int32_t> decode_spectrum_list(RunContext& ctx, int stream);

}  // namespace brevane
