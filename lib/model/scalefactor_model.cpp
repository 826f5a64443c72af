#include "model/scalefactor_model.h"

#include "model/tree_coding.h"

namespace brevane {

int scalefactor_list_length(const ScalefactorBands& b) {
    int n = 0;
    for (int g = 0; g < b.groups; ++g)
        for (int s = 0; s < b.max_sfb; ++s) n += b.kind[g][s] != kSfNone;
    return n;
}

namespace {

constexpr int kUnknown = 0x7FFF;

// A prediction of a difference as a context: 0 when there is none, else
// the prediction clamped to -3..4, as 1..8.
inline int prediction_class(int x) {
    if (x == kUnknown) return 0;
    return (x < -3 ? -3 : x > 4 ? 4 : x) + 4;
}

// A prediction as a finer context: 0 when there is none, else clamped to
// -7..8, as 1..16.
inline int fine_class(int x) {
    if (x == kUnknown) return 0;
    return (x < -7 ? -7 : x > 8 ? 8 : x) + 8;
}

// A change of band level (eighths of a doubling of the squares) in
// scalefactor steps: a quarter each, rounded half away from zero.
inline int level_steps(int delta) { return delta >= 0 ? (delta + 2) / 4 : -((2 - delta) / 4); }

// An earlier difference as a context, clamped to -2..2, as 0..4.
inline int difference_class(int d) { return (d < -2 ? -2 : d > 2 ? 2 : d) + 2; }

inline int band_class(int sfb) { return sfb == 0 ? 0 : sfb < 4 ? 1 : sfb < 12 ? 2 : sfb < 24 ? 3 : 4; }

// The models that predict one value's decisions.
struct ValueContext {
    BitModel (*by_time)[9][16];
    int tb, book, book_before, shape;
    BitModel (*by_channel)[9][9];
    int cb;
    BitModel (*by_codebook)[16][16][3];
    BitModel (*by_list)[5][5][5];
    int pb, ppb, bc;
    BitModel (*by_band)[kScalefactorBandsMax][3];
    int sfb, tk;
    MixWeights<kSfInputs> (*weights)[3];
    int wk;
    SseRow<9> (*rows)[2][9];
    // The strong level only.
    BitModel (*by_level)[17][9];
    int efc;
    BitModel (*by_channel_level)[17][9];
    int ffc;
    BitModel (*by_band_step)[17][9];
    int hfc;
    int ec, edc, fc, fdc;
    MixWeights<kSfStrongInputs> (*strong_weights)[3][2];
    int lk;
    SseRow<9> (*level_rows)[9][9];
};

template <bool kDecoding, bool kStrong>
inline void code_node(RangeCoder& rc, const ValueContext& c, int node, int& bit) {
    SseRow<9>& row = c.cb ? c.rows[node][1][c.cb] : c.rows[node][0][c.tb];
    if constexpr (kStrong) {
        BitModel* const models[kSfStrongInputs - 1] = {&c.by_time[node][c.tb][c.book], &c.by_channel[node][c.cb][c.tb],
                                             &c.by_list[node][c.pb][c.ppb][c.bc], &c.by_band[node][c.sfb][c.tk],
                                             &c.by_codebook[node][c.book][c.book_before][c.shape],
                                             &c.by_level[node][c.efc][c.edc],
                                             &c.by_channel_level[node][c.ffc][c.fdc],
                                             &c.by_band_step[node][c.hfc][c.tb]};
        // Mixed as the default level mixes, refined by its row and by a
        // second one chosen by the level predictions.
        constexpr int N = kSfStrongInputs - 1;
        MixProbe<N + 1> mix;
        for (int i = 0; i < N; ++i) mix.st[i] = stretch_p(models[i]->p);
        mix.st[N] = 256;
        const uint32_t pm = mix_predict(mix, c.strong_weights[node][c.wk][c.lk]);
        SseProbe probe, level_probe;
        const uint32_t p = sse_probe(row, pm, probe);
        const uint32_t q = sse_probe(c.level_rows[node][c.ec][c.fc], pm, level_probe);
        code_bit_then_as<kDecoding>(rc, (3 * (p + q) + 2 * pm) >> 3, bit, [&](auto b) {
            sse_update(probe, b, rate_tables().rate1050);
            sse_update(level_probe, b, rate_tables().rate1050);
            mix_update(mix, b, 2);
            for (int i = 0; i < N; ++i) model_update(*models[i], b, rate_tables().rate460, 32);
        });
    } else {
        BitModel* const models[kSfInputs - 1] = {&c.by_time[node][c.tb][c.book], &c.by_channel[node][c.cb][c.tb],
                                                 &c.by_list[node][c.pb][c.ppb][c.bc], &c.by_band[node][c.sfb][c.tk],
                                                 &c.by_codebook[node][c.book][c.book_before][c.shape]};
        code_mixed_as<kDecoding>(rc, models, c.weights[node][c.wk], row, bit, rate_tables().rate460);
    }
}

// One difference d (-60..60): zero, sign, magnitude in unary, escape.
template <bool kDecoding, bool kStrong>
int code_difference(RangeCoder& rc, ScalefactorModel& m, const ValueContext& c, int d) {
    int zero = d == 0;
    code_node<kDecoding, kStrong>(rc, c, 0, zero);
    if (zero) return 0;
    int negative = d < 0;
    code_node<kDecoding, kStrong>(rc, c, 1, negative);
    const int magnitude = negative ? -d : d;
    int k = 0;
    for (; k < kSfNodes - 2; ++k) {
        int stop = magnitude - 1 == k;
        code_node<kDecoding, kStrong>(rc, c, 2 + k, stop);
        if (stop) break;
    }
    int mag = k + 1;
    if (k == kSfNodes - 2) {
        const uint32_t rest = code_tree(rc, m.escape_bits, 6, uint32_t(magnitude - (kSfNodes - 1)), rate_tables().rate128, 64);
        mag = int(rest) + kSfNodes - 1;
    }
    return negative ? -mag : mag;
}

// The strong level's weights start as the second generation's have come to
// be, the new inputs' at zero.
void set_strong_weights(const ScalefactorModel& m, StrongScalefactorModel& s) {
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < kSfNodes; ++n)
            for (int w = 0; w < 3; ++w) {
                for (MixWeights<kSfStrongInputs>& to : s.weights[k][n][w]) {
                    const MixWeights<kSfInputs>& from = m.weights[k][n][w];
                    for (int i = 0; i < kSfStrongInputs - 1; ++i) to.w[i] = i < kSfInputs - 1 ? from.w[i] : 0;
                    to.w[kSfStrongInputs - 1] = from.w[kSfInputs - 1];
                }
            }
    s.weights_set = true;
}

template <bool kDecoding, bool kStrong>
int code_list_as(ScalefactorModel& m, StrongScalefactorModel* strong, const ScalefactorBands& b, RangeCoder& rc,
                 int32_t* values, int count) {
    if constexpr (kStrong) {
        if (!strong->weights_set) set_strong_weights(m, *strong);
    }
    const int slot = b.slot < kScalefactorSlots ? b.slot : kScalefactorSlots - 1;
    const bool shrt = b.short_windows;
    const bool channel_known = slot > 0 && m.seen[slot - 1] && m.last_was_short[slot - 1] == shrt;
    const bool time_known = m.seen[slot];
    const int gg = b.global_gain;
    int running[4] = {0, gg, 0, gg - 90};
    bool first_noise = true;
    int prev = 0, before = 0;  // the last two differences of the list

    // This list's values, by group and band, and their kinds.
    int16_t cur[kScalefactorGroupsMax][kScalefactorBandsMax];
    uint8_t cur_kind[kScalefactorGroupsMax][kScalefactorBandsMax];

    int n = 0;
    for (int g = 0; g < b.groups; ++g) {
        for (int sfb = 0; sfb < b.max_sfb; ++sfb) {
            const int kind = b.kind[g][sfb];
            cur_kind[g][sfb] = uint8_t(kind);
            if (kind == kSfNone) continue;
            if (!kDecoding && n >= count) return n;
            if (kind == kSfNoise && first_noise) {
                first_noise = false;
                const uint32_t e = code_tree(rc, m.first_noise_bits, 9, kDecoding ? 0u : uint32_t(values[n]) & 511u,
                                             rate_tables().rate128, 64);
                values[n++] = int32_t(e);
                running[kSfNoise] += int(e) - 256;
                cur[g][sfb] = int16_t(running[kSfNoise]);
                continue;
            }
            const int r = running[kind];
            // The same band of the channel's last list of this window kind
            // (short windows: the group before, or the last group of the
            // last short list).
            int t = kUnknown, t_before = kUnknown;
            int book_before = 0;
            if (!shrt) {
                book_before = m.last_long_cb[slot][sfb];
                if (time_known && m.last_long_kind[slot][sfb] == kind) {
                    t = m.last_long[slot][sfb];
                    if (sfb > 0 && m.last_long_kind[slot][sfb - 1] == kind) t_before = m.last_long[slot][sfb - 1];
                }
            } else if (g > 0) {
                book_before = b.codebook[g - 1][sfb];
                if (cur_kind[g - 1][sfb] == kind) {
                    t = cur[g - 1][sfb];
                    if (sfb > 0 && cur_kind[g - 1][sfb - 1] == kind) t_before = cur[g - 1][sfb - 1];
                }
            } else if (time_known && m.last_short_groups[slot] > 0) {
                const int lg = m.last_short_groups[slot] - 1;
                if (m.last_short_kind[slot][lg][sfb] == kind) {
                    t = m.last_short[slot][lg][sfb];
                    if (sfb > 0 && m.last_short_kind[slot][lg][sfb - 1] == kind) t_before = m.last_short[slot][lg][sfb - 1];
                }
            }
            int c = kUnknown;
            if (channel_known) {
                if (!shrt) {
                    if (m.last_long_kind[slot - 1][sfb] == kind) c = m.last_long[slot - 1][sfb];
                } else if (g < m.last_short_groups[slot - 1] && m.last_short_kind[slot - 1][g][sfb] == kind) {
                    c = m.last_short[slot - 1][g][sfb];
                }
            }
            const int k3 = kind - 1;
            ValueContext ctx;
            ctx.by_time = m.by_time[k3];
            ctx.tb = prediction_class(t == kUnknown ? kUnknown : t - r);
            ctx.book = b.codebook[g][sfb] & 15;
            ctx.book_before = book_before & 15;
            {
                const int shape = t == kUnknown || t_before == kUnknown ? 0 : t - t_before;
                ctx.shape = shape < 0 ? 0 : shape == 0 ? 1 : 2;
            }
            ctx.by_codebook = m.by_codebook;
            ctx.by_channel = m.by_channel[k3];
            ctx.cb = prediction_class(c == kUnknown ? kUnknown : c - r);
            ctx.by_list = m.by_list[k3];
            ctx.pb = difference_class(prev);
            ctx.ppb = difference_class(before);
            ctx.bc = band_class(sfb);
            ctx.by_band = m.by_band[shrt];
            ctx.sfb = sfb;
            ctx.tk = (t != kUnknown) + (c != kUnknown);
            ctx.weights = m.weights[k3];
            ctx.wk = ctx.tk;
            ctx.rows = m.rows[k3];
            if constexpr (kStrong) {
                // The band's scalefactor if its energy stayed what it was
                // when the same band was last coded: a band's energy goes
                // with 2^(sf / 2) times its quantised values to the power
                // 8/3, which would make each eighth of a doubling of their
                // squares a third of a step; a quarter measured best (the
                // encoders move their step with the level).
                const int lv = b.level[g][sfb];
                const int lt = !shrt ? strong->last_long_level[slot][sfb] : g > 0 ? b.level[g - 1][sfb] : kNoBandLevel;
                int e = kUnknown;
                if (t != kUnknown && lv != kNoBandLevel && lt != kNoBandLevel) {
                    e = t + level_steps(lt - lv);
                }
                ctx.by_level = strong->by_level[k3];
                ctx.ec = prediction_class(e == kUnknown ? kUnknown : e - r);
                ctx.efc = fine_class(e == kUnknown ? kUnknown : e - r);
                ctx.edc = prediction_class(e == kUnknown ? kUnknown : e - t);
                // The same from the channel coded before it in the frame.
                const int lc = shrt || c == kUnknown ? kNoBandLevel : strong->last_long_level[slot - 1][sfb];
                int f = kUnknown;
                if (lv != kNoBandLevel && lc != kNoBandLevel) {
                    f = c + level_steps(lc - lv);
                }
                ctx.by_channel_level = strong->by_channel_level[k3];
                ctx.fc = prediction_class(f == kUnknown ? kUnknown : f - r);
                ctx.ffc = fine_class(f == kUnknown ? kUnknown : f - r);
                ctx.fdc = prediction_class(f == kUnknown ? kUnknown : f - c);
                // The band before in this list: the difference the step
                // from its level to this band's level would make.
                const int lb = sfb > 0 && cur_kind[g][sfb - 1] == kind ? b.level[g][sfb - 1] : kNoBandLevel;
                const int h = lb != kNoBandLevel && lv != kNoBandLevel ? level_steps(lb - lv) : kUnknown;
                ctx.by_band_step = strong->by_band_step[k3];
                ctx.hfc = fine_class(h);
                ctx.strong_weights = strong->weights[k3];
                ctx.lk = e != kUnknown;
                ctx.level_rows = strong->rows[k3];
            }
            const int d = code_difference<kDecoding, kStrong>(rc, m, ctx, kDecoding ? 0 : int(values[n]) - 60);
            values[n++] = d + 60;
            running[kind] = r + d;
            cur[g][sfb] = int16_t(r + d);
            before = prev;
            prev = d;
        }
    }

    // The list becomes the slot's history.
    if constexpr (kStrong) {
        if (!shrt)
            for (int sfb = 0; sfb < b.max_sfb; ++sfb)
                if (cur_kind[0][sfb] != kSfNone) strong->last_long_level[slot][sfb] = b.level[0][sfb];
    }
    if (!shrt) {
        for (int sfb = 0; sfb < b.max_sfb; ++sfb) {
            m.last_long_kind[slot][sfb] = cur_kind[0][sfb];
            m.last_long_cb[slot][sfb] = b.codebook[0][sfb];
            if (cur_kind[0][sfb] != kSfNone) m.last_long[slot][sfb] = cur[0][sfb];
        }
        for (int sfb = b.max_sfb; sfb < kScalefactorBandsMax; ++sfb) m.last_long_kind[slot][sfb] = kSfNone;
    } else {
        for (int g = 0; g < b.groups; ++g) {
            for (int sfb = 0; sfb < b.max_sfb; ++sfb) {
                m.last_short_kind[slot][g][sfb] = cur_kind[g][sfb];
                if (cur_kind[g][sfb] != kSfNone) m.last_short[slot][g][sfb] = cur[g][sfb];
            }
            for (int sfb = b.max_sfb; sfb < kScalefactorBandsMax; ++sfb) m.last_short_kind[slot][g][sfb] = kSfNone;
        }
        m.last_short_groups[slot] = b.groups;
    }
    m.seen[slot] = true;
    m.last_was_short[slot] = shrt;
    return n;
}

}  // namespace

int code_scalefactor_list(ScalefactorModel& m, const ScalefactorBands& b, RangeCoder& rc, int32_t* values,
                          int count) {
    return rc.decoding ? code_list_as<true, false>(m, nullptr, b, rc, values, count)
                       : code_list_as<false, false>(m, nullptr, b, rc, values, count);
}

int code_strong_scalefactor_list(ScalefactorModel& m, StrongScalefactorModel& strong, const ScalefactorBands& b,
                                 RangeCoder& rc, int32_t* values, int count) {
    return rc.decoding ? code_list_as<true, true>(m, &strong, b, rc, values, count)
                       : code_list_as<false, true>(m, &strong, b, rc, values, count);
}

}  // namespace brevane
