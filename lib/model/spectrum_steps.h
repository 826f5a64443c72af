#pragma once
// What the spectral models of every level share: terms of a position,
// the range tree, the escape of large magnitudes, the expected level and
// the regions of a list. Included by the spectral models' sources only.
#include <cstdint>

#include "model/bit_model.h"
#include "model/range_coder.h"
#include "model/spectrum_model.h"

namespace brevane::spectrum_steps {

inline int min_i(int x, int y) { return x < y ? x : y; }
inline int abs_i(int x) { return x < 0 ? -x : x; }

// Context terms that depend on the position j alone, computed once.
struct PositionTerms {
    uint8_t zero_small_hist; // min(a, 1)
    uint8_t band;            // (j > 16) + (j > 60) + (j > 100) + (j > 200)
    uint16_t width_class;    // w = j up to 60, j / 2 + 30 above
    uint8_t past_64;         // j > 64
    uint8_t past_60;         // j > 60
};

struct PositionTable {
    PositionTerms at[kSpectrumLines];
    constexpr PositionTable() : at{} {
        for (int j = 0; j < kSpectrumLines; ++j) {
            const int a = j >> 4;
            const int w = j <= 60 ? j : (j >> 1) + 30;
            PositionTerms& t = at[j];
            t.zero_small_hist = static_cast<uint8_t>(a < 1 ? a : 1);
            t.band = static_cast<uint8_t>((j > 16) + (j > 60) + (j > 100) + (j > 200));
            t.width_class = static_cast<uint16_t>(w);
            t.past_64 = j > 64;
            t.past_60 = j > 60;
        }
    }
};
inline constexpr PositionTable kPositions{};

// An 11-bit tree over 0..1024 whose value cannot be below floor: a bit is
// forced to 1 when a 0 could not reach floor, to 0 when a 1 would pass 1024.
// Forced bits are not coded. Decoding always gives floor..1024.
template <bool kDecoding>
int code_range_tree(RangeCoder& rc, BitModel* tree, int value, int floor, RateTable rate) {
    int v = 0;
    for (int b = 10; b >= 0; --b) {
        const int step = 1 << b;
        int bit;
        if (v + step <= floor) {
            bit = 1;
        } else if (v + step > kSpectrumLines) {
            bit = 0;
        } else {
            bit = (value >> b) & 1;
            code_with_model_as<kDecoding>(rc, tree[(2048 + v) >> (b + 1)], bit, rate, 128);
        }
        v += bit << b;
    }
    return v;
}

// The escape of a magnitude from 9 on: a flag for 512 and more, then the
// escape tree (9..511) or the raw bits (512..8206). m is the magnitude to
// code when encoding; cls, a, A1, S1 and f are the caller's contexts.
// Inlined always, as when it was written in each caller: a call here costs
// the 256 kbit/s clips 0.2 % of their decoding instructions.
template <bool kDecoding>
[[gnu::always_inline]] inline int code_escape(RangeCoder& rc, SpectrumModel& sm, const RateTables& rt, int m, int cls, int a, int A1, int S1,
                                            int f) {
    int huge = m >= 512;
    code_with_row_as<kDecoding>(rc, sm.huge_bits[cls], sm.huge_rows[f], huge, rt.rate2400, 2048, rt.rate2050);
    int v = 0;
    if (!huge) {
        const int X = (A1 > 16) + 2 * ((S1 > 16) + (S1 > 32) + (S1 > 64));
        BitModel* models = sm.escape_bits[cls][min_i(a, 4)];
        SseRow<10>* rows = sm.escape_rows[X];
        for (int bb = 8; bb >= 0; --bb) {
            const int step = 1 << bb;
            int bit;
            if (v + step - 1 <= 8) {
                bit = 1;
            } else if (v + step >= 512) {
                bit = 0;
            } else {
                bit = (m >> bb) & 1;
                const int node = (512 + v) >> (bb + 1);
                code_with_row_as<kDecoding>(rc, models[node], rows[node], bit, rt.rate2400, 3276, rt.rate1050);
            }
            v += bit << bb;
        }
    } else {
        for (int bb = 13; bb >= 0; --bb) {
            const int step = 1 << bb;
            int bit;
            if (v + step <= 512) {
                bit = 1;
            } else if (v + step >= kMaxSpectralMagnitude + 1) {
                bit = 0;
            } else {
                bit = (m >> bb) & 1;
                code_bit_as<kDecoding>(rc, 16384, bit);
            }
            v += bit << bb;
        }
    }
    return v;
}

inline int expected_level_at(const SpectrumModel& sm, int j, int A1, int A2) {
    return (6 * A2 + 12 * A1 + 5 * sm.pos_level_avg[j]) / 53;
}

// Where a position lies in the list; it decides which decisions are coded.
enum class Region {
    kBig,          // j < nb - 1: zero decision (big part), any magnitude
    kLastBig,      // j == nb - 1: known non-zero, magnitude 2 or more
    kSmall,        // nb <= j < nz - 1: zero decision (small part), magnitude 1
    kLastNonzero,  // j == nz - 1 >= nb: known to be a magnitude 1
};

}  // namespace brevane::spectrum_steps
