#pragma once
// The strong level's spectral model (format version 3, level 9). It codes
// the same decisions in the same order as the second generation's spectral
// model, and keeps that model's state and estimates (SpectrumModel, with its
// warm priors); the zero decisions and the magnitude decisions 1 to 8 are
// coded with the default estimate mixed with counters of wider contexts:
// the channel's own line and its neighbours in its previous list (and the
// line two lists back), the expected magnitude of the neighbourhood, the
// fine position. Two weight sets mix; a secondary row refines the result.
// The range and escape decisions are coded as the default level does.
// Revision 0 (format version 3) codes the signs as the default level does
// too and starts every segment with neutral counters and weights; revision
// 1 (version 4) mixes the sign decisions with a counter of the signs around
// the line and starts counters and weights from trained priors
// (lib/model/priors/strong.bin).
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
inline constexpr int kStrongSignInputs = 4;

// Revisions of the strong model: as version 3 wrote it, and with warm starts.
inline constexpr uint8_t kStrongCold = 0;
inline constexpr uint8_t kStrongWarm = 1;

struct StrongSpectrumModel {
    uint8_t revision = kStrongCold;
    // Per channel flag f and position: the magnitude this channel coded
    // there in its last list (0 past that list's end).
    int16_t own_last[2][kSpectrumLines + 2] = {};
    int16_t own_last2[2][kSpectrumLines + 2] = {};  // in the list before
    int16_t own_end[2] = {};  // where the last list's non-zero part ended

    DualCounter by_level[2][kStrongKinds * kStrongLevelBuckets * 4 * 4 * 5];
    DualCounter by_place[2][kStrongKinds * 128 * 9];
    DualCounter by_shape[2][kStrongKinds * 4096];
    DualCounter by_history[2][kStrongKinds * 1024];
    // Revision 1 on: 1 where the channel's last list had a negative value.
    uint8_t own_neg[2][kSpectrumLines + 2] = {};
    // Revision 1 on, the sign decisions: counters of the signs around the
    // line (this list's two before, the last list's three around it, the
    // channel's own last), per magnitude class (1, more); a weight set per
    // the last list's and the channel's own sign there.
    DualCounter sign_counters[2][2][2187];
    StrongWeights<kStrongSignInputs> sign_weights[2][2][9];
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
