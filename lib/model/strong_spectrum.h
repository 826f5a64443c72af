#pragma once
// The strong level's spectral model (format version 3, level 9). It codes
// the same decisions in the same order as the second generation's spectral
// model, and keeps that model's state and estimates (SpectrumModel, with its
// warm priors); the zero, magnitude 1, 2 and 3 decisions are coded with the
// default estimate mixed with counters of wider contexts: the channel's own
// line and its neighbours in its previous list, the expected magnitude of
// the neighbourhood, the fine position. The mixed estimate is refined by a
// secondary row of its own.
#include <cstdint>

#include "model/range_coder.h"
#include "model/spectrum_model.h"
#include "model/strong_mixing.h"

namespace brevane {

// Decision kinds the strong model mixes.
inline constexpr int kStrongKinds = 5;  // zero (big part), zero (small part), magnitude 1, 2, 3
inline constexpr int kStrongInputs = 9;
inline constexpr int kStrongLevelBuckets = 12;

struct StrongSpectrumModel {
    // Per channel flag f and position: the magnitude this channel coded
    // there in its last list (0 past that list's end).
    int16_t own_last[2][kSpectrumLines + 2] = {};
    int16_t own_end[2] = {};  // where the last list's non-zero part ended

    DualCounter by_level[2][kStrongKinds * kStrongLevelBuckets * 4 * 4 * 5];
    DualCounter by_place[2][kStrongKinds * 128 * 9];
    DualCounter by_shape[2][kStrongKinds * 4096];
    StrongWeights<kStrongInputs> weights[2][kStrongKinds * 6];
    SseRow<12> final_rows[2][kStrongKinds * kStrongLevelBuckets];
};

// Codes one channel's spectral list as code_spectrum does (the same
// arguments and the same list on the way back), with sm's state and xm's.
void code_strong_spectrum(SpectrumModel& sm, StrongSpectrumModel& xm, RangeCoder& rc, int32_t* values, int count,
                          int first_channel);

}  // namespace brevane
