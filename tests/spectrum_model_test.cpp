#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stage/element_stream.h"
#include "stage/run_context.h"
#include "model/range_coder.h"
#include "model/spectrum_model.h"
#include "tests/synthetic_spectra.h"

using namespace brevane;
using brevane::test::SpectrumList;

namespace {

// One list as a channel hands it over: the values and the first-channel flag
// (1: QMDCT_0, 0: QMDCT_1).
struct ListItem {
    SpectrumList values;
    int first_channel = 1;
};

std::vector<uint8_t> coded_bytes(const RangeCoder& rc) {
    std::vector<uint8_t> out;
    for (const auto& c : rc.chunks) out.insert(out.end(), c->data, c->data + c->used);
    return out;
}

// Encodes the items in order on one run (one coder per spectral stream, as the
// driver binds them), then decodes them on a second run in the same order and
// checks every list. Returns the coded size of both streams in bytes.
size_t round_trip(const std::vector<ListItem>& items, RunContext* enc_out = nullptr,
                  RunContext* dec_out = nullptr) {
    auto enc = std::make_unique<RunContext>();
    RangeCoder enc_rc[2];  // [0]: QMDCT_0, [1]: QMDCT_1
    init_encoder(enc_rc[0]);
    init_encoder(enc_rc[1]);
    int32_t buf[kSpectrumLines];
    for (const ListItem& it : items) {
        const int count = static_cast<int>(it.values.size());
        for (int k = 0; k < kSpectrumLines; ++k) buf[k] = k < count ? it.values[k] : 4321;  // stale tail
        code_spectrum(*enc->models.spectrum_model, enc_rc[1 - it.first_channel], buf, count, it.first_channel);
        for (int k = 0; k < count; ++k) EXPECT_EQ(buf[k], it.values[k]) << "encoder changed value " << k;
    }
    finish_encoder(enc_rc[0]);
    finish_encoder(enc_rc[1]);
    const std::vector<uint8_t> bytes[2] = {coded_bytes(enc_rc[0]), coded_bytes(enc_rc[1])};

    auto dec = std::make_unique<RunContext>();
    RangeCoder dec_rc[2];
    init_decoder(dec_rc[0], bytes[0].data(), bytes[0].size());
    init_decoder(dec_rc[1], bytes[1].data(), bytes[1].size());
    for (size_t i = 0; i < items.size(); ++i) {
        const ListItem& it = items[i];
        for (int32_t& x : buf) x = -777;
        code_spectrum(*dec->models.spectrum_model, dec_rc[1 - it.first_channel], buf, 256, it.first_channel);
        for (int k = 0; k < kSpectrumLines; ++k) {
            const int32_t want = k < static_cast<int>(it.values.size()) ? it.values[k] : 0;
            if (buf[k] != want) {
                ADD_FAILURE() << "list " << i << " position " << k << ": decoded " << buf[k] << ", coded " << want;
                return 0;
            }
        }
    }
    EXPECT_EQ(dec_rc[0].reads_past_end, 0u);
    EXPECT_EQ(dec_rc[1].reads_past_end, 0u);
    // Both sides end in the same model state.
    EXPECT_EQ(std::memcmp(enc->models.spectrum_model.get(), dec->models.spectrum_model.get(), sizeof(SpectrumModel)), 0);
    if (enc_out) *enc_out->models.spectrum_model = *enc->models.spectrum_model;
    if (dec_out) *dec_out->models.spectrum_model = *dec->models.spectrum_model;
    return bytes[0].size() + bytes[1].size();
}

SpectrumList with_values(int count, std::initializer_list<std::pair<int, int>> at) {
    SpectrumList v(count, 0);
    for (auto [k, x] : at) v[k] = x;
    return v;
}

// Lists that exercise every coding path, then the same mixed with random
// sparse lists of full and cut-off lengths.
std::vector<SpectrumList> mixed_lists(uint32_t seed, int n) {
    std::vector<SpectrumList> lists = {
        SpectrumList(1024, 0),
        with_values(1024, {{700, 1}}),
        with_values(1024, {{700, -1}}),
        with_values(1024, {{0, 9}, {5, -511}, {100, 512}, {101, -8191}, {1023, 8206}}),
        with_values(1024, {{0, -8206}, {1, 8206}, {2, -9}, {1022, 1}, {1023, -1}}),
        with_values(1024, {{1023, 2}}),
        with_values(1024, {{1023, -1}}),
        with_values(1, {{0, -3}}),
        SpectrumList(0),
        SpectrumList(300, 0),
    };
    std::mt19937 rng(seed);
    for (int i = 0; i < n; ++i) {
        const int r = static_cast<int>(rng() % 10);
        int count = 1024;
        if (r == 0) count = 1 + static_cast<int>(rng() % 1023);  // cut-off band
        if (r == 1) {
            lists.push_back(SpectrumList(count, 0));
            continue;
        }
        const double density = r < 4 ? 0.02 : r < 7 ? 0.2 : 0.7;
        lists.push_back(test::random_sparse_list(rng, count, density));
    }
    return lists;
}

}  // namespace

TEST(SpectrumModel, RoundTripMonoAndChannelPairSequences) {
    const std::vector<SpectrumList> lists = mixed_lists(11, 300);
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels == 1 ? "mono" : "channel pair");
        std::vector<ListItem> items;
        for (size_t i = 0; i < lists.size(); ++i)
            items.push_back({lists[i], channels == 1 ? 1 : static_cast<int>(1 - (i & 1))});
        EXPECT_GT(round_trip(items), 0u);
    }
}

TEST(SpectrumModel, RoundTripEveryMagnitudeAtEveryLineBand) {
    // Each magnitude on its own, as the last coded value (so at j = nb - 1)
    // and followed by more values, in both streams.
    std::vector<ListItem> items;
    const int magnitudes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 33, 65, 255, 256, 511, 512, 513, 1023, 1024,
                              4095, 4096, 8191, 8192, 8205, 8206};
    const int lines[] = {0, 1, 2, 15, 16, 60, 61, 64, 65, 127, 128, 200, 201, 511, 1022, 1023};
    int f = 1;
    for (int m : magnitudes)
        for (int line : lines) {
            items.push_back({with_values(1024, {{line, m}}), f});
            items.push_back({with_values(1024, {{line, -m}, {1023, 1}}), 1 - f});
            f = 1 - f;
        }
    round_trip(items);
}

TEST(SpectrumModel, RoundTripAacLikeSpectra) {
    test::AacLikeSpectra src(5);
    std::vector<ListItem> items;
    for (int frame = 0; frame < 200; ++frame) {
        items.push_back({src.frame(1.0), 1});
        items.push_back({src.frame(0.5), 0});
    }
    round_trip(items);
}

TEST(SpectrumModel, FlushStreamHandsSpectralListsToTheModel) {
    // The compression side pushes values and flushes streams 8 and 9; the
    // decoding side asks code_spectrum for the lists on the streams' coders.
    std::mt19937 rng(3);
    std::vector<ListItem> items;
    for (int i = 0; i < 40; ++i) items.push_back({test::random_sparse_list(rng, 1024, 0.3), 1 - (i & 1)});

    auto enc = std::make_unique<RunContext>();
    init_encoder(enc->streams[QMDCT_0].coder);
    init_encoder(enc->streams[QMDCT_1].coder);
    for (const ListItem& it : items) {
        const int stream = it.first_channel ? QMDCT_0 : QMDCT_1;
        for (int32_t x : it.values) push_value(*enc, stream, x);
        flush_stream(*enc, stream);
        EXPECT_EQ(enc->streams[stream].count, 0);
    }
    std::vector<uint8_t> bytes[2];
    for (int s = 0; s < 2; ++s) {
        finish_encoder(enc->streams[QMDCT_0 + s].coder);
        bytes[s] = coded_bytes(enc->streams[QMDCT_0 + s].coder);
    }
    auto dec = std::make_unique<RunContext>();
    for (int s = 0; s < 2; ++s) init_decoder(dec->streams[QMDCT_0 + s].coder, bytes[s].data(), bytes[s].size());
    for (size_t i = 0; i < items.size(); ++i) {
        ElementStream& st = dec->streams[items[i].first_channel ? QMDCT_0 : QMDCT_1];
        code_spectrum(*dec->models.spectrum_model, st.coder, st.values, 1024, items[i].first_channel);
        ASSERT_EQ(SpectrumList(st.values, st.values + 1024), items[i].values) << "list " << i;
    }
}

namespace {

// Number of decisions each model set has coded, read from the adaptation
// counts of its bit models (every coded decision adds one to its model's n;
// forced bits and the raw escape bits touch no model).
template <size_t N>
int uses(const BitModel (&models)[N]) {
    int n = 0;
    for (const BitModel& m : models) n += m.n - 1;
    return n;
}
template <typename T, size_t N>
int uses(const T (&arr)[N]) {
    int n = 0;
    for (const auto& inner : arr) n += uses(inner);
    return n;
}

struct DecisionCounts {
    int range_big = 0, range_nz = 0, zero_big = 0, zero_small = 0, one = 0, two = 0, three = 0, unary = 0,
        huge = 0, escape = 0, sign_one = 0, sign_more = 0;
    bool operator==(const DecisionCounts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const DecisionCounts& c) {
    return os << "{range " << c.range_big << "/" << c.range_nz << ", zero " << c.zero_big << "/" << c.zero_small
              << ", one " << c.one << ", two " << c.two << ", three " << c.three << ", unary " << c.unary
              << ", huge " << c.huge << ", escape " << c.escape << ", sign " << c.sign_one << "/" << c.sign_more
              << "}";
}

DecisionCounts counts_of(const SpectrumModel& sm) {
    DecisionCounts c;
    c.range_big = uses(sm.range_big_tree);
    c.range_nz = uses(sm.range_nz_tree);
    c.zero_big = uses(sm.zero_big_bits);
    c.zero_small = uses(sm.zero_small_bits);
    c.one = uses(sm.one_bits);
    c.two = uses(sm.two_bits);
    c.three = uses(sm.three_bits);
    c.unary = uses(sm.unary_bits);
    c.huge = uses(sm.huge_bits);
    c.escape = uses(sm.escape_bits);
    c.sign_one = uses(sm.sign_one_bits);
    c.sign_more = uses(sm.sign_more_bits);
    return c;
}

struct WalkCase {
    std::string name;
    SpectrumList list;
    DecisionCounts expected;
    int unary_models_touched = -1;  // distinct unary models used (-1: not checked)
};

}  // namespace

TEST(SpectrumModel, DecisionWalkOfSingleLists) {
    // Each list is coded first on a fresh model; the adaptation counts show
    // exactly which decisions were coded.
    const std::vector<WalkCase> cases = {
        // nb = nz = 0: the two range trees (all 11 bits of each) and nothing else.
        {"all zero", SpectrumList(1024, 0), {11, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // nb = 0, nz = 701: 700 small-part zero decisions, then only a sign.
        {"lone +1 at 700", with_values(1024, {{700, 1}}), {11, 11, 0, 700, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"lone -1 at 700", with_values(1024, {{700, -1}}), {11, 11, 0, 700, 0, 0, 0, 0, 0, 0, 1, 0}},
        // nb = 3, nz = 4. j = 0: zero, magnitude 1, sign; j = 1: zero; j = 2 = nb - 1:
        // no zero and no magnitude-1 decision, magnitude 2 (0) and 3 (1), sign;
        // j = 3 = nz - 1 >= nb: magnitude 1 is known, only a sign.
        {"skips at nb - 1 and nz - 1", with_values(1024, {{0, 1}, {2, -3}, {3, 1}}),
         {11, 11, 2, 0, 1, 1, 1, 0, 0, 0, 2, 1}},
        // nb = nz = 1: the nz tree forces its bit 0 (a 0 could not reach nb).
        // The value 9 at j = 0 = nb - 1: magnitudes 2, 3, all five unary decisions,
        // escape flag 0, escape tree with bits 3 and 0 forced (7 coded).
        {"magnitude 9", with_values(1024, {{0, 9}}), {11, 10, 0, 0, 0, 1, 1, 5, 1, 7, 0, 1}, 5},
        // 511: every escape tree bit coded.
        {"magnitude 511", with_values(1024, {{0, -511}}), {11, 10, 0, 0, 0, 1, 1, 5, 1, 9, 0, 1}, 5},
        // 512 and 8191: escape flag 1, then only raw bits.
        {"magnitude 512", with_values(1024, {{0, 512}}), {11, 10, 0, 0, 0, 1, 1, 5, 1, 0, 0, 1}, 5},
        {"magnitude 8191", with_values(1024, {{0, 8191}}), {11, 10, 0, 0, 0, 1, 1, 5, 1, 0, 0, 1}, 5},
        // Magnitude 4 stops the unary steps after their first decision.
        {"magnitude 4", with_values(1024, {{0, 4}}), {11, 10, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1}, 1},
        {"magnitude 8", with_values(1024, {{0, -8}}), {11, 10, 0, 0, 0, 1, 1, 5, 0, 0, 0, 1}, 5},
        // nb = nz = 1024: the nb tree codes bit 10 (1) and forces the rest to 0,
        // the nz tree is then forced entirely.
        {"2 at the last line", with_values(1024, {{1023, 2}}), {1, 0, 1023, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    };
    for (const WalkCase& wc : cases) {
        SCOPED_TRACE(wc.name);
        auto ctx = std::make_unique<RunContext>();
        RangeCoder rc;
        init_encoder(rc);
        SpectrumList buf = wc.list;
        code_spectrum(*ctx->models.spectrum_model, rc, buf.data(), 1024, 1);
        const DecisionCounts got = counts_of(*ctx->models.spectrum_model);
        EXPECT_EQ(got, wc.expected) << "got " << got << ", expected " << wc.expected;
        if (wc.unary_models_touched >= 0) {
            int touched = 0;
            for (const auto& set : ctx->models.spectrum_model->unary_bits)
                for (const BitModel& m : set) touched += m.n > 1;
            EXPECT_EQ(touched, wc.unary_models_touched);
        }
        // And the list decodes back.
        ListItem item{wc.list, 1};
        round_trip({item});
    }
}

TEST(SpectrumModel, AllZeroListCostsOnlyTheRangeTrees) {
    // Coding 1000 all-zero lists adds only the two range trees per list: the
    // stream stays a few bytes long, and each list decodes to 1024 zeros.
    std::vector<ListItem> items(1000, ListItem{SpectrumList(1024, 0), 1});
    const size_t zeros = round_trip(items);
    EXPECT_LT(zeros, 40u);
    items.back().values[1] = 1;
    EXPECT_GT(round_trip(items), zeros);
}

TEST(SpectrumModel, PositionStateIsSharedAcrossFramesAndChannels) {
    // A channel pair: the second channel sees the first channel's value of the
    // same frame through pos_last1, the earlier frame through pos_last2/3
    // (magnitudes; the signs are kept in pos_sign_bits).
    const SpectrumList a = with_values(1024, {{10, 5}, {11, -1}, {400, 2}});
    const SpectrumList b = with_values(1024, {{10, -7}, {11, 1}, {12, 3}});
    const SpectrumList c = with_values(1024, {{10, 1}, {11, -2}});
    auto enc = std::make_unique<RunContext>();
    auto dec = std::make_unique<RunContext>();
    round_trip({{a, 1}, {b, 0}, {c, 1}}, enc.get(), dec.get());
    const SpectrumModel& sm = *dec->models.spectrum_model;
    EXPECT_EQ(sm.pos_last1[10], 1);
    EXPECT_EQ(sm.pos_last2[10], 7);
    EXPECT_EQ(sm.pos_last3[10], 5);
    EXPECT_EQ(sm.pos_sign_bits[10], 0b010);
    EXPECT_EQ(sm.pos_sign_bits[11], 0b101);
    // Position 12 lies beyond c's nz (12): its state keeps b's value.
    EXPECT_EQ(sm.pos_last1[12], 3);
    EXPECT_EQ(sm.pos_last2[12], 0);
    // Position 400 was coded only by a (b and c end earlier).
    EXPECT_EQ(sm.pos_last1[400], 2);
    // Level average after 5, 7 (the 1 of c does not count): 5, then 7 + 30 / 7.
    EXPECT_EQ(sm.pos_level_avg[10], 7 + (6 * 5) / 7);
}

TEST(SpectrumModel, DecodingDamagedStreamsStaysInRange) {
    // Random bytes decode into lists of bounded values without touching
    // anything outside the model (run under the sanitizers for bounds).
    std::mt19937 rng(99);
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<uint8_t> noise(20000);
        for (auto& b : noise) {
            // Uniform bytes, all zeros, all ones, then ever sparser 1 bits.
            uint32_t x = trial == 1 ? 0u : trial == 2 ? 0xFFu : rng();
            for (int k = 3; k <= trial; ++k) x &= rng();
            b = static_cast<uint8_t>(x);
        }
        auto ctx = std::make_unique<RunContext>();
        RangeCoder rc;
        init_decoder(rc, noise.data(), noise.size());
        int32_t buf[kSpectrumLines];
        for (int list = 0; list < 100; ++list) {
            code_spectrum(*ctx->models.spectrum_model, rc, buf, 0, list & 1);
            for (int32_t x : buf) ASSERT_LE(std::abs(x), kMaxSpectralMagnitude);
        }
    }
}

TEST(SpectrumModel, OutOfRangeMagnitudesAreCodedAsTheLargest) {
    // The parser never hands these over; if it did, encoder and decoder would
    // still agree (the value is written back as coded).
    auto enc = std::make_unique<RunContext>();
    RangeCoder rc;
    init_encoder(rc);
    SpectrumList v = with_values(1024, {{3, 9000}, {4, -30000}});
    code_spectrum(*enc->models.spectrum_model, rc, v.data(), 1024, 1);
    EXPECT_EQ(v[3], 8206);
    EXPECT_EQ(v[4], -8206);
    round_trip({{v, 1}});
}

namespace {

double order0_entropy_bits(const std::vector<ListItem>& items) {
    std::map<int, double> freq;
    double total = 0;
    for (const auto& it : items)
        for (int32_t x : it.values) {
            freq[x] += 1;
            total += 1;
        }
    double bits = 0;
    for (auto& [x, n] : freq) bits -= n * std::log2(n / total);
    return bits;
}

}  // namespace

TEST(SpectrumModel, AacLikeSpectraCompressBelowOrderZeroEntropy) {
    struct Case {
        const char* name;
        int channels;
        int bandwidth;
        double level;
    };
    const Case cases[] = {
        {"mono 128k-like", 1, 700, 4.0},
        {"stereo 128k-like", 2, 660, 3.0},
        {"stereo low-rate", 2, 400, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AacLikeSpectra src(17, c.bandwidth, c.level);
        std::vector<ListItem> items;
        for (int frame = 0; frame < 300; ++frame) {
            items.push_back({src.frame(1.0), 1});
            if (c.channels == 2) items.push_back({src.frame(0.6), 0});
        }
        const double coefs = 1024.0 * items.size();
        const double bits = 8.0 * round_trip(items);
        const double h0 = order0_entropy_bits(items);
        std::printf("[spectrum] %-17s %.3f bits/coefficient (order-0 entropy %.3f)\n", c.name, bits / coefs,
                    h0 / coefs);
        RecordProperty(std::string(c.name) + " bits per coefficient", std::to_string(bits / coefs));
        // Contexts from neighbours and earlier frames must beat a memoryless code.
        EXPECT_LT(bits, 0.95 * h0);
    }
}

TEST(SpectrumModel, CodedFormIsStable) {
    // Digest of the coded bytes of a fixed sequence: any change of a context,
    // rate or margin changes the format and breaks existing .swp files. (The
    // synthetic lists come from the standard library's distributions, which
    // are stable for one library: libstdc++.)
    std::vector<ListItem> items;
    const std::vector<SpectrumList> lists = mixed_lists(23, 60);
    for (size_t i = 0; i < lists.size(); ++i) items.push_back({lists[i], static_cast<int>(1 - (i & 1))});
    test::AacLikeSpectra src(29);
    for (int frame = 0; frame < 40; ++frame) {
        items.push_back({src.frame(1.0), 1});
        items.push_back({src.frame(0.6), 0});
    }
    auto enc = std::make_unique<RunContext>();
    RangeCoder rc[2];
    init_encoder(rc[0]);
    init_encoder(rc[1]);
    for (ListItem& it : items)
        code_spectrum(*enc->models.spectrum_model, rc[1 - it.first_channel], it.values.data(), static_cast<int>(it.values.size()),
                      it.first_channel);
    uint64_t digest = 14695981039346656037ull;  // FNV-1a over both streams
    size_t size = 0;
    for (RangeCoder& r : rc) {
        finish_encoder(r);
        for (uint8_t b : coded_bytes(r)) digest = (digest ^ b) * 1099511628211ull;
        size += encoded_size(r);
    }
    EXPECT_EQ(size, 28577u);
    EXPECT_EQ(digest, 16484696899344189498ull);
}
