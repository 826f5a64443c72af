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

// Fills T[0..N-1] by the count-dependent decay rule.
constexpr void rate_table_init(uint16_t* T, uint32_t N, uint32_t decay) {
    T[0] = static_cast<uint16_t>(N - 1);
    uint32_t a = 0;
    for (uint32_t i = 1; i < N; ++i) {
        a = ((a * decay) >> 16) + 16;
        T[i] = static_cast<uint16_t>(524288u / a);
    }
}

// One rate table, computed by the compiler.
template <uint32_t N, uint32_t Decay>
struct RateTableData {
    uint16_t t[N] = {};
    constexpr RateTableData() { rate_table_init(t, N, Decay); }
};

inline constexpr RateTableData<5000, 65471> kRate5000{};
inline constexpr RateTableData<3200, 65408> kRate3200{};
inline constexpr RateTableData<2400, 65373> kRate2400{};
inline constexpr RateTableData<2050, 65349> kRate2050{};
inline constexpr RateTableData<1400, 65274> kRate1400{};
inline constexpr RateTableData<1050, 65209> kRate1050{};
inline constexpr RateTableData<950, 65162> kRate950{};
inline constexpr RateTableData<800, 65100> kRate800{};
inline constexpr RateTableData<600, 64990> kRate600{};
inline constexpr RateTableData<460, 64881> kRate460{};
inline constexpr RateTableData<200, 64080> kRate200a{};
inline constexpr RateTableData<200, 63898> kRate200b{};
inline constexpr RateTableData<128, 63196> kRate128{};
inline constexpr RateTableData<100, 62260> kRate100{};

// The rate tables of the system. They are constants: in code that sees them
// inline, table addresses and sizes fold into the instructions.
struct RateTables {
    RateTable rate5000, rate3200, rate2400, rate2050, rate1400, rate1050, rate950,
        rate800, rate600, rate460, rate200a, rate200b, rate128, rate100;
};
inline constexpr RateTables kRateTables{kRate5000.t, kRate3200.t, kRate2400.t, kRate2050.t, kRate1400.t,
                                        kRate1050.t, kRate950.t,  kRate800.t,  kRate600.t,  kRate460.t,
                                        kRate200a.t, kRate200b.t, kRate128.t,  kRate100.t};
constexpr const RateTables& rate_tables() { return kRateTables; }

inline void model_update(BitModel& m, int bit, RateTable T, uint32_t margin) {
    const uint32_t n = m.n + 1u < T[0] ? m.n + 1u : T[0];
    m.n = static_cast<uint16_t>(n);
    const uint32_t w = T[n];
    const uint32_t d = (w * margin) >> 15;
    const uint32_t q = (bit ? d : w - d) + (((32768u - w) * m.p + 32767u) >> 15);
    // q lies in 1..32767 but for a model driven to an end; clamp only then.
    if (q - 1u < 32767u) {
        m.p = static_cast<uint16_t>(q);
    } else {
        m.p = static_cast<uint16_t>(q == 0 ? 1 : 32767);
    }
}

// Codes one decision with a bit model alone and updates the model.
template <bool kDecoding>
inline void code_with_model_as(RangeCoder& rc, BitModel& m, int& bit, RateTable T, uint32_t margin) {
    code_bit_then_as<kDecoding>(rc, m.p, bit, [&](auto b) { model_update(m, b, T, margin); });
}

inline void code_with_model(RangeCoder& rc, BitModel& m, int& bit, RateTable T, uint32_t margin) {
    code_bit(rc, m.p, bit);
    model_update(m, bit, T, margin);
}

// Secondary estimation row with K points (K = 6..10). Each point holds a
// probability + 8192 and the count of the segment that starts at it (the
// last point's count is never used). A point and its count sit side by side,
// so that one lookup touches a single stretch of six bytes.
struct SsePoint {
    uint16_t point;
    uint16_t count;
};

template <int K>
struct SseRow {
    SsePoint seg[K];
    SseRow() {
        for (int j = 0; j < K; ++j) {
            seg[j].count = 50;
            seg[j].point = static_cast<uint16_t>(8192 + (32768 * j) / (K - 1));
        }
    }
};

// Result of looking up a row, kept between coding the bit and the update.
struct SseProbe {
    uint32_t o;         // clamped estimate 0..32768
    int32_t delta;      // interpolated part: floor(frac * slope / 32768)
    int32_t slope;      // right point minus left point, as read
    SsePoint* seg;      // the segment (its right point is seg[1])
};

// Looks up a row for the input probability p_in; returns the probability
// with which the bit is coded. The estimate is left + frac * (right - left),
// interpolated between the two points of the segment p_in falls in.
template <int K>
inline uint32_t sse_probe(SseRow<K>& row, uint32_t p_in, SseProbe& probe) {
    const uint32_t s = p_in * (K - 1);
    const uint32_t k = s >> 15;
    const int32_t frac = static_cast<int32_t>(s & 32767u);
    SsePoint* seg = &row.seg[k];
    const int32_t L = seg[0].point;
    const int32_t R = seg[1].point;
    const int32_t delta = (frac * (R - L)) >> 15;  // arithmetic shift: floor division
    const int32_t o = L + delta - 8192;
    probe.delta = delta;
    probe.slope = R - L;
    probe.seg = seg;
    // The update works from the estimate clamped to 0..32768; the coder
    // needs a probability strictly inside 0..32768. Nearly every estimate
    // already lies inside both.
    if (static_cast<uint32_t>(o - 1) < 32767u) {
        probe.o = static_cast<uint32_t>(o);
        return static_cast<uint32_t>(o);
    }
    const int32_t low_clamped = o > 0 ? o : 0;
    probe.o = static_cast<uint32_t>(low_clamped < 32768 ? low_clamped : 32768);
    const int32_t above_zero = o > 1 ? o : 1;
    return static_cast<uint32_t>(above_zero < 32767 ? above_zero : 32767);
}

// Moves both points of the segment so that the estimate at the probe's
// position becomes the updated probability; the segment keeps its slope.
inline void sse_update(const SseProbe& probe, int bit, RateTable T) {
    SsePoint* seg = probe.seg;
    const uint32_t c = seg[0].count;
    const uint32_t w = T[c];
    seg[0].count = static_cast<uint16_t>(c + 1 < T[0] ? c + 1 : T[0]);
    const uint32_t u = (probe.o * (32768u - w)) >> 15;
    const int32_t t = static_cast<int32_t>(bit ? u : u + w);
    const int32_t left = t - probe.delta + 8192;
    seg[0].point = static_cast<uint16_t>(left);
    seg[1].point = static_cast<uint16_t>(left + probe.slope);
}

// Codes one decision through a primary model refined by a secondary row,
// then adapts the row and the model. The _as form fixes the direction at
// compile time, for the hot loops that are built once per direction.
template <bool kDecoding, int K, bool kEven = false>
inline void code_with_row_as(RangeCoder& rc, BitModel& m, SseRow<K>& row, int& bit, RateTable model_rate,
                             uint32_t margin, RateTable row_rate) {
    SseProbe probe;
    const uint32_t p = sse_probe(row, m.p, probe);
    if constexpr (kEven && kDecoding) {
        code_bit_as<kDecoding, kEven>(rc, p, bit);
        sse_update(probe, bit, row_rate);
        model_update(m, bit, model_rate, margin);
    } else {
        code_bit_then_as<kDecoding>(rc, p, bit, [&](auto b) {
            sse_update(probe, b, row_rate);
            model_update(m, b, model_rate, margin);
        });
    }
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
