// A pair coder for the spectrum, measured against the second generation's
// spectral model on the spectral lists of real files.
//
//   brevane_pair_bench [--runs N] [--train FILE...] --clips FILE...
//
// Each file is parsed and staged by the library (a compression run with the
// stream log on); its QMDCT_0 / QMDCT_1 lists are then coded, in the order
// of the run, (a) by code_spectrum from the shipped priors and (b) by the
// pair coder below from tables trained on the --train files. Both are
// decoded again and compared with the lists. Printed per file: the spectral
// bytes of each, the container of the second generation and what it would
// be with (b) in place of (a), and the best CPU time of N runs each way.
// Instruction counts: run it under valgrind --tool=callgrind and read the
// inclusive counts of encode_a, decode_a, encode_b and decode_b.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/compress.h"
#include "model/bit_model.h"
#include "model/range_coder.h"
#include "model/spectrum_model.h"
#include "stage/model_priors.h"
#include "stage/run_context.h"

namespace {

using namespace brevane;

struct List {
    std::vector<int32_t> v;  // the coded lines (count of them)
    int first = 0;           // 1 for QMDCT_0
};

struct Clip {
    std::string name;
    uint64_t input_bytes = 0;
    uint64_t container_bytes = 0;
    std::vector<List> lists;
    uint64_t lines = 0;
};

bool load_clip(const std::string& path, Clip& clip) {
    auto ctx = std::make_unique<RunContext>();
    ctx->options.verify = false;
    std::vector<StreamEvent> log;
    ctx->stream_log = &log;
    CompressIo io;
    io.input = std::fopen(path.c_str(), "rb");
    if (!io.input) return false;
    io.outputs = {std::tmpfile()};
    io.seekable_output = true;
    CompressSummary sum;
    const Error e = compress_stream(*ctx, path, io, sum);
    std::fclose(io.input);
    std::fclose(io.outputs[0]);
    if (e) return false;
    clip.name = path.substr(path.find_last_of('/') + 1);
    clip.input_bytes = sum.input_bytes;
    clip.container_bytes = sum.container_bytes;
    std::vector<int32_t> pending[2];
    for (const StreamEvent& ev : log) {
        if (ev.stream != QMDCT_0 && ev.stream != QMDCT_1) continue;
        const int k = ev.stream == QMDCT_0 ? 0 : 1;
        if (!ev.flush) {
            pending[k].push_back(ev.value);
            continue;
        }
        List l;
        l.v.swap(pending[k]);
        l.first = k == 0;
        clip.lines += l.v.size();
        clip.lists.push_back(std::move(l));
    }
    return true;
}

std::vector<uint8_t> collect(RangeCoder& rc) {
    finish_encoder(rc);
    std::vector<uint8_t> out;
    for (const auto& c : rc.chunks) out.insert(out.end(), c->data, c->data + c->used);
    return out;
}

bool same_list(const List& l, const int32_t* got) {
    const size_t n = l.v.size();
    for (size_t i = 0; i < n; ++i) {
        const int32_t want = std::clamp(l.v[i], -kMaxSpectralMagnitude, kMaxSpectralMagnitude);
        if (got[i] != want) return false;
    }
    for (size_t i = n; i < size_t(kSpectrumLines); ++i)
        if (got[i] != 0) return false;
    return true;
}

// ---------------------------------------------------------------- (a)

[[gnu::noinline]] std::vector<uint8_t> encode_a(const Clip& clip, const SpectrumModel& start) {
    auto sm = std::make_unique<SpectrumModel>(start);
    RangeCoder rc;
    init_encoder(rc);
    int32_t buf[kSpectrumLines];
    for (const List& l : clip.lists) {
        std::copy(l.v.begin(), l.v.end(), buf);
        code_spectrum(*sm, rc, buf, static_cast<int>(l.v.size()), l.first);
    }
    return collect(rc);
}

[[gnu::noinline]] bool decode_a(const Clip& clip, const SpectrumModel& start, const std::vector<uint8_t>& bytes) {
    auto sm = std::make_unique<SpectrumModel>(start);
    RangeCoder rc;
    init_decoder(rc, bytes.data(), bytes.size());
    int32_t buf[kSpectrumLines];
    bool ok = true;
    for (const List& l : clip.lists) {
        code_spectrum(*sm, rc, buf, kSpectrumLines, l.first);
        ok = ok && same_list(l, buf);
    }
    return ok;
}

// ---------------------------------------------------------------- (b)

// Adaptive 16-outcome step. A table holds the cumulative counts c[0..15]
// (c[0] = 0, c[16] = 2^15 implied) as two vectors of eight 16-bit lanes.
// Several tables (two at different rates for one context, and others from
// other contexts) code each symbol together with their average. An
// update moves every entry a 2^-shift part of the
// way towards its target for the coded symbol s (entries 1..s towards
// i * kFloor, the others towards 2^15 - (16 - i) * kFloor), so every
// outcome keeps at least kFloor of the total.
constexpr int kFloor = 2;
constexpr int kFastShift = 6;
constexpr int kSlowShift = 8;

struct alignas(16) Cdf {
    uint16_t c[16];
    Cdf() {
        for (int i = 0; i < 16; ++i) c[i] = static_cast<uint16_t>(i * 2048);
    }
};

struct CdfTargets {
    alignas(16) int16_t t[16][16];  // [s][i]
    CdfTargets() {
        for (int s = 0; s < 16; ++s)
            for (int i = 0; i < 16; ++i) t[s][i] = static_cast<int16_t>(i <= s ? i * kFloor : 32768 - (16 - i) * kFloor);
    }
};
const CdfTargets kTargets;

template <int kShift>
inline void cdf_move(Cdf& t, const __m128i* target) {
    __m128i* c = reinterpret_cast<__m128i*>(t.c);
    const __m128i c0 = _mm_load_si128(c);
    const __m128i c1 = _mm_load_si128(c + 1);
    // floor(d / 2^k + 1/2): d >> k plus bit k - 1 of d.
    const __m128i h0 = _mm_srai_epi16(_mm_sub_epi16(_mm_load_si128(target), c0), kShift - 1);
    const __m128i h1 = _mm_srai_epi16(_mm_sub_epi16(_mm_load_si128(target + 1), c1), kShift - 1);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i d0 = _mm_add_epi16(_mm_srai_epi16(h0, 1), _mm_and_si128(h0, one));
    const __m128i d1 = _mm_add_epi16(_mm_srai_epi16(h1, 1), _mm_and_si128(h1, one));
    _mm_store_si128(c, _mm_add_epi16(c0, d0));
    _mm_store_si128(c + 1, _mm_add_epi16(c1, d1));
}

// A table pair at the two rates.
struct CdfPair {
    Cdf fast, slow;
};

// Codes symbol s (0..15) with the cumulative counts m0 (entries 0..7) and
// m1 (8..15); decoding sets s.
template <bool kDecoding>
inline void code_with_cdf(RangeCoder& rc, __m128i m0, __m128i m1, int& s) {
    alignas(16) uint16_t c[24];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), m0);
    _mm_store_si128(reinterpret_cast<__m128i*>(c + 8), m1);
    c[16] = 32768;
    const uint32_t r = rc.range >> 15;
    if constexpr (kDecoding) {
        uint32_t t = rc.code / r;
        t = t < 32767 ? t : 32767;
        const __m128i tv = _mm_set1_epi16(static_cast<int16_t>(t));
        const __m128i above = _mm_packs_epi16(_mm_cmpgt_epi16(m0, tv), _mm_cmpgt_epi16(m1, tv));
        s = std::countr_zero(static_cast<uint32_t>(_mm_movemask_epi8(above)) | 0x10000u) - 1;
        const uint32_t lo = r * c[s];
        const uint32_t hi = s == 15 ? rc.range : r * c[s + 1];
        rc.code -= lo;
        rc.range = hi - lo;
        refill_decoder(rc);
    } else {
        const uint32_t lo = r * c[s];
        const uint32_t hi = s == 15 ? rc.range : r * c[s + 1];
        const uint32_t old = rc.low;
        rc.low += lo;
        if (rc.low < old) rc.carry += 1;
        rc.range = hi - lo;
        while (rc.range < 0x01000000u) {
            rc.range <<= 8;
            shift_low(rc);
        }
    }
}

inline __m128i load_half(const Cdf& t, int h) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t.c) + h); }

// Codes symbol s with the average of two tables and updates both.
template <bool kDecoding, int kShiftA = kFastShift, int kShiftB = kSlowShift>
inline void code_symbol16(RangeCoder& rc, Cdf& ta, Cdf& tb, int& s) {
    code_with_cdf<kDecoding>(rc, _mm_avg_epu16(load_half(ta, 0), load_half(tb, 0)),
                             _mm_avg_epu16(load_half(ta, 1), load_half(tb, 1)), s);
    const __m128i* target = reinterpret_cast<const __m128i*>(kTargets.t[s]);
    cdf_move<kShiftA>(ta, target);
    cdf_move<kShiftB>(tb, target);
}

// Four tables: the average of the first two weighs a half, the third and
// the fourth a quarter each.
template <bool kDecoding, int kShiftA, int kShiftB, int kShiftC, int kShiftD>
inline void code_symbol16(RangeCoder& rc, Cdf& ta, Cdf& tb, Cdf& tc, Cdf& td, int& s) {
    __m128i m[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i ab = _mm_avg_epu16(load_half(ta, h), load_half(tb, h));
        const __m128i cd = _mm_avg_epu16(load_half(tc, h), load_half(td, h));
        m[h] = _mm_avg_epu16(ab, cd);
    }
    code_with_cdf<kDecoding>(rc, m[0], m[1], s);
    const __m128i* target = reinterpret_cast<const __m128i*>(kTargets.t[s]);
    cdf_move<kShiftA>(ta, target);
    cdf_move<kShiftB>(tb, target);
    cdf_move<kShiftC>(tc, target);
    cdf_move<kShiftD>(td, target);
}

template <bool kDecoding>
inline void code_symbol16(RangeCoder& rc, CdfPair& p, int& s) {
    code_symbol16<kDecoding>(rc, p.fast, p.slow, s);
}

// A sign (or any even bit) without a model.
template <bool kDecoding>
inline void code_raw_bit(RangeCoder& rc, int& bit) {
    code_bit_as<kDecoding, true>(rc, 16384, bit);
}

// Contexts of a pair of lines j, j + 1 (j even).
constexpr int kCurClasses = 8;    // from 2 |x[j-1]| + |x[j-2]| + (|x[j-3]| + |x[j-4]|) / 2
constexpr int kPrevClasses = 8;   // from the lists before, around j
constexpr int kPosClasses = 9;    // from j (3) and from the pairs left to the end (3)
constexpr int kAtClasses = 2;     // per position pair: the lines to the left zero or not
constexpr int kAtShift = 4;
constexpr int kLevelClasses = 6;  // from the running level of the pair's positions
constexpr int kPairContexts = 2 * kPosClasses * kLevelClasses * kPrevClasses * kCurClasses;
constexpr int kSignHistMask = 15;
constexpr int kEscClasses = 11;
constexpr int kEscContexts = 2 * kEscClasses * 6;  // [level][f][neighbours' class]

struct ClassTables {
    uint8_t cur[32];
    uint8_t prev[64];
    uint8_t pos[512];  // per pair: 3 x position class
    uint8_t level[256];
    ClassTables() {
        for (int l = 0; l < 256; ++l) level[l] = static_cast<uint8_t>((l >= 1) + (l >= 3) + (l >= 6) + (l >= 12) + (l >= 24));
        for (int a = 0; a < 32; ++a) cur[a] = static_cast<uint8_t>(a == 0 ? 0 : a == 1 ? 1 : a == 2 ? 2 : a <= 4 ? 3 : a <= 7 ? 4 : a <= 12 ? 5 : a <= 19 ? 6 : 7);
        for (int b = 0; b < 64; ++b)
            prev[b] = static_cast<uint8_t>(b == 0 ? 0 : b <= 2 ? 1 : b <= 4 ? 2 : b <= 7 ? 3 : b <= 11 ? 4 : b <= 17 ? 5 : b <= 27 ? 6 : 7);
        for (int p = 0; p < 512; ++p) {
            const int j = 2 * p;
            pos[p] = static_cast<uint8_t>(3 * ((j >= 32) + (j >= 128)));
        }
    }
};
const ClassTables kClasses;

struct PairModel {
    CdfPair pair[kPairContexts];
    Cdf pair_at[2][512][kAtClasses];  // per position pair
    Cdf pair_other[2][6][16][3];      // [f][level][last list's pair][second last's]
    CdfPair esc[kEscContexts];
    BitModel pairs_tree[2][1024];  // count of pairs coded, 0..512
    BitModel golomb[2][16];        // the escape's bit length, in unary
    // Magnitudes at each position of the last and the second last list
    // (shared by both channels, as in the second generation), and of the
    // list being coded; four guard lines in front, two behind.
    int16_t mag_store[3][kSpectrumLines + 6] = {};
    int16_t* last1 = mag_store[0] + 4;
    int16_t* last2 = mag_store[1] + 4;
    int16_t* cur = mag_store[2] + 4;
    // Signs likewise: 0 for a zero, 1 positive, 2 negative.
    uint8_t sign_store[3][kSpectrumLines + 4] = {};
    uint8_t* sign1 = sign_store[0] + 2;
    uint8_t* sign2 = sign_store[1] + 2;
    uint8_t* sign_cur = sign_store[2] + 2;
    // Per position: 1 per earlier negative value, newest in bit 0.
    uint16_t psb[kSpectrumLines] = {};
    BitModel sign_bits[2][3][3][2][kSignHistMask + 1];
    // Running level of each position pair: 64 times the magnitudes' sum.
    uint16_t level[512] = {};

    PairModel() = default;
    // The adapted tables of another model, with fresh list state.
    void take_tables(const PairModel& o) {
        std::memcpy(pair, o.pair, sizeof pair);
        std::memcpy(pair_at, o.pair_at, sizeof pair_at);
        std::memcpy(pair_other, o.pair_other, sizeof pair_other);
        std::memcpy(esc, o.esc, sizeof esc);
        std::memcpy(pairs_tree, o.pairs_tree, sizeof pairs_tree);
        std::memcpy(golomb, o.golomb, sizeof golomb);
        std::memcpy(sign_bits, o.sign_bits, sizeof sign_bits);
    }
    PairModel(const PairModel&) = delete;
};

template <bool kDecoding>
int code_pairs_count(RangeCoder& rc, BitModel* tree, int n) {
    const RateTables& rt = rate_tables();
    int v = 0;
    for (int b = 9; b >= 0; --b) {
        const int step = 1 << b;
        int bit;
        if (v + step > 512) {
            bit = 0;
        } else {
            bit = (n >> b) & 1;
            code_with_model_as<kDecoding>(rc, tree[(1024 + v) >> (b + 1)], bit, rt.rate100, 128);
        }
        v += bit << b;
    }
    return v;
}

// Magnitude from 3 on: its bucket as one step (3..8 alone, then buckets
// of 2, 4, 8, ... lines), the offset in the bucket raw; from 149 on the
// bit length of the rest in unary, its bits raw.
constexpr int kBucketBase[16] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 14, 18, 26, 34, 50, 82, 146};
constexpr int kBucketBits[16] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 0};

struct BucketTable {
    uint8_t of[146];
    BucketTable() : of{} {
        for (int e = 0; e < 15; ++e)
            for (int d = kBucketBase[e]; d < kBucketBase[e + 1]; ++d) of[d] = static_cast<uint8_t>(e);
    }
};
const BucketTable kBuckets;

template <bool kDecoding>
inline int code_large(RangeCoder& rc, PairModel& pm, int m, int ectx, int f) {
    const int d = m - 3;
    int e = kDecoding ? 0 : (d < 146 ? kBuckets.of[d] : 15);
    code_symbol16<kDecoding>(rc, pm.esc[ectx], e);
    if (e < 15) {
        int off = 0;
        for (int b = kBucketBits[e] - 1; b >= 0; --b) {
            int bit = ((d - kBucketBase[e]) >> b) & 1;
            code_raw_bit<kDecoding>(rc, bit);
            off |= bit << b;
        }
        return 3 + kBucketBase[e] + off;
    }
    const RateTables& rt = rate_tables();
    const uint32_t rest = kDecoding ? 0 : static_cast<uint32_t>(d - 146);
    const int nbits = kDecoding ? 0 : std::bit_width(rest + 1) - 1;
    int k = 0;
    for (;; ++k) {
        int bit = k < nbits;
        if (k == 15) break;
        code_with_model_as<kDecoding>(rc, pm.golomb[f][k], bit, rt.rate128, 64);
        if (!bit) break;
    }
    uint32_t low = 0;
    for (int b = k - 1; b >= 0; --b) {
        int bit = ((rest + 1) >> b) & 1;
        code_raw_bit<kDecoding>(rc, bit);
        low |= static_cast<uint32_t>(bit) << b;
    }
    const int v = static_cast<int>((1u << k) | low) - 1 + 146 + 3;
    return v < kMaxSpectralMagnitude ? v : kMaxSpectralMagnitude;
}

template <bool kDecoding>
void code_list_b(PairModel& pm, RangeCoder& rc, int32_t* values, int count, int f) {
    int np = 0;
    if constexpr (!kDecoding) {
        int nz = count;
        while (nz > 0 && values[nz - 1] == 0) --nz;
        np = (nz + 1) >> 1;
    }
    np = code_pairs_count<kDecoding>(rc, pm.pairs_tree[f], np);
    int16_t* cur = pm.cur;
    const int16_t* l1 = pm.last1;
    const int16_t* l2 = pm.last2;
    const int ctx_f = f * (kPosClasses * kLevelClasses * kPrevClasses * kCurClasses);
    for (int p = 0; p < np; ++p) {
        const int j = 2 * p;
        const int a = std::min(2 * cur[j - 1] + cur[j - 2] + ((cur[j - 3] + cur[j - 4] + 1) >> 1), 31);
        const int b = std::min(2 * (l1[j] + l1[j + 1]) + l1[j - 1] + l1[j + 2] + l2[j] + l2[j + 1], 63);
        const int lc = kClasses.level[std::min(pm.level[p] >> 3, 255)];
        const int ctx = ctx_f + kCurClasses * (kPrevClasses * (kLevelClasses * (kClasses.pos[p] + (np - 1 - p >= 1) + (np - 1 - p >= 8)) + lc) + kClasses.prev[b]) + kClasses.cur[a];
        int x0 = 0, x1 = 0, m0 = 0, m1 = 0;
        int s = 0;
        if constexpr (!kDecoding) {
            x0 = std::clamp(values[j], -kMaxSpectralMagnitude, kMaxSpectralMagnitude);
            x1 = j + 1 < count ? std::clamp(values[j + 1], -kMaxSpectralMagnitude, kMaxSpectralMagnitude) : 0;
            m0 = x0 < 0 ? -x0 : x0;
            m1 = x1 < 0 ? -x1 : x1;
            s = std::min(m0, 3) + 4 * std::min(m1, 3);
        }
        Cdf& other = pm.pair_other[f][lc][std::min<int>(l1[j], 3) + 4 * std::min<int>(l1[j + 1], 3)][std::min(l2[j] + l2[j + 1], 2)];
        code_symbol16<kDecoding, kFastShift, kSlowShift, kAtShift, 4>(rc, pm.pair[ctx].fast, pm.pair[ctx].slow, pm.pair_at[f][p][std::min(a, kAtClasses - 1)], other, s);
        if (s != 0) {
            if constexpr (kDecoding) {
                m0 = s & 3;
                m1 = s >> 2;
            }
            if ((s & 3) == 3) {
                const int est = 2 * cur[j - 1] + l1[j] + l1[j + 1];
                m0 = code_large<kDecoding>(rc, pm, m0, std::min(static_cast<int>(std::bit_width(unsigned(est))), kEscClasses - 1) + kEscClasses * (f + 2 * lc), f);
            }
            if ((s >> 2) == 3) {
                const int est = 2 * m0 + l1[j + 1] + l1[j + 2];
                m1 = code_large<kDecoding>(rc, pm, m1, std::min(static_cast<int>(std::bit_width(unsigned(est))), kEscClasses - 1) + kEscClasses * (f + 2 * lc), f);
            }
            int n0 = x0 < 0, n1 = x1 < 0;
            const RateTables& rt = rate_tables();
            if (m0) code_with_model_as<kDecoding>(rc, pm.sign_bits[f][pm.sign1[j]][pm.sign2[j]][pm.last1[j] == m0][(pm.psb[j] >> 2) & kSignHistMask], n0, rt.rate200a, 64);
            if (m1) code_with_model_as<kDecoding>(rc, pm.sign_bits[f][pm.sign1[j + 1]][pm.sign2[j + 1]][pm.last1[j + 1] == m1][(pm.psb[j + 1] >> 2) & kSignHistMask], n1, rt.rate200a, 64);
            if constexpr (kDecoding) {
                x0 = n0 ? -m0 : m0;
                x1 = n1 ? -m1 : m1;
            }
        }
        cur[j] = static_cast<int16_t>(m0);
        cur[j + 1] = static_cast<int16_t>(m1);
        const int sum = std::min(m0 + m1, 63);
        pm.level[p] = static_cast<uint16_t>(pm.level[p] + ((sum * 64 - pm.level[p]) >> 3));
        pm.psb[j] = static_cast<uint16_t>((pm.psb[j] << 1) | (x0 < 0));
        pm.psb[j + 1] = static_cast<uint16_t>((pm.psb[j + 1] << 1) | (x1 < 0));
        pm.sign_cur[j] = static_cast<uint8_t>(x0 < 0 ? 2 : x0 > 0);
        pm.sign_cur[j + 1] = static_cast<uint8_t>(x1 < 0 ? 2 : x1 > 0);
        if constexpr (kDecoding) {
            values[j] = x0;
            values[j + 1] = x1;
        }
    }
    const int end = 2 * np;
    // Past the coded end, positions keep the magnitudes of the list before.
    std::memcpy(cur + end, l1 + end, sizeof(int16_t) * static_cast<size_t>(kSpectrumLines - end));
    if constexpr (kDecoding) {
        std::memset(values + end, 0, sizeof(int32_t) * static_cast<size_t>(kSpectrumLines - end));
    }
    // The list just coded becomes the last one.
    std::memcpy(pm.sign_cur + end, pm.sign1 + end, static_cast<size_t>(kSpectrumLines - end));
    uint8_t* old_s2 = pm.sign2;
    pm.sign2 = pm.sign1;
    pm.sign1 = pm.sign_cur;
    pm.sign_cur = old_s2;
    int16_t* old2 = pm.last2;
    pm.last2 = pm.last1;
    pm.last1 = pm.cur;
    pm.cur = old2;
}

// Codes a clip's lists in order with pm, adapting it.
void encode_lists(PairModel& pm, RangeCoder& rc, const Clip& clip) {
    int32_t buf[kSpectrumLines + 2] = {};
    for (const List& l : clip.lists) {
        std::copy(l.v.begin(), l.v.end(), buf);
        std::fill(buf + l.v.size(), buf + kSpectrumLines + 2, 0);
        code_list_b<false>(pm, rc, buf, static_cast<int>(l.v.size()), l.first);
    }
}

[[gnu::noinline]] std::vector<uint8_t> encode_b(const Clip& clip, const PairModel& start) {
    auto pm = std::make_unique<PairModel>();
    pm->take_tables(start);
    RangeCoder rc;
    init_encoder(rc);
    encode_lists(*pm, rc, clip);
    return collect(rc);
}

[[gnu::noinline]] bool decode_b(const Clip& clip, const PairModel& start, const std::vector<uint8_t>& bytes) {
    auto pm = std::make_unique<PairModel>();
    pm->take_tables(start);
    RangeCoder rc;
    init_decoder(rc, bytes.data(), bytes.size());
    int32_t buf[kSpectrumLines + 2];
    bool ok = true;
    for (const List& l : clip.lists) {
        code_list_b<true>(*pm, rc, buf, kSpectrumLines, l.first);
        ok = ok && same_list(l, buf);
    }
    return ok;
}

// Training: the tables adapted over the training files in turn.
void train(PairModel& pm, const Clip& clip) {
    RangeCoder rc;
    init_encoder(rc);
    encode_lists(pm, rc, clip);
}

// The symbol tables of a model as one run of 16-bit entries: summed over
// models, and set to a sum's mean.
template <typename F>
void for_symbol_tables(PairModel& pm, F&& f) {
    f(reinterpret_cast<uint16_t*>(pm.pair), sizeof pm.pair / 2);
    f(reinterpret_cast<uint16_t*>(pm.pair_at), sizeof pm.pair_at / 2);
    f(reinterpret_cast<uint16_t*>(pm.pair_other), sizeof pm.pair_other / 2);
    f(reinterpret_cast<uint16_t*>(pm.esc), sizeof pm.esc / 2);
}

void add_symbol_tables(PairModel& pm, std::vector<uint64_t>& sum) {
    size_t k = 0;
    for_symbol_tables(pm, [&](uint16_t* t, size_t n) {
        if (sum.size() < k + n) sum.resize(k + n);
        for (size_t i = 0; i < n; ++i) sum[k + i] += t[i];
        k += n;
    });
}

void set_symbol_tables(PairModel& pm, const std::vector<uint64_t>& sum, size_t runs) {
    size_t k = 0;
    for_symbol_tables(pm, [&](uint16_t* t, size_t n) {
        for (size_t i = 0; i < n; ++i) t[i] = static_cast<uint16_t>(sum[k + i] / runs);
        k += n;
    });
}

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

template <typename F>
double best_of(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t0 = cpu_seconds();
        f();
        best = std::min(best, cpu_seconds() - t0);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> train_files, clip_files;
    std::vector<std::string>* into = &clip_files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--train") {
            into = &train_files;
        } else if (a == "--clips") {
            into = &clip_files;
        } else {
            into->push_back(a);
        }
    }

    // (a) starts from the shipped priors, as a compression run does.
    auto prior_ctx = std::make_unique<RunContext>(kModelsLater);
    RunOptions options;
    options.generation = 2;
    start_encoding(*prior_ctx, options, nullptr);
    const SpectrumModel& start_a = run_model(*prior_ctx, prior_ctx->models.spectrum_model);

    // (b) starts from tables trained on other files: a first pass over
    // them in turn, then each file again from where the pass ended, and
    // the mean of the symbol tables those runs end with (bit models from
    // the last run).
    std::vector<Clip> training(train_files.size());
    for (size_t i = 0; i < train_files.size(); ++i) {
        if (!load_clip(train_files[i], training[i])) {
            std::fprintf(stderr, "pair_bench: %s: cannot be read\n", train_files[i].c_str());
            return 1;
        }
    }
    auto start_b = std::make_unique<PairModel>();
    for (const Clip& c : training) train(*start_b, c);
    if (!training.empty()) {
        auto first_pass = std::make_unique<PairModel>();
        first_pass->take_tables(*start_b);
        std::vector<uint64_t> sum;
        for (const Clip& c : training) {
            auto run = std::make_unique<PairModel>();
            run->take_tables(*first_pass);
            train(*run, c);
            add_symbol_tables(*run, sum);
            start_b->take_tables(*run);
        }
        set_symbol_tables(*start_b, sum, training.size());
    }

    std::printf("| clip | lines | (a) bytes | (b) bytes | (b)/(a) | gen. 2 %% | with (b) %% | enc. ns/line a / b | dec. ns/line a / b |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    uint64_t tin = 0, tout = 0, tout_b = 0, ta = 0, tb = 0, tlines = 0;
    double te[2] = {}, td[2] = {};
    bool all_ok = true;
    for (const std::string& path : clip_files) {
        Clip clip;
        if (!load_clip(path, clip)) {
            std::fprintf(stderr, "pair_bench: %s: cannot be read\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> ba, bb;
        const double ea = best_of(runs, [&] { ba = encode_a(clip, start_a); });
        const double eb = best_of(runs, [&] { bb = encode_b(clip, *start_b); });
        bool ok_a = true, ok_b = true;
        const double da = best_of(runs, [&] { ok_a = decode_a(clip, start_a, ba); });
        const double db = best_of(runs, [&] { ok_b = decode_b(clip, *start_b, bb); });
        if (!ok_a || !ok_b) {
            std::fprintf(stderr, "pair_bench: %s: decoded lists differ (%s)\n", clip.name.c_str(), ok_a ? "b" : "a");
            all_ok = false;
        }
        const uint64_t with_b = clip.container_bytes - ba.size() + bb.size();
        const double lines = static_cast<double>(clip.lines);
        std::printf("| %s | %llu | %zu | %zu | %.4f | %.3f | %.3f | %.1f / %.1f | %.1f / %.1f |\n", clip.name.c_str(),
                    static_cast<unsigned long long>(clip.lines), ba.size(), bb.size(),
                    static_cast<double>(bb.size()) / static_cast<double>(ba.size()),
                    100.0 * static_cast<double>(clip.container_bytes) / static_cast<double>(clip.input_bytes),
                    100.0 * static_cast<double>(with_b) / static_cast<double>(clip.input_bytes), 1e9 * ea / lines,
                    1e9 * eb / lines, 1e9 * da / lines, 1e9 * db / lines);
        tin += clip.input_bytes;
        tout += clip.container_bytes;
        tout_b += with_b;
        ta += ba.size();
        tb += bb.size();
        tlines += clip.lines;
        te[0] += ea;
        te[1] += eb;
        td[0] += da;
        td[1] += db;
    }
    const double lines = static_cast<double>(tlines);
    std::printf("| all | %llu | %llu | %llu | %.4f | %.3f | %.3f | %.1f / %.1f | %.1f / %.1f |\n",
                static_cast<unsigned long long>(tlines), static_cast<unsigned long long>(ta),
                static_cast<unsigned long long>(tb), static_cast<double>(tb) / static_cast<double>(ta),
                100.0 * static_cast<double>(tout) / static_cast<double>(tin),
                100.0 * static_cast<double>(tout_b) / static_cast<double>(tin), 1e9 * te[0] / lines,
                1e9 * te[1] / lines, 1e9 * td[0] / lines, 1e9 * td[1] / lines);
    return all_ok ? 0 : 1;
}
