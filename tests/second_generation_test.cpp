// The second model generation's own coding procedures, on lists the ffmpeg
// fixtures of the round-trip tests rarely or never hold: zero-length and
// escaped sections, every scalefactor kind and the largest differences,
// over-long flag lists; and the shipped priors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/scalefactor_model.h"
#include "model/section_model.h"
#include "stage/element_stream.h"
#include "stage/model_priors.h"
#include "stage/run_context.h"
#include "tests/coding_support.h"

using namespace brevane;
using brevane::test::coder_bytes;

namespace {

// Codes each list with fn on one coder (models carried from list to list),
// decodes them with fresh models, and returns the decoded lists.
template <typename Model, typename Fn>
std::vector<std::vector<int32_t>> round_trip(const std::vector<std::vector<int32_t>>& lists, Fn fn) {
    auto enc = std::make_unique<Model>();
    auto dec = std::make_unique<Model>();
    RangeCoder e;
    init_encoder(e);
    for (size_t i = 0; i < lists.size(); ++i) {
        std::vector<int32_t> v(kListCapacity);
        std::copy(lists[i].begin(), lists[i].end(), v.begin());
        EXPECT_EQ(fn(*enc, e, v.data(), int(lists[i].size()), i), int(lists[i].size())) << "list " << i;
    }
    finish_encoder(e);
    const std::vector<uint8_t> bytes = coder_bytes(e);
    RangeCoder d;
    init_decoder(d, bytes.data(), bytes.size());
    std::vector<std::vector<int32_t>> out;
    for (size_t i = 0; i < lists.size(); ++i) {
        std::vector<int32_t> v(kListCapacity, -7);
        const int n = fn(*dec, d, v.data(), 0, i);
        out.emplace_back(v.begin(), v.begin() + n);
    }
    EXPECT_EQ(d.reads_past_end, 0u);
    return out;
}

}  // namespace

// Section lists as the bitstream holds them: codebook, then increments
// (31 or 7 continue the length), for one channel stream each.
TEST(SecondGeneration, SectionListsComeBackAsTheyWere) {
    struct Case {
        const char* what;
        SectionShape shape;
        std::vector<int32_t> list;
    };
    SectionShape long49{1, 49, false, 0, {}};
    SectionShape short3{3, 14, true, 0, {}};
    SectionShape none{1, 0, false, 0, {}};
    SectionShape long40{1, 40, false, 1, {}};
    for (int b = 0; b < 40; ++b) long40.peak[0][b] = uint8_t(b % 7);
    const std::vector<Case> cases = {
        {"one section over every band", long49, {11, 31, 18}},
        {"a section of exactly 31 bands", long49, {1, 31, 0, 2, 18}},
        {"zero-length sections", long49, {5, 0, 5, 10, 0, 0, 13, 31, 8}},
        {"noise, intensity, zero", long49, {13, 4, 15, 5, 14, 6, 0, 31, 3}},
        {"short windows, three groups", short3, {2, 7, 7, 0, 4, 3, 0, 7, 4, 7, 5, 12, 7, 2}},
        {"no bands", none, {}},
        {"band peaks of every class", long40, {1, 10, 3, 10, 7, 10, 11, 10}},
    };
    std::vector<std::vector<int32_t>> lists;
    for (const Case& c : cases) lists.push_back(c.list);
    // Twice over: the second pass is predicted from the first.
    for (const Case& c : cases) lists.push_back(c.list);
    const auto back = round_trip<SectionModel>(lists, [&](SectionModel& m, RangeCoder& rc, int32_t* v, int n, size_t i) {
        return code_section_values(m, cases[i % cases.size()].shape, rc, v, n);
    });
    for (size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(back[i], lists[i]) << cases[i % cases.size()].what;
}

// Scalefactor lists: difference indexes 0..120 (60 is no change), the first
// noise energy as nine bits, over band maps of every kind.
TEST(SecondGeneration, ScalefactorListsComeBackAsTheyWere) {
    uint8_t cb[8][64] = {};
    const auto bands = [&](int groups, int max_sfb, bool shrt, int slot, auto fill) {
        for (int g = 0; g < groups; ++g)
            for (int s = 0; s < max_sfb; ++s) cb[g][s] = uint8_t(fill(g, s));
        ScalefactorBands b;
        set_scalefactor_bands(b, cb, groups, max_sfb, shrt, 100);
        b.slot = slot;
        return b;
    };
    struct Case {
        const char* what;
        ScalefactorBands bands;
        std::vector<int32_t> list;
    };
    std::vector<Case> cases = {
        {"the largest differences (escapes)", bands(1, 6, false, 0, [](int, int) { return 1; }),
         {120, 0, 60, 119, 1, 75}},
        {"intensity and noise, first energy raw", bands(1, 7, false, 1, [](int, int s) { return s < 2 ? 14 : s < 5 ? 13 : s == 5 ? 0 : 11; }),
         {58, 63, 511, 61, 40, 60}},
        {"short windows, codebook 0 bands skipped", bands(4, 5, true, 0, [](int g, int s) { return (g + s) % 3 ? 5 : 0; }),
         {60, 61, 59, 62, 60, 58, 61, 64, 60, 57, 63, 60, 60}},
        {"no coded band", bands(1, 4, false, 0, [](int, int) { return 0; }), {}},
    };
    for (Case& c : cases) ASSERT_EQ(scalefactor_list_length(c.bands), int(c.list.size())) << c.what;
    std::vector<std::vector<int32_t>> lists;
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) lists.push_back(c.list);
    const auto back =
        round_trip<ScalefactorModel>(lists, [&](ScalefactorModel& m, RangeCoder& rc, int32_t* v, int n, size_t i) {
            return code_scalefactor_list(m, cases[i % cases.size()].bands, rc, v, n);
        });
    for (size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(back[i], lists[i]) << cases[i % cases.size()].what;
}

// A flag list longer than one coded list (a frame of the layout form with
// large elements carried whole) is split and joined as in the first
// generation.
TEST(SecondGeneration, OverLongFlagListsAreSplitAndJoined) {
    test::CodingLoop loop;
    loop.enc.options.generation = loop.dec.options.generation = 2;
    std::vector<int32_t> list;
    for (int i = 0; i < 1300; ++i) list.push_back((i * 7 + i / 13) & 15);
    const std::vector<int32_t> short_list = {1, 0, 2, 0, 1, 1, 1, 0};
    loop.send(STC, list);
    loop.send(STC, short_list);
    loop.send(STC, list);
    loop.finish();
    EXPECT_EQ(loop.receive(STC), list);
    EXPECT_EQ(loop.receive(STC), short_list);
    EXPECT_EQ(loop.receive(STC), list);
}

// The shipped table fits the models as they are (a model changed without a
// new table would silently start cold), and reads back to the same bytes.
TEST(SecondGeneration, ShippedPriorsFitTheModels) {
    const std::vector<uint8_t>& table = shipped_priors();
    ASSERT_FALSE(table.empty()) << "lib/model/priors/gen2.bin is missing or damaged";
    RunContext ctx;
    ASSERT_TRUE(apply_priors(ctx, table.data(), table.size()));
    EXPECT_EQ(save_priors(ctx), table);
    std::vector<uint8_t> cut(table.begin(), table.end() - 1);
    EXPECT_FALSE(apply_priors(ctx, cut.data(), cut.size()));
}
