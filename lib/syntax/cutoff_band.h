#pragma once
#include <cstdint>

namespace brevane {

// The spectral lines [lo_line, hi_line) of a 1024-line frame that the
// cut-off options keep. Compression codes only these lines and
// decompression puts them back at lo_line, so both sides take them from
// here, frame by frame, with the frame's own sampling rate.
struct BandLines {
    int32_t lo_line;
    int32_t hi_line;
};

// The rule: a high cut-off that is not above 0 (the default 0, a negative or
// a non-number) means half the sampling rate; a low cut-off that is not
// above 0, or not below the high one, means none. Frequencies are clamped
// to 1e9 Hz. hi_line = floor(hi * 1024 / (rate / 2)) + 1, at most 1024;
// lo_line = floor(lo * 1024 / (rate / 2)), or 0 when not below hi_line.
// A rate of 0 (no rate known) keeps every line.
BandLines cutoff_lines(uint32_t sample_rate, double lo_hz, double hi_hz);

}  // namespace brevane
