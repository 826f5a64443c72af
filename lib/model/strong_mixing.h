#pragma once
// The strong level's mixing parts: logistic tables at the coder's precision
// (probabilities in units of 1/32768), counters with two adaptation rates,
// and a mixer whose weights start on one chosen input. Every table is built
// by the compiler from integer and basic floating-point steps, so that every
// build of every machine holds the very same numbers.
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/bit_model.h"

namespace brevane {

// Logistic domain: units of 1/256, from -kStrongDomain to kStrongDomain
// (about -12 to 12, past the coder's smallest probability of 1/32768).
inline constexpr int kStrongDomain = 3072;

namespace strong_detail {

// e^x for |x| <= 12: the series of e^(x/16), squared four times.
constexpr double exp_small(double x) {
    const double y = x / 16.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 24; ++k) {
        term = term * y / k;
        sum += term;
    }
    for (int k = 0; k < 4; ++k) sum *= sum;
    return sum;
}

}  // namespace strong_detail

// Probability of a 0 (units of 1/32768, 1..32767) for each point of the
// logistic domain.
struct StrongSquash {
    uint16_t t[2 * kStrongDomain + 1] = {};
    constexpr StrongSquash() {
        for (int d = -kStrongDomain; d <= kStrongDomain; ++d) {
            const double p = 32768.0 / (1.0 + strong_detail::exp_small(-d / 256.0));
            int v = static_cast<int>(p + 0.5);
            if (v < 1) v = 1;
            if (v > 32767) v = 32767;
            t[d + kStrongDomain] = static_cast<uint16_t>(v);
        }
    }
};
inline constexpr StrongSquash kStrongSquash{};

// The inverse: a probability (units of 1/32768) to the logistic domain.
struct StrongStretch {
    int16_t t[32768] = {};
    constexpr StrongStretch() {
        int next = 0;
        for (int d = -kStrongDomain; d <= kStrongDomain; ++d) {
            const int v = kStrongSquash.t[d + kStrongDomain];
            for (int p = next; p <= v; ++p) t[p] = static_cast<int16_t>(d);
            if (v + 1 > next) next = v + 1;
        }
        for (int p = next; p < 32768; ++p) t[p] = static_cast<int16_t>(kStrongDomain);
    }
};
inline constexpr StrongStretch kStrongStretch{};

inline int strong_stretch(uint32_t p15) { return kStrongStretch.t[p15 & 32767u]; }
inline uint32_t strong_squash(int d) {
    if (d > kStrongDomain) d = kStrongDomain;
    if (d < -kStrongDomain) d = -kStrongDomain;
    return kStrongSquash.t[d + kStrongDomain];
}

// Reciprocals for the counters: 65536 / (n + 1.5).
struct StrongRecip {
    uint16_t t[256] = {};
    constexpr StrongRecip() {
        for (int n = 0; n < 256; ++n) t[n] = static_cast<uint16_t>(131072 / (2 * n + 3));
    }
};
inline constexpr StrongRecip kStrongRecip{};

// Two probabilities of a 0 for one context: one that follows the last few
// decisions (its rate falls to 1/kFastLimit), one that averages over many
// (to 1/kSlowLimit). Both start at even odds and adapt fast at first.
struct DualCounter {
    uint16_t fast = 16384;
    uint16_t slow = 16384;
    uint8_t n = 0;
};

inline constexpr int kFastLimit = 14;
inline constexpr int kSlowLimit = 160;

[[gnu::always_inline]] inline void dual_update(DualCounter& c, int bit) {
    const int target = bit ? 0 : 32768;
    const int nf = c.n < kFastLimit ? c.n : kFastLimit;
    const int ns = c.n < kSlowLimit ? c.n : kSlowLimit;
    int f = c.fast + (((target - c.fast) * kStrongRecip.t[nf]) >> 16);
    int s = c.slow + (((target - c.slow) * kStrongRecip.t[ns]) >> 16);
    f = f < 16 ? 16 : f > 32752 ? 32752 : f;
    s = s < 4 ? 4 : s > 32764 ? 32764 : s;
    c.fast = static_cast<uint16_t>(f);
    c.slow = static_cast<uint16_t>(s);
    if (c.n < 255) ++c.n;
}

// Weights of one mixer set, 1.0 = 65536: all on input 1 at first (the
// strong models put the default models' estimate there), so that a fresh
// mixer codes as that input alone.
template <int N>
struct StrongWeights {
    int32_t w[N];
    StrongWeights() {
        for (int i = 0; i < N; ++i) w[i] = 0;
        w[1] = 65536;
    }
};

template <int N>
struct StrongMix {
    int st[N];
    uint32_t p;  // mixed probability of a 0, units of 1/32768
};

template <int N>
inline uint32_t strong_mix(StrongMix<N>& mix, const StrongWeights<N>& ws) {
    int64_t dot = 0;
    for (int i = 0; i < N; ++i) dot += int64_t(ws.w[i]) * mix.st[i];
    mix.p = strong_squash(static_cast<int>(dot >> 16));
    return mix.p;
}

// Moves the weights against the error; rate in units of 1/65536.
template <int N>
inline void strong_mix_update(const StrongMix<N>& mix, StrongWeights<N>& ws, int bit, int rate) {
    const int err = ((bit == 0) << 15) - static_cast<int>(mix.p);
    for (int i = 0; i < N; ++i) ws.w[i] += static_cast<int32_t>((int64_t(mix.st[i]) * err * rate) >> 16);
}

// A mixer in 16-bit lanes (the strong model's revision 2): inputs in the
// logistic domain (at most kStrongDomain in size) and weights of 1.0 =
// 2^kLaneShift, saturated to 16 bits (about -8 to 8), so that the dot
// product of kLanes lanes fits 32 bits and a compiler makes it a few
// vector steps. Integer steps only: every build computes the same.
inline constexpr int kLanes = 16;
inline constexpr int kLaneShift = 12;

struct LaneWeights {
    alignas(16) int16_t w[kLanes];
    // All on input 1 at first, as StrongWeights.
    LaneWeights() {
        for (int16_t& x : w) x = 0;
        w[1] = int16_t(1 << kLaneShift);
    }
};

// A set that starts by averaging inputs 0 and 1.
struct HalfLaneWeights : LaneWeights {
    HalfLaneWeights() {
        w[0] = w[1] = int16_t(1 << (kLaneShift - 1));
    }
};

struct LaneInputs {
    alignas(16) int16_t st[kLanes] = {};
};

inline uint32_t lane_mix(const LaneInputs& in, const LaneWeights& ws) {
    int32_t dot = 0;
    for (int i = 0; i < kLanes; ++i) dot += int32_t(in.st[i]) * int32_t(ws.w[i]);
    return strong_squash(dot >> kLaneShift);
}

// Moves the weights against the error of p (the mix's estimate); rate in
// units of 1/65536 of a step of 1.0, as strong_mix_update's (at most 7).
// The error times the rate is taken in 16 bits (its low four bits
// dropped), and each lane's step is its product with the input over 2^16,
// rounded half up, added with saturation. lane_mix_update_portable is the
// definition; lane_mix_update takes the same steps in vector registers
// where the machine has them (SSE2: the high half of the product plus the
// low half's top bit, a saturating sum).
inline int16_t lane_error(uint32_t p, int bit, int rate) {
    return static_cast<int16_t>(((((bit == 0) << 15) - static_cast<int32_t>(p)) * rate) >> 4);
}

inline void lane_mix_update_portable(const LaneInputs& in, LaneWeights& ws, uint32_t p, int bit, int rate) {
    const int32_t e = lane_error(p, bit, rate);
    for (int i = 0; i < kLanes; ++i) {
        const int32_t v = int32_t(ws.w[i]) + ((int32_t(in.st[i]) * e + 32768) >> 16);
        ws.w[i] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
}

inline void lane_mix_update(const LaneInputs& in, LaneWeights& ws, uint32_t p, int bit, int rate) {
#if defined(__SSE2__)
    const __m128i e = _mm_set1_epi16(lane_error(p, bit, rate));
    for (int i = 0; i < kLanes; i += 8) {
        const __m128i st = _mm_load_si128(reinterpret_cast<const __m128i*>(in.st + i));
        __m128i* w = reinterpret_cast<__m128i*>(ws.w + i);
        const __m128i step = _mm_add_epi16(_mm_mulhi_epi16(st, e), _mm_srli_epi16(_mm_mullo_epi16(st, e), 15));
        _mm_store_si128(w, _mm_adds_epi16(_mm_load_si128(w), step));
    }
#else
    lane_mix_update_portable(in, ws, p, bit, rate);
#endif
}

}  // namespace brevane
