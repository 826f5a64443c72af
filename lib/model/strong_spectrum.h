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
// (lib/model/priors/strong.bin). Revision 2 (version 5) also reads what
// both sides know of the list before it (StrongListShape: mid/side bands,
// short windows, the global gain's step), follows how loud the list runs
// against the channel's last one, and in a frame of more than two channels
// keeps each channel's own last list; its two weight sets mix in 16-bit
// lanes and a third set mixes their estimates; it starts from its own
// trained priors (lib/model/priors/strong2.bin).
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

// Revisions of the strong model: as version 3 wrote it, with warm starts
// (version 4), and with the list's shape (version 5).
inline constexpr uint8_t kStrongCold = 0;
inline constexpr uint8_t kStrongWarm = 1;
inline constexpr uint8_t kStrongShaped = 2;

// Revision 2: channels of a frame with a history row of their own (later
// ones share the last), and the buckets of the list's running loudness
// against the channel's last list.
inline constexpr int kStrongSlots = 8;
inline constexpr int kStrongRatioBuckets = 7;

// What both sides know of a channel's list before its spectrum (revision
// 2): its window shape, its global gain and, per line of the list, whether
// the line's band is coded as mid and side.
struct StrongListShape {
    bool short_windows = false;
    int gain = 0;
    uint8_t mid_side[kSpectrumLines + 2] = {};
};

// Sets the shape of a list that starts at line lo. The spectrum is in
// bitstream order: groups one after another, offsets[g][b] the start of
// band b within group g, which ends at offsets[g][num_swb].
template <typename Flag, int kBands, typename Offset, int kCols>
void set_strong_list_shape(StrongListShape& s, int window_sequence, int global_gain, int ms_mask_present,
                           const Flag (&ms_used)[8][kBands], const Offset (&offsets)[8][kCols], int groups,
                           int max_sfb, int num_swb, int lo) {
    s.short_windows = window_sequence == 2;
    s.gain = global_gain;
    for (uint8_t& f : s.mid_side) f = 0;
    if (ms_mask_present != 1 && ms_mask_present != 2) return;
    if (num_swb >= kCols) num_swb = kCols - 1;
    if (max_sfb > num_swb) max_sfb = num_swb;
    if (max_sfb > kBands) max_sfb = kBands;
    if (groups > 8) groups = 8;
    int base = 0;
    for (int g = 0; g < groups; ++g) {
        for (int b = 0; b < max_sfb; ++b) {
            const uint8_t flag = ms_mask_present == 2 || ms_used[g][b] ? 1 : 0;
            const int first = base + int(offsets[g][b]) - lo, last = base + int(offsets[g][b + 1]) - lo;
            for (int i = first < 0 ? 0 : first; i < last && i < kSpectrumLines; ++i) s.mid_side[i] = flag;
        }
        base += int(offsets[g][num_swb]);
    }
}

struct StrongSpectrumModel {
    uint8_t revision = kStrongCold;
    // Per channel flag f and position: the magnitude this channel coded
    // there in its last list (0 past that list's end). Revision 2 keeps the
    // rows 2 + slot by the channel's place in its frame as well, once a
    // frame of more than two channels has been met (multichannel).
    int16_t own_last[2 + kStrongSlots][kSpectrumLines + 2] = {};
    int16_t own_last2[2][kSpectrumLines + 2] = {};  // in the list before
    int16_t own_end[2 + kStrongSlots] = {};  // where the last list's non-zero part ended
    bool multichannel = false;
    // Revision 2: the global gain of each slot's last list.
    int last_gain[kStrongSlots] = {};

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
    // Revision 2 in place of by_level, weights and weights_by_level: the
    // level counters also by the running loudness bucket (instead of the
    // position's band), mid/side and short windows; the first weight sets
    // also by mid/side and short windows, the second also by the global
    // gain's step.
    DualCounter by_level_shaped[2][kStrongKinds * kStrongLevelBuckets * 4 * 4 * kStrongRatioBuckets * 4];
    LaneWeights weights_shaped[2][kStrongKinds * 6 * 4];
    LaneWeights weights_by_gain[2][kStrongKinds * kStrongLevelBuckets * 5];
    // Revision 2: the two sets' estimates are mixed again (instead of
    // averaged), by a set per loudness bucket.
    HalfLaneWeights final_weights[2][kStrongKinds * kStrongRatioBuckets];
};

// Codes one channel's spectral list as code_spectrum does (the same
// arguments and the same list on the way back), with sm's state and xm's.
// Revision 2 also takes the channel's place in its frame and the list's
// shape (set by both sides before the list).
void code_strong_spectrum(SpectrumModel& sm, StrongSpectrumModel& xm, RangeCoder& rc, int32_t* values, int count,
                          int first_channel, int slot, const StrongListShape& shape);

}  // namespace brevane
