#pragma once
// The element streams of the coded form and how each is coded. The index of
// a stream is also its coding kind: the list streams each have their own
// list coding procedure, the two spectral streams share the spectral model.

namespace brevane {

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
// Streams 0 .. kNumListStreams - 1 are list streams; the rest are spectral.
constexpr int kNumListStreams = 8;
constexpr int kNumSpectralStreams = kNumStreams - kNumListStreams;
static_assert(QMDCT_0 == kNumListStreams && QMDCT_1 + 1 == kNumStreams,
              "the spectral streams follow the list streams");

constexpr bool is_spectral(int stream) { return stream == QMDCT_0 || stream == QMDCT_1; }
constexpr bool is_list_stream(int stream) { return static_cast<unsigned>(stream) < unsigned(kNumListStreams); }

// A coded list length is 9 bits: a list of a list stream that reaches this
// many values is flushed at once and filling goes on in a new list.
constexpr int kMaxListLength = 511;

}  // namespace brevane
