#pragma once
// The section data of the second model generation. The SBN list keeps the
// values the bitstream holds (per section its codebook, then its length
// increments, the escape value continuing), but it is coded as sections:
// each section's codebook, then band by band whether the section goes on.
// Both are predicted from the same channel's sections in its last frame of
// the same window kind and from the channel coded before it in the frame.
// The list's length follows from the sections, so it is not coded.
#include <cstdint>

#include "model/bit_model.h"
#include "model/mixing.h"
#include "model/range_coder.h"

namespace brevane {

constexpr int kSectionSlots = 64;
constexpr int kSectionBandsMax = 64;
constexpr int kSectionGroupsMax = 8;

// The class of a band's largest magnitude: the smallest codebook pair that
// holds it (0 all zero, 1 up to 1, 2 up to 2, 3 up to 4, 4 up to 7, 5 up to
// 12, 6 more: the escape codebook).
constexpr int peak_class(int m) { return m == 0 ? 0 : m <= 2 ? m : m <= 4 ? 3 : m <= 7 ? 4 : m <= 12 ? 5 : 6; }

// What both sides know of a channel stream before its section data: its
// window shape and the peak class of each band of its spectrum, which is
// coded first.
struct SectionShape {
    int groups = 1;
    int max_sfb = 0;
    bool short_windows = false;
    int slot = 0;  // the channel stream's place in its frame
    uint8_t peak[kSectionGroupsMax][kSectionBandsMax] = {};
};

// Sets the shape's band peaks from a spectrum in bitstream order (groups one
// after another, offsets[g][b] the start of band b within group g, which
// ends at offsets[g][num_swb]); lines outside [lo, hi) count as zero.
template <typename Line, typename Offset, int kCols>
void set_band_peaks(SectionShape& s, const Line* spectrum, const Offset (&offsets)[kSectionGroupsMax][kCols], int num_swb,
                    int lo, int hi) {
    int base = 0;
    const int groups = s.groups < kSectionGroupsMax ? s.groups : kSectionGroupsMax;
    const int bands = s.max_sfb < kSectionBandsMax ? s.max_sfb : kSectionBandsMax;
    if (num_swb >= kCols) num_swb = kCols - 1;
    for (int g = 0; g < groups; ++g) {
        for (int b = 0; b < bands && b < num_swb; ++b) {
            int first = base + int(offsets[g][b]), last = base + int(offsets[g][b + 1]);
            if (first < lo) first = lo;
            if (last > hi) last = hi;
            int m = 0;
            for (int i = first; i < last; ++i) {
                const int a = spectrum[i] < 0 ? -int(spectrum[i]) : int(spectrum[i]);
                if (a > m) m = a;
            }
            s.peak[g][b] = uint8_t(peak_class(m));
        }
        base += int(offsets[g][num_swb]);
        if (base > hi) base = hi;
    }
}

// One frame of one channel stream's sections, band by band.
struct SectionPicture {
    uint8_t codebook[kSectionGroupsMax][kSectionBandsMax];
    uint8_t starts[kSectionGroupsMax][kSectionBandsMax];  // a section starts at the band
    int groups = 0;
    int bands = 0;
};

struct SectionModel {
    // Per slot, the last picture of each window kind ([0] long, [1] short),
    // whether there is one, and the window kind of the slot's last list.
    SectionPicture last[kSectionSlots][2];
    bool seen[kSectionSlots][2] = {};
    bool last_was_short[kSectionSlots] = {};

    // Codebook: a 4-bit tree, nodes 1..15.
    BitModel book_by_time[16][17][17];     // [node][codebook there before][section before]
    BitModel book_by_channel[16][17][17];  // [node][other channel's codebook][section before]
    BitModel book_by_band[2][16][kSectionBandsMax];  // [short][node][band]
    BitModel book_by_peak[16][7][17];                // [node][peak class][section before]
    MixWeights<5> book_weights[16][4];
    SseRow<9> book_rows[16][7];
    // Whether a section goes on into the next band.
    BitModel on_by_time[3][4][3][3];     // [codebook class][run][same codebook before][start there before]
    BitModel on_by_channel[3][4][3][3];  // [codebook class][run][same codebook in the other][start there]
    BitModel on_by_band[2][kSectionBandsMax][4];  // [short][band][run]
    BitModel on_by_peak[8][4][5][5];  // [codebook pair][run][peak against the pair][the same a band on]
    MixWeights<5> on_weights[3][4];
    SseRow<9> on_rows[8][5];
};

// Codes one channel stream's SBN list. Encoding: values holds count values
// as the bitstream has them. Decoding: values receives the list (at most
// kListCapacity values). Returns the number of values coded.
int code_section_values(SectionModel& m, const SectionShape& shape, RangeCoder& rc, int32_t* values, int count);

}  // namespace brevane
