#pragma once
// The scalefactors of the second model generation, coded as values: each
// scalefactor, intensity position and noise energy is coded as its
// difference index (0..120, difference + 60), the first noise energy of a
// channel as its nine bits. Several predictions of each difference (the
// same band in the channel's previous frame, the channel coded before it in
// the frame, the differences before it in the list, the band itself) are
// mixed. The list's length follows from the band map, which both sides
// know from the section data, so it is not coded.
#include <cstdint>

#include "model/bit_model.h"
#include "model/mixing.h"
#include "model/range_coder.h"

namespace brevane {

// Channel streams of one frame that keep a history of their own; the
// channels of a frame past this share the last one.
constexpr int kScalefactorSlots = 64;
constexpr int kScalefactorBandsMax = 64;
constexpr int kScalefactorGroupsMax = 8;

// What a band holds, from its section codebook.
enum ScalefactorKind : uint8_t {
    kSfNone = 0,       // codebook 0: nothing coded
    kSfScale = 1,      // codebooks 1..11: a scalefactor
    kSfIntensity = 2,  // codebooks 14, 15: an intensity position
    kSfNoise = 3,      // codebook 13: a noise energy
};

constexpr ScalefactorKind scalefactor_kind(int codebook) {
    return codebook == 0 ? kSfNone : codebook == 13 ? kSfNoise : codebook >= 14 ? kSfIntensity : kSfScale;
}

// The band map of one channel stream, as both sides know it before its
// scalefactors are coded.
struct ScalefactorBands {
    int groups = 1;
    int max_sfb = 0;
    bool short_windows = false;
    int global_gain = 0;
    int slot = 0;  // the channel stream's place in its frame
    uint8_t kind[kScalefactorGroupsMax][kScalefactorBandsMax] = {};
    uint8_t codebook[kScalefactorGroupsMax][kScalefactorBandsMax] = {};
    // The strong level: the level of each band's quantised spectrum, which
    // is coded before the scalefactors there (band_level; kNoBandLevel for
    // a band of zeros).
    int16_t level[kScalefactorGroupsMax][kScalefactorBandsMax] = {};
};

constexpr int16_t kNoBandLevel = -32768;

// log2 of a count in eighths (the integer part and the three bits after
// the leading one); kNoBandLevel for 0. Integer steps only, the same
// everywhere.
inline int16_t band_level(uint64_t sum_of_squares) {
    if (sum_of_squares == 0) return kNoBandLevel;  // (a band of zeros)
    const int top = 63 - __builtin_clzll(sum_of_squares);
    const int frac = top >= 3 ? int((sum_of_squares >> (top - 3)) & 7) : int((sum_of_squares << (3 - top)) & 7);
    return int16_t(8 * top + frac);
}

// Sets the band levels from a spectrum in bitstream order (as the section
// shape's band peaks: groups one after another, offsets[g][b] the start of
// band b within group g); lines outside [lo, hi) count as zero.
template <typename Line, typename Offset, int kCols>
void set_band_levels(ScalefactorBands& s, const Line* spectrum, const Offset (&offsets)[kScalefactorGroupsMax][kCols],
                     int num_swb, int lo, int hi) {
    int base = 0;
    if (num_swb >= kCols) num_swb = kCols - 1;
    for (int g = 0; g < s.groups; ++g) {
        for (int b = 0; b < s.max_sfb && b < num_swb; ++b) {
            int first = base + int(offsets[g][b]), last = base + int(offsets[g][b + 1]);
            if (first < lo) first = lo;
            if (last > hi) last = hi;
            uint64_t sum = 0;
            for (int i = first; i < last; ++i) sum += uint64_t(int64_t(spectrum[i]) * int64_t(spectrum[i]));
            // Per line: the level of the sum less that of the band's width
            // (the whole band's, whatever part of it the run carries).
            const int width = int(offsets[g][b + 1]) - int(offsets[g][b]);
            s.level[g][b] = sum == 0 || width <= 0 ? kNoBandLevel
                                                   : int16_t(band_level(sum) - band_level(uint64_t(width)));
        }
        base += int(offsets[g][num_swb]);
        if (base > hi) base = hi;
    }
}

// Fills the band map from a section codebook table (either side's type);
// the slot is the stage's to set, as it counts the lists of a frame.
template <typename Codebook, int kBands>
void set_scalefactor_bands(ScalefactorBands& b, const Codebook (&cb)[kScalefactorGroupsMax][kBands], int groups,
                           int max_sfb, bool short_windows, int global_gain) {
    b.groups = groups < kScalefactorGroupsMax ? groups : kScalefactorGroupsMax;
    b.max_sfb = max_sfb < kScalefactorBandsMax ? max_sfb : kScalefactorBandsMax;
    b.short_windows = short_windows;
    b.global_gain = global_gain;
    for (int g = 0; g < b.groups; ++g)
        for (int s = 0; s < b.max_sfb; ++s) {
            b.codebook[g][s] = uint8_t(cb[g][s]);
            b.kind[g][s] = scalefactor_kind(int(cb[g][s]));
        }
}

// The number of values a channel stream's scalefactor list holds.
int scalefactor_list_length(const ScalefactorBands& b);

// Decision nodes of one difference: zero, sign, then the magnitude in unary.
constexpr int kSfNodes = 16;
constexpr int kSfInputs = 6;

struct ScalefactorModel {
    // Per slot: the values of its last frame of each window kind (long:
    // [0][band]; short: [group][band]), the kind they had, and the frame
    // number they come from.
    int16_t last_long[kScalefactorSlots][kScalefactorBandsMax] = {};
    uint8_t last_long_kind[kScalefactorSlots][kScalefactorBandsMax] = {};
    uint8_t last_long_cb[kScalefactorSlots][kScalefactorBandsMax] = {};
    int16_t last_short[kScalefactorSlots][kScalefactorGroupsMax][kScalefactorBandsMax] = {};
    uint8_t last_short_kind[kScalefactorSlots][kScalefactorGroupsMax][kScalefactorBandsMax] = {};
    int last_short_groups[kScalefactorSlots] = {};
    // Whether the slot's last list was of short windows (the slot before
    // this one in a frame was coded in the same frame).
    bool last_was_short[kScalefactorSlots] = {};
    bool seen[kScalefactorSlots] = {};

    BitModel by_time[3][kSfNodes][9][16];     // [kind][node][t - r][codebook]
    BitModel by_channel[3][kSfNodes][9][9];   // [kind][node][c - r][t - r]
    BitModel by_list[3][kSfNodes][5][5][5];   // [kind][node][previous][one before][band class]
    BitModel by_band[2][kSfNodes][kScalefactorBandsMax][3];  // [short][node][band][predictions known]
    BitModel by_codebook[kSfNodes][16][16][3];  // [node][codebook][codebook before][t(b) - t(b - 1)]
    MixWeights<kSfInputs> weights[3][kSfNodes][3];
    SseRow<9> rows[3][kSfNodes][2][9];
    BitModel escape_bits[64];
    BitModel first_noise_bits[512];
};

// The strong and middle levels' additions, beside the second generation's
// model (which they read and adapt as the default level does): three more
// inputs predicting each difference from the band levels (the value e the
// band's last value t would have at this level, the value f the channel
// coded before would, the step h from the band before's level; r the
// running value), weight sets of their own and a second secondary row.
// Fresh in every segment; the weights start from the second generation's
// (its priors), the new inputs' at zero.
constexpr int kSfStrongInputs = kSfInputs + 3;
struct StrongScalefactorModel {
    BitModel by_level[3][kSfNodes][17][9];          // [kind][node][e - r, fine][e - t]
    BitModel by_channel_level[3][kSfNodes][17][9];  // [kind][node][f - r, fine][f - c]
    BitModel by_band_step[3][kSfNodes][17][9];      // [kind][node][h, fine][t - r]
    MixWeights<kSfStrongInputs> weights[3][kSfNodes][3][2];  // [kind][node][predictions known][e known]
    SseRow<9> rows[3][kSfNodes][9][9];                       // [kind][node][e - r][f - r]
    int16_t last_long_level[kScalefactorSlots][kScalefactorBandsMax] = {};
    bool weights_set = false;
};

// Codes the scalefactor list of one channel stream. Encoding: values holds
// count values (difference indexes, the first noise energy as 0..511).
// Decoding: values receives scalefactor_list_length(b) values. Returns the
// number of values coded.
int code_scalefactor_list(ScalefactorModel& m, const ScalefactorBands& b, RangeCoder& rc, int32_t* values,
                          int count);
// The same at the strong level.
int code_strong_scalefactor_list(ScalefactorModel& m, StrongScalefactorModel& strong, const ScalefactorBands& b,
                                 RangeCoder& rc, int32_t* values, int count);

}  // namespace brevane
