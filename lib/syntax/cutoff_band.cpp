#include "syntax/cutoff_band.h"

#include "syntax/frame_syntax.h"

namespace brevane {

namespace {

constexpr double kMaxHz = 1e9;

// Whole Hz of a cut-off above 0, clamped; 0 for anything else.
int64_t whole_hz(double hz) {
    if (!(hz > 0.0)) return 0;
    return hz > kMaxHz ? int64_t(kMaxHz) : int64_t(hz);
}

}  // namespace

BandLines cutoff_lines(uint32_t sample_rate, double lo_hz, double hi_hz) {
    const int64_t half = sample_rate / 2;
    if (half == 0) return {0, kFrameLines};
    int64_t hi = whole_hz(hi_hz);
    if (hi == 0 && !(hi_hz > 0.0)) hi = half;
    int64_t lo = whole_hz(lo_hz);
    // Compared before truncation, as given: 2000.5 is not below 2000.5.
    if (!(lo_hz < (hi_hz > 0.0 ? hi_hz : double(half)))) lo = 0;
    int64_t hi_line = hi * kFrameLines / half + 1;
    if (hi_line > kFrameLines) hi_line = kFrameLines;
    int64_t lo_line = lo * kFrameLines / half;
    if (lo_line >= hi_line) lo_line = 0;
    return {int32_t(lo_line), int32_t(hi_line)};
}

}  // namespace brevane
