#pragma once
#include <cstdint>

#include "model/range_coder.h"

namespace brevane {

// Adaptive bit model: p is the probability of a 0 in units of 1/32768,
// n the adaptation count (index into the model set's rate table).
struct BitModel {
    uint16_t p = 16384;
    uint16_t n = 1;
};

// Rate table: element 0 holds the largest count (N - 1), element i the
// weight for count i in units of 1/32768.
using RateTable = const uint16_t*;

// The rate tables of the system, built once per process (they are constant).
struct RateTables {
    RateTable rate5000, rate3200, rate2400, rate2050, rate1400, rate1050, rate950,
        rate800, rate600, rate460, rate200a, rate200b, rate128, rate100;
};
const RateTables& rate_tables();

// Fills T[0..N-1] by the count-dependent decay rule.
void rate_table_init(uint16_t* T, uint32_t N, uint32_t decay);

inline void model_update(BitModel& m, int bit, RateTable T, uint32_t margin) {
    const uint32_t n = m.n + 1u < T[0] ? m.n + 1u : T[0];
    m.n = static_cast<uint16_t>(n);
    const uint32_t w = T[n];
    const uint32_t d = (w * margin) >> 15;
    int32_t q = static_cast<int32_t>((bit ? d : w - d) + (((32768u - w) * m.p + 32767u) >> 15));
    if (q < 1) q = 1;
    if (q > 32767) q = 32767;
    m.p = static_cast<uint16_t>(q);
}

// Codes one decision with a bit model alone and updates the model.
template <bool kDecoding>
inline void code_with_model_as(RangeCoder& rc, BitModel& m, int& bit, RateTable T, uint32_t margin) {
    code_bit_as<kDecoding>(rc, m.p, bit);
    model_update(m, bit, T, margin);
}

inline void code_with_model(RangeCoder& rc, BitModel& m, int& bit, RateTable T, uint32_t margin) {
    code_bit(rc, m.p, bit);
    model_update(m, bit, T, margin);
}

// Secondary estimation row with K points (K = 6..10): K segment counts, then
// K points each holding a probability + 8192.
template <int K>
struct SseRow {
    uint16_t count[K];
    uint16_t point[K];
    SseRow() {
        for (int j = 0; j < K; ++j) {
            count[j] = 50;
            point[j] = static_cast<uint16_t>(8192 + (32768 * j) / (K - 1));
        }
    }
};

// Result of looking up a row, kept between coding the bit and the update.
struct SseProbe {
    uint32_t o;         // clamped estimate 0..32768
    uint32_t frac;      // interpolation fraction 0..32767
    uint16_t* left;     // left point of the segment
    uint16_t* right;    // right point of the segment
    uint16_t* count;    // count of the segment
};

// Looks up a row for the input probability p_in; returns the probability
// with which the bit is coded.
template <int K>
inline uint32_t sse_probe(SseRow<K>& row, uint32_t p_in, SseProbe& probe) {
    const uint32_t s = p_in * (K - 1);
    const uint32_t k = s >> 15;
    const uint32_t frac = s & 32767u;
    const uint32_t L = row.point[k];
    const uint32_t R = row.point[k + 1];
    const uint32_t v = frac * R + (32768u - frac) * L;
    const int32_t o = static_cast<int32_t>(v >> 15) - 8192;
    probe.frac = frac;
    probe.left = &row.point[k];
    probe.right = &row.point[k + 1];
    probe.count = &row.count[k];
    if (o <= 0) {
        probe.o = 0;
        return 1;
    }
    if (o >= 32768) {
        probe.o = 32768;
        return 32767;
    }
    probe.o = static_cast<uint32_t>(o);
    return static_cast<uint32_t>(o);
}

inline void sse_update(const SseProbe& probe, int bit, RateTable T) {
    const uint32_t c = *probe.count;
    const uint32_t w = T[c];
    *probe.count = static_cast<uint16_t>(c + 1 < T[0] ? c + 1 : T[0]);
    const uint32_t u = (probe.o * (32768u - w)) >> 15;
    const int32_t t = static_cast<int32_t>(bit ? u : u + w);
    const int32_t L = *probe.left;
    const int32_t R = *probe.right;
    const int32_t e = (static_cast<int32_t>(probe.frac) * (L - R) + 32767) >> 15;  // floor division
    *probe.left = static_cast<uint16_t>(t + e + 8192);
    *probe.right = static_cast<uint16_t>(t + (R - L) + e + 8192);
}

// Codes one decision through a primary model refined by a secondary row,
// then adapts the row and the model. The _as form fixes the direction at
// compile time, for the hot loops that are built once per direction.
template <bool kDecoding, int K>
inline void code_with_row_as(RangeCoder& rc, BitModel& m, SseRow<K>& row, int& bit, RateTable model_rate,
                             uint32_t margin, RateTable row_rate) {
    SseProbe probe;
    const uint32_t p = sse_probe(row, m.p, probe);
    code_bit_as<kDecoding>(rc, p, bit);
    sse_update(probe, bit, row_rate);
    model_update(m, bit, model_rate, margin);
}

template <int K>
inline void code_with_row(RangeCoder& rc, BitModel& m, SseRow<K>& row, int& bit, RateTable model_rate,
                          uint32_t margin, RateTable row_rate) {
    SseProbe probe;
    const uint32_t p = sse_probe(row, m.p, probe);
    code_bit(rc, p, bit);
    sse_update(probe, bit, row_rate);
    model_update(m, bit, model_rate, margin);
}

}  // namespace brevane
