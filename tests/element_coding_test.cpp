#include "model/element_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "stage/run_context.h"
#include "tests/coding_support.h"

using namespace brevane;
using brevane::test::coder_bytes;
using brevane::test::CodingLoop;

namespace {

// A fresh bit model after one update with margin 16 (any rate table: T[2] is
// 16912 in all of them).
constexpr uint16_t kAfterZero = 24832;
constexpr uint16_t kAfterOne = 7936;

// One list coded with code_stream_list on a fresh run, then decoded on
// another fresh run against the same history.
struct SingleList {
    RunContext enc;
    RunContext dec;
    int coded = 0;
    std::vector<int32_t> decoded;
    ElementModels& models() { return *enc.models.element_models; }
};

std::unique_ptr<SingleList> code_single(int stream, const std::vector<int32_t>& list,
                                        const std::vector<int32_t>& history = {}) {
    auto r = std::make_unique<SingleList>();
    std::vector<int32_t> values(kListCapacity), hist(kListCapacity), out(kListCapacity);
    std::copy(list.begin(), list.end(), values.begin());
    std::copy(history.begin(), history.end(), hist.begin());
    RangeCoder& e = r->enc.streams[stream].coder;
    init_encoder(e);
    r->coded = code_stream_list(*r->enc.models.element_models, r->enc.models.coding, e, values.data(), static_cast<int>(list.size()), hist.data(), stream);
    finish_encoder(e);
    const auto bytes = coder_bytes(e);
    RangeCoder& d = r->dec.streams[stream].coder;
    init_decoder(d, bytes.data(), bytes.size());
    const int n = code_stream_list(*r->dec.models.element_models, r->dec.models.coding, d, out.data(), 256, hist.data(), stream);
    r->decoded.assign(out.begin(), out.begin() + n);
    EXPECT_EQ(d.in, d.in_end);
    return r;
}

// Prediction-form ICSI list: long window, max_sfb, then two blocks.
std::vector<int32_t> prediction_list(int max_sfb, std::vector<int32_t> block1, std::vector<int32_t> block2) {
    std::vector<int32_t> l = {0, 0, 1, max_sfb, 1};
    l.insert(l.end(), block1.begin(), block1.end());
    l.insert(l.end(), block2.begin(), block2.end());
    return l;
}

std::vector<int32_t> block(int flag, int lag, int coef, int used_flags, int used_pattern) {
    std::vector<int32_t> b = {flag, lag, coef};
    for (int k = 0; k < used_flags; ++k) b.push_back((used_pattern >> (k % 31)) & 1);
    return b;
}

}  // namespace

// --- ics_info forms -------------------------------------------------------

TEST(IcsInfoCoding, FormsOfExampleLists) {
    struct Case {
        const char* name;
        std::vector<int32_t> list;
        bool structured;
    };
    const Case cases[] = {
        {"plain long", {0, 0, 1, 49, 0}, true},
        {"short", {0, 2, 0, 14, 91}, true},
        {"long start", {0, 1, 0, 63, 0}, true},
        {"ten values", {0, 0, 1, 49, 0, 0, 0, 1, 49, 0}, false},
        {"four values", {0, 0, 1, 49}, false},
        {"reserved bit set", {1, 0, 1, 49, 0}, false},
        {"window sequence 4", {0, 4, 1, 49, 0}, false},
        {"window shape 2", {0, 0, 2, 49, 0}, false},
        {"short max_sfb 16", {0, 2, 0, 16, 91}, false},
        {"short grouping 128", {0, 2, 0, 14, 128}, false},
        {"long max_sfb 64", {0, 0, 0, 64, 0}, false},
        {"long with a value more", {0, 0, 0, 49, 0, 3}, false},
        {"prediction, same blocks",
         prediction_list(49, block(1, 700, 3, 40, 0x5A5A5A5), block(1, 700, 3, 40, 0x5A5A5A5)), true},
        {"prediction, other blocks", prediction_list(20, block(1, 700, 3, 20, 0x1234), block(0, 5, 7, 20, 0x4321)),
         true},
        {"prediction, max_sfb 0", prediction_list(0, block(1, 2047, 0, 1, 1), block(1, 0, 0, 1, 0)), true},
        {"prediction, block too short", prediction_list(20, block(1, 700, 3, 20, 1), block(1, 700, 3, 19, 1)), false},
        {"prediction, one value more",
         [] {
             auto l = prediction_list(3, block(1, 7, 3, 3, 1), block(1, 7, 3, 3, 1));
             l.push_back(0);
             return l;
         }(),
         false},
        {"prediction, flag 2", prediction_list(3, block(2, 7, 3, 3, 1), block(1, 7, 3, 3, 1)), false},
        {"prediction, lag 2048", prediction_list(3, block(1, 2048, 3, 3, 1), block(1, 7, 3, 3, 1)), false},
        {"prediction, coef 8", prediction_list(3, block(1, 7, 3, 3, 1), block(1, 7, 8, 3, 1)), false},
        {"prediction, used flag 2", prediction_list(3, block(1, 7, 3, 3, 1), {1, 7, 3, 0, 2, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = code_single(ICSI, c.list);
        const ElementModels& m = r->models();
        EXPECT_EQ(m.icsi_form.p, c.structured ? kAfterOne : kAfterZero);
        EXPECT_EQ(r->coded, static_cast<int>(c.list.size()));
        // Only the fallback sets the length of the last predicted list.
        EXPECT_EQ(r->enc.models.coding.list_prev_count[ICSI], c.structured ? 0 : static_cast<int>(c.list.size()));
        EXPECT_EQ(m.list_same_count[ICSI].n, c.structured ? 1 : 2);
        // The fallback carries eleven bits per value.
        std::vector<int32_t> expected = c.list;
        if (!c.structured)
            for (auto& v : expected) v &= 2047;
        EXPECT_EQ(r->decoded, expected);
    }
}

TEST(IcsInfoCoding, StructuredFormsCodeOnlyTheirFields) {
    {
        auto r = code_single(ICSI, {0, 2, 0, 14, 91});
        const ElementModels& m = r->models();
        EXPECT_EQ(m.icsi_window_sequence[0][0][1].p, kAfterOne);  // 2 = binary 10
        EXPECT_EQ(m.icsi_window_sequence[0][0][3].p, kAfterZero);
        EXPECT_EQ(m.icsi_window_shape.p, kAfterZero);
        EXPECT_EQ(m.icsi_max_sfb_short[1].n, 2);
        EXPECT_EQ(m.icsi_grouping[1].n, 2);
        EXPECT_EQ(m.icsi_max_sfb_long[1].n, 1);
        EXPECT_EQ(m.icsi_predictor.n, 1);
    }
    {
        auto r = code_single(ICSI, {0, 0, 1, 49, 0});
        const ElementModels& m = r->models();
        EXPECT_EQ(m.icsi_window_shape.p, kAfterOne);
        EXPECT_EQ(m.icsi_max_sfb_long[1].p, kAfterOne);  // 49 = 110001
        EXPECT_EQ(m.icsi_max_sfb_long[3].p, kAfterOne);
        EXPECT_EQ(m.icsi_max_sfb_long[7].p, kAfterZero);
        EXPECT_EQ(m.icsi_max_sfb_long[6].n, 1);
        EXPECT_EQ(m.icsi_max_sfb_short[1].n, 1);
        EXPECT_EQ(m.icsi_predictor.n, 2);
        EXPECT_EQ(m.icsi_same_blocks.n, 1);
    }
}

TEST(IcsInfoCoding, PredictionFormCodesTheSecondBlockOnlyWhenItDiffers) {
    const auto b = block(1, 300, 5, 40, 0x2AAAAAA);
    auto same = code_single(ICSI, prediction_list(45, b, b));
    EXPECT_EQ(same->models().icsi_same_blocks.p, kAfterOne);
    EXPECT_EQ(same->models().icsi_ltp_present.n, 2);
    EXPECT_EQ(same->models().icsi_coef[1].n, 2);

    auto other = code_single(ICSI, prediction_list(45, b, block(1, 300, 5, 40, 0x2AAAAAB)));
    EXPECT_EQ(other->models().icsi_same_blocks.p, kAfterZero);
    EXPECT_EQ(other->models().icsi_ltp_present.n, 3);
    EXPECT_EQ(other->models().icsi_coef[1].n, 3);
    EXPECT_EQ(other->decoded, prediction_list(45, b, block(1, 300, 5, 40, 0x2AAAAAB)));
}

TEST(IcsInfoCoding, LagIsFoldedAroundThePreviousLag) {
    struct Case {
        int previous, lag;
        uint32_t folded;
    };
    const Case cases[] = {
        {100, 100, 0}, {100, 99, 1},    {100, 101, 2},   {0, 2047, 1},
        {2047, 0, 2},  {0, 1023, 2046}, {0, 1024, 2047}, {5, 1029, 2047},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " -> " << c.lag);
        const auto b = block(1, c.lag, 0, 1, 0);
        std::vector<int32_t> history(kListCapacity);
        history[6] = c.previous;
        auto r = code_single(ICSI, prediction_list(0, b, b), history);
        EXPECT_EQ(r->decoded, prediction_list(0, b, b));
        const BitModel* lag = r->models().icsi_lag;
        int touched = 0;
        for (int node = 1; node < 2048; ++node) touched += lag[node].n != 1;
        EXPECT_EQ(touched, 11);
        // margin 4096: after a 0 p = 16912 - 2114 + 7928, after a 1 2114 + 7928.
        for (int bit = 10; bit >= 0; --bit) {
            const uint32_t node = (2048 + c.folded) >> (bit + 1);
            EXPECT_EQ(lag[node].p, ((c.folded >> bit) & 1) ? 10042 : 22726) << "bit " << bit;
        }
    }
}

TEST(IcsInfoCoding, RowsChosenByPreviousValuesStayInRange) {
    // After a fallback list the previous window sequence and used flags can
    // be any value; their low two bits pick the model row.
    std::vector<int32_t> history(kListCapacity, 0);
    history[1] = 7;
    history[8] = 2046;
    const auto b = block(1, 9, 1, 1, 1);
    auto r = code_single(ICSI, prediction_list(1, b, b), history);
    const ElementModels& m = r->models();
    EXPECT_EQ(m.icsi_window_sequence[3][0][1].n, 2);
    EXPECT_EQ(r->enc.models.coding.icsi_prev_window_sequence, 3);
    const SseRow<8> fresh;
    EXPECT_NE(std::memcmp(&m.icsi_used_rows[2], &fresh, sizeof fresh), 0);
    EXPECT_EQ(std::memcmp(&m.icsi_used_rows[0], &fresh, sizeof fresh), 0);
    EXPECT_EQ(r->decoded, prediction_list(1, b, b));
}

// --- other procedures -----------------------------------------------------

TEST(PredictedListCoding, RepeatedListCostsOnlyEqualityDecisions) {
    CodingLoop loop;
    loop.send(TNS, {5, 6, 7});
    loop.send(TNS, {5, 6, 7});
    const ElementModels& m = *loop.enc.models.element_models;
    EXPECT_EQ(m.list_same_count[TNS].n, 3);     // both lists
    EXPECT_EQ(m.list_count_tree[TNS][1].n, 2);  // first list only
    EXPECT_EQ(m.list_equal[TNS][0].n, 3);
    EXPECT_EQ(m.list_value_bits[TNS][0][2].n, 2);
    EXPECT_EQ(m.list_value_bits[TNS][0][0].n, 2);
    EXPECT_EQ(m.list_value_bits[TNS][0][7].n, 2);
}

TEST(PredictedListCoding, StcCarriesFourBitValues) {
    // element_instance_tag up to 15 and ms_mask_present 2 or 3 come back whole.
    CodingLoop loop;
    const std::vector<std::vector<int32_t>> lists = {{1, 15, 1, 3, 1, 0, 7}, {1, 15, 1, 2, 0, 1, 7}, {0, 9}};
    for (const auto& l : lists) loop.send(STC, l);
    loop.finish();
    for (const auto& l : lists) EXPECT_EQ(loop.receive(STC), l);
    const ElementModels& m = *loop.enc.models.element_models;
    EXPECT_EQ(m.list_value_bits[STC][1][3].n, 3);  // 15, then 9, in four bits
    EXPECT_EQ(m.list_value_bits[STC][1][4].n, 1);
}

TEST(PredictedListCoding, ValuesAreReducedToTheirWidth) {
    auto r = code_single(TNS, {0x1FF, -1, 3});
    EXPECT_EQ(r->decoded, (std::vector<int32_t>{0xFF, 0xFF, 3}));
}

TEST(GlobalGainCoding, TreesAlternateOverTheRun) {
    CodingLoop loop;
    loop.send(GG, {100});
    EXPECT_EQ(loop.enc.models.coding.gg_parity, 1);
    loop.send(GG, {100});
    loop.send(GG, {255});
    const ElementModels& m = *loop.enc.models.element_models;
    EXPECT_EQ(m.gg_tree[0][1].n, 3);
    EXPECT_EQ(m.gg_tree[1][1].n, 2);
    EXPECT_EQ(loop.enc.models.coding.global_gain_count, 3);
    loop.finish();
    EXPECT_EQ(loop.receive(GG), std::vector<int32_t>{100});
    EXPECT_EQ(loop.receive(GG), std::vector<int32_t>{100});
    EXPECT_EQ(loop.receive(GG), std::vector<int32_t>{255});
    EXPECT_EQ(loop.dec.models.coding.global_gain_count, 3);
}

TEST(SectionListCoding, UnaryValuesAndEmptyList) {
    auto r = code_single(SBN, {0, 31});
    const ElementModels& m = r->models();
    EXPECT_EQ(m.sbn_unary[0][0].n, 2);  // 0: one decision
    EXPECT_EQ(m.sbn_unary[0][1].n, 1);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m.sbn_unary[1][i].n, 2) << i;  // 31: 32 decisions
    EXPECT_EQ(r->decoded, (std::vector<int32_t>{0, 31}));

    // An empty list goes out as one value, the one left in the buffer.
    auto empty = code_single(SBN, {});
    EXPECT_EQ(empty->coded, 1);
    EXPECT_EQ(empty->decoded, std::vector<int32_t>{0});
}

TEST(BitStringCoding, PrimaryModelBlocksFollowThePosition) {
    std::vector<int32_t> bits(511);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = (i * 7 / 3) & 1;
    auto r = code_single(SCF, bits);
    EXPECT_EQ(r->decoded, bits);
    const ElementModels& m = r->models();
    auto used = [&](int blk) {
        int n = 0;
        for (const BitModel& b : m.scf_bits[blk]) n += b.n - 1;
        return n;
    };
    for (int blk = 0; blk < 8; ++blk) EXPECT_EQ(used(blk), 58) << blk;
    EXPECT_EQ(used(8), 511 - 8 * 58);

    auto short_list = code_single(SCF, std::vector<int32_t>(58, 1));
    int block1 = 0;
    for (const BitModel& b : short_list->models().scf_bits[1]) block1 += b.n - 1;
    EXPECT_EQ(block1, 0);
}

// --- round trips ----------------------------------------------------------

namespace {

// A random list of a stream within the limits of its procedure, often
// repeating the stream's previous list.
std::vector<int32_t> random_list(std::mt19937& rng, int stream, const std::vector<int32_t>& prev) {
    auto pick = [&](uint32_t n) { return static_cast<int32_t>(rng() % n); };
    std::vector<int32_t> l;
    switch (stream) {
        case GG:
            return {pick(256)};
        case SBN:
            l.resize(1 + pick(200));
            for (auto& v : l) v = rng() % 4 ? pick(16) : pick(32);
            return l;
        case SCF:
            l.resize(200 + pick(311));
            for (auto& v : l) v = pick(2);
            return l;
        case ICSI:
            switch (pick(6)) {
                case 0:
                    return {0, 2, pick(2), pick(16), pick(128)};
                case 1:
                    return {0, pick(2) ? 0 : 1 + 2 * pick(2), pick(2), pick(64), 0};
                case 2:
                case 3: {
                    const int max_sfb = pick(64);
                    const int flags = std::max(std::min(max_sfb, 40), 1);
                    auto b1 = block(pick(2), pick(2048), pick(8), flags, pick(1 << 30));
                    auto b2 = pick(2) ? b1 : block(pick(2), pick(2048), pick(8), flags, pick(1 << 30));
                    auto out = prediction_list(max_sfb, b1, b2);
                    out[1] = pick(2) ? 0 : 1 + 2 * pick(2);
                    return out;
                }
                default:
                    l.resize(pick(30));
                    for (auto& v : l) v = pick(2048);
                    return l;
            }
        default: {
            const int width = stream == ADTS ? 16 : stream == STC ? 4 : 8;
            const size_t n = !prev.empty() && pick(2) ? prev.size() : static_cast<size_t>(pick(60));
            l.resize(n);
            for (size_t i = 0; i < n; ++i)
                l[i] = i < prev.size() && pick(3) ? prev[i] : static_cast<int32_t>(rng() & ((1u << width) - 1));
            return l;
        }
    }
}

}  // namespace

TEST(ElementCodingRoundTrip, ManyListsOnEveryStream) {
    std::mt19937 rng(2024);
    CodingLoop loop;
    std::vector<std::pair<int, std::vector<int32_t>>> sent;
    std::vector<int32_t> prev[8];
    for (int i = 0; i < 5000; ++i) {
        const int stream = static_cast<int>(rng() % 8);
        auto list = random_list(rng, stream, prev[stream]);
        loop.send(stream, list);
        prev[stream] = list;
        sent.emplace_back(stream, std::move(list));
    }
    loop.finish();
    size_t longest = 0;
    for (int s = 0; s < 8; ++s) longest = std::max(longest, loop.bytes[s].size());
    ASSERT_GT(longest, OutputChunk::kDataBytes);  // some stream crosses a chunk boundary

    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(loop.receive(sent[i].first), sent[i].second) << "list " << i << " of stream " << sent[i].first;

    // Both sides end in the same state and every decoder used exactly its bytes.
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(s);
        const RangeCoder& d = loop.dec.streams[s].coder;
        EXPECT_EQ(d.in, d.in_end);
        EXPECT_EQ(d.reads_past_end, 0u);
        EXPECT_EQ(0, std::memcmp(loop.enc.streams[s].history, loop.dec.streams[s].history,
                                 sizeof loop.enc.streams[s].history));
        EXPECT_EQ(loop.enc.models.coding.list_prev_count[s], loop.dec.models.coding.list_prev_count[s]);
    }
    EXPECT_EQ(loop.enc.models.coding.gg_parity, loop.dec.models.coding.gg_parity);
    EXPECT_EQ(loop.enc.models.coding.global_gain_count, loop.dec.models.coding.global_gain_count);
    EXPECT_EQ(loop.enc.models.coding.icsi_prev_window_sequence, loop.dec.models.coding.icsi_prev_window_sequence);
    EXPECT_EQ(0, std::memcmp(loop.enc.models.element_models.get(), loop.dec.models.element_models.get(), sizeof(ElementModels)));
}

TEST(ElementCodingRoundTrip, LongListsAreSplitAndJoined) {
    struct Case {
        int stream;
        int length;
    };
    const Case cases[] = {
        {ADTS, 510}, {ADTS, 511}, {ADTS, 512}, {ADTS, 1500}, {TNS, 1022}, {ICSI, 700},
        {SCF, 511},  {SCF, 512},  {SCF, 1500}, {SBN, 511},   {SBN, 1500},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stream " << c.stream << ", " << c.length << " values");
        CodingLoop loop;
        const uint32_t limit = c.stream == SCF ? 2 : c.stream == SBN ? 32 : 256;
        std::vector<int32_t> list(c.length);
        for (auto& v : list) v = static_cast<int32_t>(rng() % limit);
        const std::vector<int32_t> after = {1, 0, 1};
        loop.send(c.stream, list);
        loop.send(c.stream, after);
        loop.finish();
        auto back = loop.receive(c.stream);
        // SBN and SCF cannot code an empty list: the empty last part of a
        // list of a multiple of 511 values comes back as one value more.
        if ((c.stream == SCF || c.stream == SBN) && c.length % kMaxListLength == 0) {
            ASSERT_EQ(back.size(), list.size() + 1);
            back.pop_back();
        }
        EXPECT_EQ(back, list);
        EXPECT_EQ(loop.receive(c.stream), after);
        EXPECT_FALSE(loop.dec.stream_corrupt);
    }
}

TEST(ElementCodingRoundTrip, GarbageDecodesWithinTheLimits) {
    std::mt19937 rng(99);
    RunContext dec;
    std::vector<uint8_t> garbage[8];
    for (int s = 0; s < 8; ++s) {
        garbage[s].resize(20000);
        for (auto& b : garbage[s]) b = static_cast<uint8_t>(rng());
        garbage[s][0] = 0;
        init_decoder(dec.streams[s].coder, garbage[s].data(), garbage[s].size());
    }
    for (int i = 0; i < 4000; ++i) {
        const int s = i % 8;
        const auto list = decode_stream_list(dec, s);
        const int32_t limit = s == ADTS ? 65535 : s == STC ? 15 : s == SBN ? 31 : s == SCF ? 1 : s == ICSI ? 2047 : 255;
        for (int32_t v : list) ASSERT_TRUE(v >= 0 && v <= limit) << "stream " << s << " value " << v;
        if (s == GG) {
            ASSERT_EQ(list.size(), 1u);
        }
    }
}

TEST(ElementCodingRoundTrip, CodedFormIsPinned) {
    // Digest of the coded bytes of a fixed sequence of lists: any change of a
    // model index, rate table or margin changes the format and breaks existing
    // .swp files. (mt19937's raw output is fixed by the standard.)
    std::mt19937 rng(77);
    CodingLoop loop;
    std::vector<int32_t> prev[8];
    for (int i = 0; i < 1200; ++i) {
        const int stream = static_cast<int>(rng() % 8);
        prev[stream] = random_list(rng, stream, prev[stream]);
        loop.send(stream, prev[stream]);
    }
    loop.finish();
    uint64_t digest = 14695981039346656037ull;  // FNV-1a over streams 0..7
    size_t size = 0;
    for (int s = 0; s < 8; ++s) {
        for (uint8_t b : loop.bytes[s]) digest = (digest ^ b) * 1099511628211ull;
        size += loop.bytes[s].size();
    }
    EXPECT_EQ(size, 30146u);
    EXPECT_EQ(digest, 13355328943528735244ull);
}
