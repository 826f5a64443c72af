#pragma once
// The strong level's spectral model (format version 3, level 9). It codes
// the same decisions in the same order as the second generation's spectral
// model, and keeps that model's state and estimates (SpectrumModel, with its
// warm priors); the zero decisions and the magnitude decisions 1 to 8 are
// coded with the default estimate mixed with counters of wider contexts:
// the channel's own line and its neighbours in its previous list (and the
// line two lists back), the expected magnitude of the neighbourhood, the
// fine position. Two weight sets mix; a secondary row refines the result.
// The range, escape and sign decisions are coded as the default level does.
#include <cstdint>

#include "model/range_coder.h"
#include "model/spectrum_model.h"
#include "model/strong_mixing.h"

namespace brevane {

// Decision kinds the strong model mixes.
// zero (big part), zero (small part), magnitude 1, 2, 3, the unary steps 4..8
inline constexpr int kStrongKinds = 10;
inline constexpr int kStrongInputs = 11;
inline constexpr int kStrongLevelBuckets = 12;

struct StrongSpectrumModel {
    // Per channel flag f and position: the magnitude this channel coded
    // there in its last list (0 past that list's end).
    int16_t own_last[2][kSpectrumLines + 2] = {};
    int16_t own_last2[2][kSpectrumLines + 2] = {};  // in the list before
    int16_t own_end[2] = {};  // where the last list's non-zero part ended

    DualCounter by_level[2][kStrongKinds * kStrongLevelBuckets * 4 * 4 * 5];
    DualCounter by_place[2][kStrongKinds * 128 * 9];
    DualCounter by_shape[2][kStrongKinds * 4096];
    DualCounter by_history[2][kStrongKinds * 1024];
    // Two mixers, their weight sets chosen by different contexts.
    StrongWeights<kStrongInputs> weights[2][kStrongKinds * 6];
    StrongWeights<kStrongInputs> weights_by_level[2][kStrongKinds * kStrongLevelBuckets];
    SseRow<12> final_rows[2][kStrongKinds * kStrongLevelBuckets];
};

// Codes one channel's spectral list as code_spectrum does (the same
// arguments and the same list on the way back), with sm's state and xm's.
void code_strong_spectrum(SpectrumModel& sm, StrongSpectrumModel& xm, RangeCoder& rc, int32_t* values, int count,
                          int first_channel);

}  // namespace brevane
