#pragma once
#include <cstdint>
#include <span>

#include "model/range_coder.h"

namespace brevane {

struct RunContext;

// The ten element streams; the index is also the coding kind.
enum StreamId : int {
    ADTS = 0,
    FAACStr = 1,
    STC = 2,
    GG = 3,
    ICSI = 4,
    SBN = 5,
    SCF = 6,
    TNS = 7,
    QMDCT_0 = 8,
    QMDCT_1 = 9,
};
constexpr int kNumStreams = 10;
constexpr int kListCapacity = 1024;
// A coded list length is 9 bits: a list of streams 0..7 that reaches this
// many values is flushed at once and filling goes on in a new list.
constexpr int kMaxListLength = 511;

// Stream names as used in the per-stream file suffixes ("_ADTS.csv", ...).
extern const char* const kStreamNames[kNumStreams];

// Staging record of one element stream.
struct ElementStream {
    int32_t values[kListCapacity] = {};
    int32_t count = 0;
    int32_t history[kListCapacity] = {};
    RangeCoder coder;
};

// Appends one value to a stream's list (flushing streams 0..7 early when the
// list reaches kMaxListLength values).
void push_value(RunContext& ctx, int stream, int32_t value);
// Appends n values, as n calls of push_value do.
void push_values(RunContext& ctx, int stream, const int16_t* values, int n);

// Copies the first `written` values of the list into the history (all the
// positions that coding the list may have changed).
void keep_as_history(ElementStream& st, int written);

// Codes the stream's list (compression side) and keeps it as history.
void flush_stream(RunContext& ctx, int stream);

// Decompression side: decodes the next list of stream 0..7 (joining the
// continuation lists of an over-long list) into ctx.decoded[stream] and
// returns it. Sets ctx.stream_corrupt when the data cannot be a valid list.
std::span<const int32_t> decode_stream_list(RunContext& ctx, int stream);

}  // namespace brevane
