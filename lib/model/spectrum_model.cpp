#include "model/spectrum_model.h"

#include <bit>

#include "model/spectrum_steps.h"

namespace brevane {

namespace {

using namespace spectrum_steps;

// Values of one list that the coefficients see; reset at every call.
struct ListState {
    int x1 = 0, x2 = 0;          // values at j - 1, j - 2
    int m1 = 0, m2 = 0, m3 = 0;  // magnitudes at j - 1, j - 2, j - 3 (0 before the list)
    int left_last1 = 0;      // previous list's magnitude at j - 1
    int expected_level = 0;  // G of the last magnitude >= 2 of this list
};

// The default level's coding step: the primary model refined by its row.
template <bool kDecoding>
inline auto row_step() {
    return [](RangeCoder& rc, int, BitModel& b, auto& row, int& bit, RateTable rate, uint32_t margin,
              RateTable row_rate) { code_with_row_as<kDecoding>(rc, b, row, bit, rate, margin, row_rate); };
}

// Codes the coefficient at position j (v_in when encoding) and updates the
// per-position and per-list state; returns the coefficient. The region is a
// compile-time parameter, so each part of the list runs a loop of its own
// without the tests against nb and nz.
template <bool kDecoding, int kFirst, Region R>
inline int code_coefficient(RangeCoder& rc, SpectrumModel& sm, const RateTables& rt, ListState& s, int j,
                            int v_in) {
    constexpr bool kInBig = R == Region::kBig || R == Region::kLastBig;
    constexpr int f = kFirst;  // first-channel flag
    const PositionTerms& pt = kPositions.at[j];
    const int A1 = sm.pos_last1[j];
    const int A2 = sm.pos_last2[j];
    const int S1 = s.m1;
    const int L = s.left_last1;
    int m = min_i(abs_i(v_in), kMaxSpectralMagnitude);  // decoding: 0, overwritten below

    // Step 1: zero decision (bit 1: the value is 0), skipped where the value
    // is known to be non-zero.
    bool nonzero = true;
    if constexpr (R == Region::kBig || R == Region::kSmall) {
        // Quiet neighbourhood: the last two values are 0 (q1), the last three (q3).
        const int q1 = (s.m1 | s.m2) == 0;
        const int q3 = (s.m1 | s.m2 | s.m3) == 0;
        int bit = m == 0;
        if constexpr (R == Region::kBig) {
            const int t = min_i(A1, 3) + (A1 > 5);
            History& h = sm.zero_hist_big[f][t][q1];
            const int e = (j > 0 && L == 0 && A1 == 0);
            const int E = 3 * (e + 2 * (5 * (min_i(S1, 3) + (S1 > 4)) + t)) + q1 + q3;
            code_with_row_as<kDecoding>(rc, sm.zero_big_bits[j >> 1][min_i(A2, 3)],
                          sm.zero_big_rows[f][8 * E + (h & 7)], bit, rt.rate460, 5461, rt.rate2400);
            h = static_cast<History>((h << 1) | bit);
        } else {
            History& h = sm.zero_hist_small[f][pt.zero_small_hist][q1];
            const int e = j > 1 && q1;
            const int E = e + 2 * (q1 + 2 * (3 * (min_i(S1, 2) + (S1 > 4)) + min_i(A1, 1) + (A1 > 5)));
            const int ones = min_i(std::countr_one(static_cast<unsigned>(h)), 5);
            code_with_row_as<kDecoding>(rc, sm.zero_small_bits[j >> 1], sm.zero_small_rows[f][6 * E + ones], bit,
                          rt.rate460, 3276, rt.rate1050);
            h = static_cast<History>((h << 1) | bit);
        }
        nonzero = !bit;
    }

    int v = 0;
    if (nonzero) {
        // Expected level; needed only for magnitudes of 2 and more.
        int G = 0;

        // Step 2: magnitude 1 (bit 1: m is 1).
        if constexpr (!kInBig) {
            m = 1;
        } else if constexpr (R == Region::kLastBig) {
            G = expected_level_at(sm, j, A1, A2);
            m = code_magnitude_from_two<kDecoding, kFirst>(rc, sm, rt, s, j, m, A1, A2, sm.pos_last3[j], S1, G, row_step<kDecoding>());
        } else {
            History& h = sm.one_hist[f][(A1 > 1) + (A1 > 2)];
            const int q = L > 2;  // L is a magnitude, 0 at j = 0
            const int r = pt.past_64 + 2 * ((h & 7) + 8 * (q + 2 * (min_i(A1, 4) + 5 * (min_i(S1, 4) + (S1 > 6)))));
            const int y2 = s.m2 > 2;
            const int y3 = s.m3 > 2;
            const int U = y3 + 2 * (y2 + 2 * ((A2 > 2) + (A2 > 4) + 3 * pt.width_class));
            int bit = m == 1;
            code_with_row_as<kDecoding>(rc, sm.one_bits[U], sm.one_rows[f][r], bit, rt.rate200a, pt.past_60 ? 5461 : 3276,
                          rt.rate2050);
            h = static_cast<History>((h << 1) | bit);
            if (!bit) {
                G = expected_level_at(sm, j, A1, A2);
                m = code_magnitude_from_two<kDecoding, kFirst>(rc, sm, rt, s, j, m, A1, A2, sm.pos_last3[j], S1, G, row_step<kDecoding>());
            } else {
                m = 1;
            }
        }

        // Step 4: sign (bit 1: negative).
        const int psb = sm.pos_sign_bits[j];
        const int SC = (s.x1 < 0) + 2 * ((s.x1 == 0) + 2 * ((psb & 1) + 2 * (A1 == 0)));
        const int jband = pt.band;
        int neg = v_in < 0;
        if (m == 1) {
            const int sc = (psb & 1) + 2 * ((A1 == 0) + 2 * (jband + !kInBig));
            const int U = (A2 > 0) + (A2 > 1) + 3 * (f + 2 * (kInBig + 2 * (psb & 511)));
            History& h = sm.sign_hist_one[f][SC];
            code_with_row_as<kDecoding, 7, true>(rc, sm.sign_one_bits[U], sm.sign_one_rows[f][(h & 3) + 4 * sc], neg, rt.rate5000, 7281,
                          rt.rate950);
            h = static_cast<History>((h << 1) | neg);
        } else {
            const int sc = (A1 > 0) + (A1 > 1) + (A1 > 4);
            const int Y = 5 * ((psb & 3) + 4 * sc) + jband;
            const int U = (A2 > 0) + (A2 > 2) + 3 * ((m > 16) + 2 * (f + 2 * (psb & 2047)));
            History& h = sm.sign_hist_more[f][SC][s.x2 < 0];
            code_with_row_as<kDecoding, 8, true>(rc, sm.sign_more_bits[U], sm.sign_more_rows[f][(h & 3) + 4 * Y], neg, rt.rate600, 4096,
                          rt.rate1400);
            h = static_cast<History>((h << 1) | neg);
            sm.pos_level_avg[j] = m + (6 * sm.pos_level_avg[j]) / 7;
            s.expected_level = G;
        }
        v = neg ? -m : m;
    }

    // Step 5: state.
    s.x2 = s.x1;
    s.x1 = v;
    s.m3 = s.m2;
    s.m2 = s.m1;
    s.m1 = m;
    sm.pos_sign_bits[j] = static_cast<uint16_t>((sm.pos_sign_bits[j] << 1) | (v < 0));
    s.left_last1 = sm.pos_last1[j];
    sm.pos_last3[j] = sm.pos_last2[j];
    sm.pos_last2[j] = sm.pos_last1[j];
    sm.pos_last1[j] = static_cast<int16_t>(m);
    return v;
}

}  // namespace

namespace {

template <bool kDecoding, int kFirst>
void code_spectrum_as(SpectrumModel& sm, RangeCoder& rc, int32_t* values, int count) {
    const RateTables& rt = rate_tables();
    ListState s;

    // Range of the list: nb is 1 + the position of the last magnitude above
    // 1, nz 1 + the position of the last non-zero value.
    int nb = 0, nz = 0;
    if constexpr (!kDecoding) {
        if (count > kSpectrumLines) count = kSpectrumLines;
        // From the end: the high lines are mostly zero, so both scans are short.
        nz = count;
        while (nz > 0 && values[nz - 1] == 0) --nz;
        nb = nz;
        while (nb > 0 && values[nb - 1] >= -1 && values[nb - 1] <= 1) --nb;
    }
    nb = code_range_tree<kDecoding>(rc, sm.range_big_tree, nb, 0, rt.rate100);
    nz = code_range_tree<kDecoding>(rc, sm.range_nz_tree, nz, nb, rt.rate100);

    // The list in its four parts: [0, nb - 1), nb - 1, [nb, nz - 1), nz - 1.
    // nz >= nb, so the parts follow one another; a part may be empty.
    const auto in = [&](int j) { return kDecoding ? 0 : values[j]; };
    int j = 0;
    for (; j < nb - 1; ++j) values[j] = code_coefficient<kDecoding, kFirst, Region::kBig>(rc, sm, rt, s, j, in(j));
    if (nb > 0) {
        values[j] = code_coefficient<kDecoding, kFirst, Region::kLastBig>(rc, sm, rt, s, j, in(j));
        ++j;
    }
    for (; j < nz - 1; ++j) values[j] = code_coefficient<kDecoding, kFirst, Region::kSmall>(rc, sm, rt, s, j, in(j));
    if (nz > nb) values[j] = code_coefficient<kDecoding, kFirst, Region::kLastNonzero>(rc, sm, rt, s, j, in(j));
    if constexpr (kDecoding) {
        for (j = nz; j < kSpectrumLines; ++j) values[j] = 0;
    }
}

}  // namespace

void code_spectrum(SpectrumModel& sm, RangeCoder& rc, int32_t* values, int count, int first_channel) {
    // One instance per direction and channel flag: the flag picks halves of
    // the model sets, which then sit at fixed offsets.
    if (rc.decoding) {
        if (first_channel)
            code_spectrum_as<true, 1>(sm, rc, values, count);
        else
            code_spectrum_as<true, 0>(sm, rc, values, count);
    } else {
        if (first_channel)
            code_spectrum_as<false, 1>(sm, rc, values, count);
        else
            code_spectrum_as<false, 0>(sm, rc, values, count);
    }
}

}  // namespace brevane
