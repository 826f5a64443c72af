#pragma once
// What the spectral models of every level share: terms of a position,
// the range tree, the escape of large magnitudes, the expected level and
// the regions of a list. Included by the spectral models' sources only.
#include <bit>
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

// Magnitude of a non-zero coefficient, from 2 on (steps 3a to 3d), the
// same contexts at every level. m is the magnitude to code when encoding. G
// is the expected level at this position. s is the caller's list state
// (m2, m3, expected_level); step(rc, kind, ...) codes one decision of a
// kind (3: the magnitude 2, 4: 3, 5 to 9: 4 to 8) with its primary model
// and row, as the level codes them.
template <bool kDecoding, int kFirst, typename State, typename Step>
int code_magnitude_from_two(RangeCoder& rc, SpectrumModel& sm, const RateTables& rt, const State& s, int j, int m,
                            int A1, int A2, int A3, int S1, int G, Step step) {
    constexpr int f = kFirst;  // first-channel flag
    const int a = j >> 4;
    const int b = j >> 7;
    int F = (462 * G) >> 8;
    if (F < 1) F = 1;
    const int level = std::bit_width(static_cast<unsigned>(F)) - 1;
    int cls = level + 1;
    if (cls < 2) cls = 2;
    if (cls > 9) cls = 9;
    cls -= 2;  // 0..7
    const int y2 = s.m2 > 2;
    const int y3 = s.m3 > 2;

    // Step 3a: magnitude 2.
    {
        History& h = sm.two_hist[f][min_i(A1, 5)];
        const int u = (h & 3) + 4 * b;
        const int g = (S1 > 1) + (S1 > 2) + (S1 > 3) +
                      4 * ((S1 > ((s.expected_level * 564) >> 8)) +
                           2 * ((sm.pos_two_bits[j] & 1) +
                                2 * ((A3 > 2) + 2 * ((A2 > 2) + 2 * ((A1 > 1) + (A1 > 2) + (A1 > 4))))));
        int bit = m == 2;
        step(rc, 3, sm.two_bits[f][min_i(cls, 5)][y3][y2][g], sm.two_rows[f][min_i(a, 6) + 7 * u], bit,
                      j > 60 ? rt.rate1050 : rt.rate800, 3276, rt.rate3200);
        h = static_cast<History>((h << 1) | bit);
        sm.pos_two_bits[j] = static_cast<History>((sm.pos_two_bits[j] << 1) | bit);
        if (bit) return 2;
    }

    // Step 3b: magnitude 3.
    {
        History& h = sm.three_hist[f][min_i(A1, 4)];
        const int u = 5 * ((h & 3) + 4 * (b >> 1)) + min_i(a, 4);
        const int g = (S1 > 2) + (S1 > 4) +
                      3 * ((S1 > ((s.expected_level * 666) >> 8)) +
                           2 * ((sm.pos_three_bits[j] & 1) + 2 * ((A2 > 4) + 2 * ((A1 > 2) + (A1 > 4)))));
        int bit = m == 3;
        step(rc, 4, sm.three_bits[f][min_i(cls, 5)][y3][y2][g], sm.three_rows[f][u], bit, rt.rate1050, 2340,
                      rt.rate2400);
        h = static_cast<History>((h << 1) | bit);
        sm.pos_three_bits[j] = static_cast<History>((sm.pos_three_bits[j] << 1) | bit);
        if (bit) return 3;
    }

    // Step 3c: magnitudes 4..8 in unary; all five decisions are coded.
    {
        const int z = s.m2 > 4;
        const int P = f + 2 * (min_i(a, 2) +
                               5 * (min_i(cls, 6) +
                                    8 * (z + 2 * (3 * ((A1 > 4) + (A1 > 8)) + (S1 > 4) + (S1 > 8)))));
        for (int i = 4; i <= 8; ++i) {
            int bit = m == i;
            step(rc, i + 1, sm.unary_bits[i - 4][P], sm.unary_rows[i - 4][f][b], bit, rt.rate1050, 2048,
                          rt.rate2400);
            if (bit) return i;
        }
    }

    // Step 3d: the escape.
    return code_escape<kDecoding>(rc, sm, rt, m, cls, a, A1, S1, f);
}

}  // namespace brevane::spectrum_steps
