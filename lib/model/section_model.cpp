#include "model/section_model.h"

namespace brevane {

namespace {

// Sections of one group at most, as the parser takes them.
constexpr int kMaxSectionsPerGroup = 120;
// Room a decoded list keeps for one more section (its codebook and the
// increments of the longest section).
constexpr int kListRoom = 1024 - 16;
constexpr int kNone = 16;

inline int codebook_class(int cb) { return cb == 0 ? 0 : cb < 12 ? 1 : 2; }
// The pair a codebook belongs to, in the units of peak_class (7: noise and
// intensity, 12 and above).
inline int codebook_pair(int cb) { return cb <= 10 ? (cb + 1) >> 1 : cb == 11 ? 6 : 7; }
// A band's peak class against a section's codebook pair: 0..4 (3: the pair
// is the smallest that holds the band; 4: it does not hold it).
inline int peak_against(int peak, int pair) {
    if (pair == 7) return peak == 0 ? 0 : 4;
    const int d = peak - pair;
    return (d < -3 ? -3 : d > 1 ? 1 : d) + 3;
}
inline int run_class(int r) { return r < 3 ? r : 3; }

// A picture a section is predicted from: a group of it, where it has one.
struct PictureGroup {
    const SectionPicture* picture = nullptr;
    int group = 0;
    int codebook(int band) const {
        return picture && band < picture->bands ? picture->codebook[group][band] : kNone;
    }
    // 0 or 1 for a known band (equal codebook / a section starts there), 2 otherwise.
    int same(int band, int cb) const {
        return picture && band < picture->bands ? picture->codebook[group][band] == cb : 2;
    }
    int starts(int band) const { return picture && band < picture->bands ? picture->starts[group][band] : 2; }
};

template <bool kDecoding>
int code_codebook(RangeCoder& rc, SectionModel& m, bool shrt, int band, int peak, int before, const PictureGroup& t,
                  const PictureGroup& c, int cb) {
    const int tcb = t.codebook(band);
    const int ccb = c.codebook(band);
    const int known = (tcb != kNone) + 2 * (ccb != kNone);
    int node = 1;
    for (int b = 3; b >= 0; --b) {
        int bit = (cb >> b) & 1;
        BitModel* const models[4] = {&m.book_by_time[node][tcb][before], &m.book_by_channel[node][ccb][before],
                                     &m.book_by_band[shrt][node][band], &m.book_by_peak[node][peak][before]};
        code_mixed_as<kDecoding>(rc, models, m.book_weights[node][known], m.book_rows[node][peak], bit,
                                 rate_tables().rate460);
        node = 2 * node + bit;
    }
    return node - 16;
}

template <bool kDecoding>
int code_values_as(SectionModel& m, const SectionShape& shape, RangeCoder& rc, int32_t* values, int count) {
    const int slot = shape.slot < kSectionSlots ? shape.slot : kSectionSlots - 1;
    const bool shrt = shape.short_windows;
    const int groups = shape.groups < kSectionGroupsMax ? shape.groups : kSectionGroupsMax;
    const int max_sfb = shape.max_sfb < kSectionBandsMax ? shape.max_sfb : kSectionBandsMax;
    const int esc = shrt ? 7 : 31;
    const bool time_known = m.seen[slot][shrt];
    const bool channel_known = slot > 0 && m.seen[slot - 1][shrt] && m.last_was_short[slot - 1] == shrt;

    SectionPicture cur;
    cur.groups = groups;
    cur.bands = max_sfb;
    int n = 0;  // values taken (encoding) or given (decoding)
    for (int g = 0; g < groups; ++g) {
        // Short windows: the group before in this frame, or the last group
        // of the last short frame.
        PictureGroup t, c;
        if (shrt && g > 0) {
            t = {&cur, g - 1};
        } else if (time_known && m.last[slot][shrt].groups > 0) {
            const SectionPicture& p = m.last[slot][shrt];
            t = {&p, shrt || g >= p.groups ? p.groups - 1 : g};
        }
        if (channel_known) {
            const SectionPicture& p = m.last[slot - 1][shrt];
            if (g < p.groups) c = {&p, g};
        }
        int band = 0, before = kNone, sections = 0;
        while (band < max_sfb) {
            if (sections == kMaxSectionsPerGroup) return n;
            int cb = 0, len = 0;
            if constexpr (!kDecoding) {
                if (n >= count) return n;
                cb = values[n++] & 15;
                int inc;
                do {
                    if (n >= count) return n;
                    inc = values[n++] & esc;
                    len += inc;
                } while (inc == esc);
                if (len > max_sfb - band) len = max_sfb - band;
            } else if (n > kListRoom) {
                return n;
            }
            cb = code_codebook<kDecoding>(rc, m, shrt, band, shape.peak[g][band], before, t, c, cb);
            // Band by band: does the section take it?
            const int cls = codebook_class(cb);
            const int pair = codebook_pair(cb);
            const int known = (t.picture != nullptr) + 2 * (c.picture != nullptr);
            int b = band;
            for (; b < max_sfb; ++b) {
                const int run = run_class(b - band);
                const int same_t = t.same(b, cb), same_c = c.same(b, cb);
                int on = b < band + len;
                const int here = peak_against(shape.peak[g][b], pair);
                const int next = b + 1 < max_sfb ? peak_against(shape.peak[g][b + 1], pair) : 0;
                BitModel* const models[4] = {&m.on_by_time[cls][run][same_t][t.starts(b)],
                                             &m.on_by_channel[cls][run][same_c][c.starts(b)],
                                             &m.on_by_band[shrt][b][run], &m.on_by_peak[pair][run][here][next]};
                code_mixed_as<kDecoding>(rc, models, m.on_weights[cls][known], m.on_rows[pair][here], on,
                                         rate_tables().rate460);
                if (!on) break;
            }
            len = b - band;
            if constexpr (kDecoding) {
                values[n++] = cb;
                int rest = len;
                while (rest >= esc) {
                    values[n++] = esc;
                    rest -= esc;
                }
                values[n++] = rest;
            }
            cur.starts[g][band] = 1;
            for (int k = band; k < band + len; ++k) {
                cur.codebook[g][k] = uint8_t(cb);
                if (k > band) cur.starts[g][k] = 0;
            }
            band += len;
            before = cb;
            ++sections;
        }
    }
    m.last[slot][shrt] = cur;
    m.seen[slot][shrt] = true;
    m.last_was_short[slot] = shrt;
    return n;
}

}  // namespace

int code_section_values(SectionModel& m, const SectionShape& shape, RangeCoder& rc, int32_t* values, int count) {
    return rc.decoding ? code_values_as<true>(m, shape, rc, values, count)
                       : code_values_as<false>(m, shape, rc, values, count);
}

}  // namespace brevane
