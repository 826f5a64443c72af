#include "model/strong_spectrum.h"

#include <bit>
#include <type_traits>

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
    int own_left = 0;        // the channel's last list's magnitude at j - 1
    // Revision 2: the list's shape; the running loudness of this list and of
    // the channel's last one over the same lines (decaying sums of 64 times
    // the magnitudes); the gain step's bucket; the second history term's row
    // (the channel's own last list in a frame of more than two channels, the
    // flag's list before otherwise) and the slot's own row when there is one.
    const StrongListShape* shape = nullptr;
    int loud_now = 0, loud_last = 0;
    int gain_step = 2;
    const int16_t* history2 = nullptr;
    int16_t* slot_row = nullptr;
};

// The strong contexts of one position, for every kind of decision there.
struct StrongSlot {
    int level;  // [level bucket][min(S1, 3)][min(own, 3)][band]
    int place;  // [j / 8][min(A1, 2)][min(S1, 2)]
    int shape;  // S1, m2, own left, own right, own, A1: two bits each
    int history; // own, own two lists ago, A1, A2, S1: two bits each
    int set;    // weight set: [min(S1, 2)][own == 0] (revision 2: [mid/side][short])
    int bucket; // level bucket
    int gain_set; // revision 2, the second weight set: [level bucket][gain step]
    int loudness; // revision 2: the loudness bucket
};

// Bucket of the neighbourhood's expected magnitude: 0..6 as it is, then
// one per octave, up to 11.
inline int level_bucket(int e) {
    if (e <= 6) return e;
    const int b = 6 + std::bit_width(static_cast<unsigned>(e)) - 2;
    return b < kStrongLevelBuckets - 1 ? b : kStrongLevelBuckets - 1;
}

inline int cap3(int v) { return v < 3 ? v : 3; }

// Revision 2: how loud the list runs against the channel's last list over
// the same lines, in kStrongRatioBuckets buckets (3: about as loud).
inline int loudness_bucket(int now, int last) {
    const int a = now + 2, b = last + 2;
    return 4 * a < b ? 0 : 2 * a < b ? 1 : 5 * a < 4 * b ? 2 : 4 * a <= 5 * b ? 3 : a <= 2 * b ? 4 : a <= 4 * b ? 5 : 6;
}

// The bucket of the global gain's step from the slot's last list.
inline int gain_step_bucket(int step) { return step <= -3 ? 0 : step < 0 ? 1 : step == 0 ? 2 : step < 3 ? 3 : 4; }

template <int kFirst, int kRev>
[[gnu::always_inline]] inline StrongSlot strong_slot(const StrongSpectrumModel& xm, const ListState& s, int j, int A1, int A2, int band) {
    const int own = xm.own_last[kFirst][j];
    const int own_right = xm.own_last[kFirst][j + 1];
    const int S1 = s.m1;
    const int e = 2 * S1 + s.m2 + 2 * own + s.own_left + own_right + A1;
    StrongSlot sl;
    sl.bucket = level_bucket(e);
    sl.place = (j >> 3) * 9 + min_i(A1, 2) * 3 + min_i(S1, 2);
    sl.shape = cap3(S1) | cap3(s.m2) << 2 | cap3(s.own_left) << 4 | cap3(own_right) << 6 | cap3(own) << 8 |
               cap3(A1) << 10;
    sl.set = min_i(S1, 2) * 2 + (own == 0);
    if constexpr (kRev == kStrongShaped) {
        const int ms = s.shape->mid_side[j];
        const int sw = s.shape->short_windows;
        const int r = loudness_bucket(s.loud_now, s.loud_last);
        sl.level = ((((sl.bucket * 4 + cap3(S1)) * 4 + cap3(own)) * kStrongRatioBuckets + r) * 2 + ms) * 2 + sw;
        sl.history = cap3(own) | cap3(s.history2[j]) << 2 | cap3(A1) << 4 | cap3(A2) << 6 | cap3(S1) << 8;
        sl.set = sl.set * 4 + ms * 2 + sw;
        sl.gain_set = sl.bucket * 5 + s.gain_step;
        sl.loudness = r;
    } else {
        sl.level = ((sl.bucket * 4 + cap3(S1)) * 4 + cap3(own)) * 5 + band;
        sl.history = cap3(own) | cap3(xm.own_last2[kFirst][j]) << 2 | cap3(A1) << 4 | cap3(A2) << 6 | cap3(S1) << 8;
    }
    return sl;
}

// One mixer's estimate and its learning, in either form: the strong model's
// 32-bit weights (revisions 0 and 1) or 16-bit lanes (revision 2).
template <int N>
inline uint32_t mix_of(StrongMix<N>& in, const StrongWeights<N>& ws) {
    return strong_mix(in, ws);
}
template <int N>
inline void mix_learn(StrongMix<N>& in, StrongWeights<N>& ws, uint32_t p, int bit, int rate) {
    in.p = p;
    strong_mix_update(in, ws, bit, rate);
}
inline uint32_t mix_of(const LaneInputs& in, const LaneWeights& ws) { return lane_mix(in, ws); }
inline void mix_learn(const LaneInputs& in, LaneWeights& ws, uint32_t p, int bit, int rate) {
    lane_mix_update(in, ws, p, bit, rate);
}

// Mixer learning rate (units of 1/65536 of a step) and the final row's
// share of the coded estimate (in quarters).
constexpr int kStrongMixRate = 3;
constexpr int kStrongSignMixRate = 6;
constexpr int kFinalShare = 3;
constexpr int kStrongPairRate = 2;  // revision 2's mix of the two sets

// Codes one decision of the kind given: the default estimate (primary model
// m refined by row, exactly as the default level has it) and the primary
// model's own, with the four strong counters' two rates each, mixed by two
// weight sets (chosen by the neighbourhood and by the level bucket) whose
// outputs are averaged in the logistic domain, then refined by the strong
// row and averaged with it. Every part adapts.
template <bool kDecoding, int kFirst, int kRev, int K>
inline void code_strong_as(RangeCoder& rc, StrongSpectrumModel& xm, const StrongSlot& sl, int Kind, BitModel& m,
                           SseRow<K>& row, int& bit, RateTable model_rate, uint32_t margin, RateTable row_rate) {
    constexpr int f = kFirst;
    constexpr bool kShaped = kRev == kStrongShaped;
    DualCounter& c0 = kShaped ? xm.by_level_shaped[f][Kind * (kStrongLevelBuckets * 16 * kStrongRatioBuckets * 4) + sl.level]
                              : xm.by_level[f][Kind * (kStrongLevelBuckets * 80) + sl.level];
    DualCounter& c1 = xm.by_place[f][Kind * (128 * 9) + sl.place];
    DualCounter& c2 = xm.by_shape[f][Kind * 4096 + sl.shape];
    DualCounter& c3 = xm.by_history[f][Kind * 1024 + sl.history];
    // Revision 2 mixes in 16-bit lanes.
    auto& ws = [&]() -> auto& {
        if constexpr (kShaped) return xm.weights_shaped[f][Kind * 24 + sl.set];
        else return xm.weights[f][Kind * 6 + sl.set];
    }();
    auto& ws2 = [&]() -> auto& {
        if constexpr (kShaped) return xm.weights_by_gain[f][Kind * kStrongLevelBuckets * 5 + sl.gain_set];
        else return xm.weights_by_level[f][Kind * kStrongLevelBuckets + sl.bucket];
    }();
    SseRow<12>& final_row = xm.final_rows[f][Kind * kStrongLevelBuckets + sl.bucket];

    SseProbe probe;
    const uint32_t p_default = sse_probe(row, m.p, probe);
    std::conditional_t<kShaped, LaneInputs, StrongMix<kStrongInputs>> mix{};
    mix.st[0] = strong_stretch(m.p);
    mix.st[1] = strong_stretch(p_default);
    mix.st[2] = strong_stretch(c0.fast);
    mix.st[3] = strong_stretch(c0.slow);
    mix.st[4] = strong_stretch(c1.fast);
    mix.st[5] = strong_stretch(c1.slow);
    mix.st[6] = strong_stretch(c2.fast);
    mix.st[7] = strong_stretch(c2.slow);
    mix.st[8] = strong_stretch(c3.fast);
    mix.st[9] = strong_stretch(c3.slow);
    mix.st[10] = 256;
    const uint32_t p_a = mix_of(mix, ws);
    const uint32_t p_b = mix_of(mix, ws2);
    // Revision 2 mixes the two again, with a set per loudness bucket, and
    // codes with the average of that and the final row's refinement;
    // before, their logistic average, a quarter of it to three of the row.
    LaneInputs pair{};
    uint32_t p_mixed;
    if constexpr (kShaped) {
        pair.st[0] = static_cast<int16_t>(strong_stretch(p_a));
        pair.st[1] = static_cast<int16_t>(strong_stretch(p_b));
        pair.st[2] = 256;
        p_mixed = lane_mix(pair, xm.final_weights[f][Kind * kStrongRatioBuckets + sl.loudness]);
    } else {
        p_mixed = strong_squash((strong_stretch(p_a) + strong_stretch(p_b)) >> 1);
    }
    SseProbe final_probe;
    const uint32_t p_final = sse_probe(final_row, p_mixed, final_probe);
    uint32_t p = kShaped ? (p_mixed + p_final) >> 1 : (p_mixed * (4 - kFinalShare) + kFinalShare * p_final) >> 2;
    p = p < 1 ? 1 : p > 32767 ? 32767 : p;
    code_bit_as<kDecoding>(rc, p, bit);
    sse_update(probe, bit, row_rate);
    model_update(m, bit, model_rate, margin);
    sse_update(final_probe, bit, rate_tables().rate1050);
    mix_learn(mix, ws, p_a, bit, kStrongMixRate);
    mix_learn(mix, ws2, p_b, bit, kStrongMixRate);
    if constexpr (kShaped)
        lane_mix_update(pair, xm.final_weights[f][Kind * kStrongRatioBuckets + sl.loudness], p_mixed, bit,
                        kStrongPairRate);
    dual_update(c3, bit);
    dual_update(c0, bit);
    dual_update(c1, bit);
    dual_update(c2, bit);
}

// A sign decision from revision 1 on: the default level's estimate (model
// m refined by row, updated as that level does) mixed by weight set ws with
// counter c, the one of the signs around the line.
template <bool kDecoding, int K>
inline void code_strong_sign_as(RangeCoder& rc, DualCounter& c, StrongWeights<kStrongSignInputs>& ws, BitModel& m,
                                SseRow<K>& row, int& bit, RateTable model_rate, uint32_t margin,
                                RateTable row_rate) {
    SseProbe probe;
    const uint32_t p_default = sse_probe(row, m.p, probe);
    StrongMix<kStrongSignInputs> mix;
    mix.st[0] = strong_stretch(c.fast);
    mix.st[1] = strong_stretch(p_default);
    mix.st[2] = strong_stretch(c.slow);
    mix.st[3] = 256;
    uint32_t p = strong_mix(mix, ws);
    p = p < 1 ? 1 : p > 32767 ? 32767 : p;
    code_bit_as<kDecoding>(rc, p, bit);
    sse_update(probe, bit, row_rate);
    model_update(m, bit, model_rate, margin);
    strong_mix_update(mix, ws, bit, kStrongSignMixRate);
    dual_update(c, bit);
}

// The sign of a line as a context value: 0 for a zero, 1 positive, 2 negative.
inline int sign3(int nonzero, int negative) { return nonzero ? 1 + negative : 0; }

// The strong level's coding step: the decision's kind through the strong
// mix (code_strong_as).
template <bool kDecoding, int kFirst, int kRev>
inline auto mixed_step(StrongSpectrumModel& xm, const StrongSlot& sl) {
    return [&xm, &sl](RangeCoder& rc, int kind, BitModel& b, auto& row, int& bit, RateTable rate, uint32_t margin,
                      RateTable row_rate) {
        code_strong_as<kDecoding, kFirst, kRev>(rc, xm, sl, kind, b, row, bit, rate, margin, row_rate);
    };
}

// Codes the coefficient at position j (v_in when encoding) and updates the
// per-position and per-list state; returns the coefficient. The region is a
// compile-time parameter, so each part of the list runs a loop of its own
// without the tests against nb and nz.
template <bool kDecoding, int kFirst, int kRev, Region R>
inline int code_coefficient(RangeCoder& rc, SpectrumModel& sm, StrongSpectrumModel& xm, const RateTables& rt,
                            ListState& s, int j, int v_in) {
    constexpr bool kInBig = R == Region::kBig || R == Region::kLastBig;
    constexpr int f = kFirst;  // first-channel flag
    const PositionTerms& pt = kPositions.at[j];
    const int A1 = sm.pos_last1[j];
    const int A2 = sm.pos_last2[j];
    const int S1 = s.m1;
    const int L = s.left_last1;
    int m = min_i(abs_i(v_in), kMaxSpectralMagnitude);  // decoding: 0, overwritten below
    const StrongSlot sl = strong_slot<kFirst, kRev>(xm, s, j, A1, A2, pt.band);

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
            code_strong_as<kDecoding, kFirst, kRev>(rc, xm, sl, 0, sm.zero_big_bits[j >> 1][min_i(A2, 3)],
                          sm.zero_big_rows[f][8 * E + (h & 7)], bit, rt.rate460, 5461, rt.rate2400);
            h = static_cast<History>((h << 1) | bit);
        } else {
            History& h = sm.zero_hist_small[f][pt.zero_small_hist][q1];
            const int e = j > 1 && q1;
            const int E = e + 2 * (q1 + 2 * (3 * (min_i(S1, 2) + (S1 > 4)) + min_i(A1, 1) + (A1 > 5)));
            const int ones = min_i(std::countr_one(static_cast<unsigned>(h)), 5);
            code_strong_as<kDecoding, kFirst, kRev>(rc, xm, sl, 1, sm.zero_small_bits[j >> 1], sm.zero_small_rows[f][6 * E + ones], bit,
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
            m = code_magnitude_from_two<kDecoding, kFirst>(rc, sm, rt, s, j, m, A1, A2, sm.pos_last3[j], S1, G, mixed_step<kDecoding, kFirst, kRev>(xm, sl));
        } else {
            History& h = sm.one_hist[f][(A1 > 1) + (A1 > 2)];
            const int q = L > 2;  // L is a magnitude, 0 at j = 0
            const int r = pt.past_64 + 2 * ((h & 7) + 8 * (q + 2 * (min_i(A1, 4) + 5 * (min_i(S1, 4) + (S1 > 6)))));
            const int y2 = s.m2 > 2;
            const int y3 = s.m3 > 2;
            const int U = y3 + 2 * (y2 + 2 * ((A2 > 2) + (A2 > 4) + 3 * pt.width_class));
            int bit = m == 1;
            code_strong_as<kDecoding, kFirst, kRev>(rc, xm, sl, 2, sm.one_bits[U], sm.one_rows[f][r], bit, rt.rate200a, pt.past_60 ? 5461 : 3276,
                          rt.rate2050);
            h = static_cast<History>((h << 1) | bit);
            if (!bit) {
                G = expected_level_at(sm, j, A1, A2);
                m = code_magnitude_from_two<kDecoding, kFirst>(rc, sm, rt, s, j, m, A1, A2, sm.pos_last3[j], S1, G, mixed_step<kDecoding, kFirst, kRev>(xm, sl));
            } else {
                m = 1;
            }
        }

        // Step 4: sign (bit 1: negative).
        const int psb = sm.pos_sign_bits[j];
        const int SC = (s.x1 < 0) + 2 * ((s.x1 == 0) + 2 * ((psb & 1) + 2 * (A1 == 0)));
        const int jband = pt.band;
        int neg = v_in < 0;
        // Revision 1 on: the signs around the line.
        int sign_ctx = 0, sign_set = 0;
        if constexpr (kRev != kStrongCold) {
            const int last = sign3(A1, psb & 1);
            const int own = sign3(xm.own_last[f][j], xm.own_neg[f][j]);
            const int right = j + 1 < kSpectrumLines ? sign3(sm.pos_last1[j + 1], sm.pos_sign_bits[j + 1] & 1) : 0;
            const int left = j > 0 ? sign3(L, (sm.pos_sign_bits[j - 1] >> 1) & 1) : 0;
            sign_set = last * 3 + own;
            int c = (sign_set * 3 + right) * 3 + left;
            c = (c * 3 + sign3(s.x1, s.x1 < 0)) * 3 + sign3(s.x2, s.x2 < 0);
            sign_ctx = c * 3 + sign3(A2, (psb >> 1) & 1);
        }
        if (m == 1) {
            const int sc = (psb & 1) + 2 * ((A1 == 0) + 2 * (jband + !kInBig));
            const int U = (A2 > 0) + (A2 > 1) + 3 * (f + 2 * (kInBig + 2 * (psb & 511)));
            History& h = sm.sign_hist_one[f][SC];
            if constexpr (kRev != kStrongCold) {
                code_strong_sign_as<kDecoding>(rc, xm.sign_counters[f][0][sign_ctx], xm.sign_weights[f][0][sign_set],
                                               sm.sign_one_bits[U], sm.sign_one_rows[f][(h & 3) + 4 * sc], neg,
                                               rt.rate5000, 7281, rt.rate950);
            } else {
                code_with_row_as<kDecoding, 7, true>(rc, sm.sign_one_bits[U], sm.sign_one_rows[f][(h & 3) + 4 * sc],
                                                     neg, rt.rate5000, 7281, rt.rate950);
            }
            h = static_cast<History>((h << 1) | neg);
        } else {
            const int sc = (A1 > 0) + (A1 > 1) + (A1 > 4);
            const int Y = 5 * ((psb & 3) + 4 * sc) + jband;
            const int U = (A2 > 0) + (A2 > 2) + 3 * ((m > 16) + 2 * (f + 2 * (psb & 2047)));
            History& h = sm.sign_hist_more[f][SC][s.x2 < 0];
            if constexpr (kRev != kStrongCold) {
                code_strong_sign_as<kDecoding>(rc, xm.sign_counters[f][1][sign_ctx], xm.sign_weights[f][1][sign_set],
                                               sm.sign_more_bits[U], sm.sign_more_rows[f][(h & 3) + 4 * Y], neg,
                                               rt.rate600, 4096, rt.rate1400);
            } else {
                code_with_row_as<kDecoding, 8, true>(rc, sm.sign_more_bits[U], sm.sign_more_rows[f][(h & 3) + 4 * Y],
                                                     neg, rt.rate600, 4096, rt.rate1400);
            }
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
    s.own_left = xm.own_last[f][j];
    xm.own_last2[f][j] = xm.own_last[f][j];
    xm.own_last[f][j] = static_cast<int16_t>(m);
    if constexpr (kRev != kStrongCold) xm.own_neg[f][j] = v < 0;
    if constexpr (kRev == kStrongShaped) {
        s.loud_now += 64 * m - (s.loud_now >> 4);
        s.loud_last += 64 * s.own_left - (s.loud_last >> 4);
        if (s.slot_row) s.slot_row[j] = static_cast<int16_t>(m);
    }
    return v;
}

}  // namespace

namespace {

template <bool kDecoding, int kFirst, int kRev>
void code_spectrum_as(SpectrumModel& sm, StrongSpectrumModel& xm, RangeCoder& rc, int32_t* values, int count,
                      int slot, const StrongListShape& shape) {
    const RateTables& rt = rate_tables();
    ListState s;
    if constexpr (kRev == kStrongShaped) {
        if (slot >= kStrongSlots) slot = kStrongSlots - 1;
        if (slot >= 2) xm.multichannel = true;
        s.shape = &shape;
        s.gain_step = gain_step_bucket(shape.gain - xm.last_gain[slot]);
        xm.last_gain[slot] = shape.gain;
        s.history2 = xm.multichannel ? xm.own_last[2 + slot] : xm.own_last2[kFirst];
        if (xm.multichannel) s.slot_row = xm.own_last[2 + slot];
    }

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
    for (; j < nb - 1; ++j) values[j] = code_coefficient<kDecoding, kFirst, kRev, Region::kBig>(rc, sm, xm, rt, s, j, in(j));
    if (nb > 0) {
        values[j] = code_coefficient<kDecoding, kFirst, kRev, Region::kLastBig>(rc, sm, xm, rt, s, j, in(j));
        ++j;
    }
    for (; j < nz - 1; ++j) values[j] = code_coefficient<kDecoding, kFirst, kRev, Region::kSmall>(rc, sm, xm, rt, s, j, in(j));
    if (nz > nb) values[j] = code_coefficient<kDecoding, kFirst, kRev, Region::kLastNonzero>(rc, sm, xm, rt, s, j, in(j));
    if constexpr (kDecoding) {
        for (j = nz; j < kSpectrumLines; ++j) values[j] = 0;
    }
    // The channel's own lines past this list's end are 0 for the next list.
    for (j = nz; j < xm.own_end[kFirst]; ++j) {
        xm.own_last2[kFirst][j] = xm.own_last[kFirst][j];
        xm.own_last[kFirst][j] = 0;
    }
    xm.own_end[kFirst] = static_cast<int16_t>(nz);
    if (s.slot_row) {
        int16_t& end = xm.own_end[2 + slot];
        for (j = nz; j < end; ++j) s.slot_row[j] = 0;
        end = static_cast<int16_t>(nz);
    }
}

}  // namespace

void code_strong_spectrum(SpectrumModel& sm, StrongSpectrumModel& xm, RangeCoder& rc, int32_t* values, int count,
                          int first_channel, int slot, const StrongListShape& shape) {
    // One loop per direction, channel flag and revision, each with its
    // choices fixed at compile time.
    using Loop = void (*)(SpectrumModel&, StrongSpectrumModel&, RangeCoder&, int32_t*, int, int, const StrongListShape&);
    static constexpr Loop kLoops[2][2][3] = {
        {{code_spectrum_as<false, 0, kStrongCold>, code_spectrum_as<false, 0, kStrongWarm>,
          code_spectrum_as<false, 0, kStrongShaped>},
         {code_spectrum_as<false, 1, kStrongCold>, code_spectrum_as<false, 1, kStrongWarm>,
          code_spectrum_as<false, 1, kStrongShaped>}},
        {{code_spectrum_as<true, 0, kStrongCold>, code_spectrum_as<true, 0, kStrongWarm>,
          code_spectrum_as<true, 0, kStrongShaped>},
         {code_spectrum_as<true, 1, kStrongCold>, code_spectrum_as<true, 1, kStrongWarm>,
          code_spectrum_as<true, 1, kStrongShaped>}}};
    const int rev = xm.revision < kStrongShaped ? xm.revision : kStrongShaped;
    kLoops[rc.decoding ? 1 : 0][first_channel ? 1 : 0][rev](sm, xm, rc, values, count, slot < 0 ? 0 : slot, shape);
}

}  // namespace brevane
