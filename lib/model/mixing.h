#pragma once
// Logistic mixing: several bit models predict the same decision, each from
// its own context; a small set of learned weights combines their predictions
// in the logistic domain. Probabilities here are those of a 0, as for the
// bit models and the coder.
#include <cstdint>

#include "model/bit_model.h"

namespace brevane {

// The logistic function sampled every 128 steps of the logistic domain
// (units of 1/256), as probabilities in units of 1/4096.
inline constexpr int16_t kSquashPoints[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                              310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                              3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

// Logistic domain value d (-2047..2047, units of 1/256) to a probability
// in units of 1/4096, interpolated between the points.
constexpr int squash(int d) {
    if (d > 2047) return 4095;
    if (d < -2047) return 1;
    const int w = d & 127;
    const int i = (d >> 7) + 16;
    return (kSquashPoints[i] * (128 - w) + kSquashPoints[i + 1] * w + 64) >> 7;
}

// The inverse of squash: probability in units of 1/4096 to the logistic
// domain, one entry per probability.
struct StretchTable {
    int16_t t[4096] = {};
    constexpr StretchTable() {
        int pi = 0;
        for (int x = -2047; x <= 2047; ++x) {
            const int v = squash(x);
            for (int j = pi; j <= v; ++j) t[j] = static_cast<int16_t>(x);
            pi = v + 1;
        }
        for (int j = pi; j < 4096; ++j) t[j] = 2047;
    }
};
inline constexpr StretchTable kStretch{};

// squash at every point of -2048..2048, so that a mix needs one lookup.
struct SquashTable {
    int16_t t[4097] = {};
    constexpr SquashTable() {
        for (int d = -2048; d <= 2048; ++d) t[d + 2048] = static_cast<int16_t>(squash(d));
    }
};
inline constexpr SquashTable kSquash{};

// squash(d) for any d: beyond +-2047 the curve is flat.
inline int squash_lookup(int d) {
    d = d < -2048 ? -2048 : d;
    d = d > 2048 ? 2048 : d;
    return kSquash.t[d + 2048];
}

// Stretch of a bit model's probability (units of 1/32768).
inline int stretch_p(uint32_t p15) { return kStretch.t[p15 >> 3]; }

// Weights of one mixer context: N inputs, 1.0 = 65536.
template <int N>
struct MixWeights {
    int32_t w[N];
    MixWeights() {
        for (int i = 0; i < N; ++i) w[i] = 65536 * 3 / (N * 2);
    }
};

// One mixing step, kept from the prediction to the update.
template <int N>
struct MixProbe {
    int st[N];
    int p12;  // mixed probability of a 0, units of 1/4096
    MixWeights<N>* weights;
};

// Mixes the stretched inputs with one weight set; returns the probability of
// a 0 in units of 1/32768 (1..32767).
template <int N>
inline uint32_t mix_predict(MixProbe<N>& probe, MixWeights<N>& weights) {
    int64_t dot = 0;
    for (int i = 0; i < N; ++i) dot += int64_t(weights.w[i]) * probe.st[i];
    int d = static_cast<int>(dot >> 16);
    probe.p12 = squash_lookup(d);
    probe.weights = &weights;
    return static_cast<uint32_t>(probe.p12) * 8u;
}

// Moves the weights against the error of the mixed prediction; rate in
// units of 1/1024 of a step.
template <int N>
inline void mix_update(const MixProbe<N>& probe, int bit, int rate) {
    const int err = ((bit == 0) << 12) - probe.p12;
    MixWeights<N>& mw = *probe.weights;
    for (int i = 0; i < N; ++i) mw.w[i] += (probe.st[i] * err * rate) >> 10;
}

// Codes one decision predicted by N bit models, mixed with one weight set
// (plus a constant input) and refined by a secondary row; then adapts all
// of them. The coded probability leans on the row, three parts to one.
template <bool kDecoding, int N>
inline void code_mixed_as(RangeCoder& rc, BitModel* const (&models)[N], MixWeights<N + 1>& weights, SseRow<9>& row,
                          int& bit, RateTable model_rate) {
    MixProbe<N + 1> mix;
    for (int i = 0; i < N; ++i) mix.st[i] = stretch_p(models[i]->p);
    mix.st[N] = 256;
    const uint32_t pm = mix_predict(mix, weights);
    SseProbe probe;
    const uint32_t p = sse_probe(row, pm, probe);
    code_bit_then_as<kDecoding>(rc, (3 * p + pm) >> 2, bit, [&](auto b) {
        sse_update(probe, b, rate_tables().rate1050);
        mix_update(mix, b, 2);
        for (int i = 0; i < N; ++i) model_update(*models[i], b, model_rate, 32);
    });
}

}  // namespace brevane
