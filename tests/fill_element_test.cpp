// Fill elements: the first one of the run goes to FAACStr in its raw shape,
// every payload type is stepped over exactly, SBR payloads are skipped whole.
#include "parse/fill_element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/parse_walk.h"

using namespace brevane;
using namespace brevane::test;

namespace {

std::unique_ptr<DecoderState> mono_state() {
    auto state = std::make_unique<DecoderState>();
    state->sf_index = 4;
    state->object_type = 2;
    state->channel_configuration = 1;
    return state;
}

// count / esc_count of a fill element of cnt payload bytes.
void put_count(BitString& s, uint32_t cnt) {
    if (cnt < 15) {
        s.put(cnt, 4);
    } else {
        s.put(15, 4).put(cnt - 14, 8);
    }
}

void put_text(BitString& s, const std::string& text) {
    for (unsigned char c : text) s.put(c, 8);
}

TEST(FillElement, IdentificationStringIsCapturedWhole) {
    for (const std::string& text : {std::string("Lavc"), std::string("brevane test encoder 1.0")}) {
        auto ctx = make_parse_context();
        auto state = mono_state();
        const uint32_t cnt = uint32_t(text.size()) + 1;
        BitString s;
        put_count(s, cnt);
        s.put(0, 4).put(0, 4);  // EXT_FILL, alignment bits
        put_text(s, text);
        const uint32_t end = s.bits;
        s.put(7, 3);
        BitReader br = reader_over(s);
        ASSERT_EQ(standalone_fill_element(*ctx, *state, br), 0);
        EXPECT_EQ(bits_consumed(br), end);
        EXPECT_TRUE(ctx->flags.fill_captured);

        std::vector<int32_t> expect = {6};
        if (cnt < 15) {
            expect.push_back(int32_t(cnt));
        } else {
            expect.push_back(15);
            expect.push_back(int32_t(cnt - 14));
        }
        expect.push_back(0);
        expect.push_back(0);
        for (unsigned char c : text) expect.push_back(c);
        EXPECT_EQ(stream_list(*ctx, FAACStr), expect) << text;
    }
}

TEST(FillElement, EveryPayloadTypeIsTakenRawAndSteppedOverExactly) {
    struct Case {
        const char* what;
        BitString payload;  // extension payloads, from the first type on
        uint8_t drc_bands;  // 0: no dynamic range data
    };
    std::vector<Case> cases;
    {
        BitString p;
        p.put(1, 4).put(0, 4).put(0xA5, 8).put(0xA5, 8);  // fill data
        cases.push_back({"fill data", p, 0});
    }
    {
        BitString p;
        p.put(11, 4);                         // dynamic range
        p.put(0, 1).put(0, 1).put(1, 1);      // no pce tag, no exclusions, bands
        p.put(2, 4).put(0, 4);                // drc_band_incr 2
        p.put(40, 8).put(80, 8).put(255, 8);  // three band tops
        p.put(1, 1).put(20, 7).put(0, 1);     // prog_ref_level
        for (int b = 0; b < 3; ++b) p.put(b & 1, 1).put(uint32_t(10 + b), 7);
        cases.push_back({"dynamic range", p, 3});
    }
    {
        BitString p;
        p.put(11, 4).put(1, 1).put(5, 4).put(0, 4).put(1, 1);  // pce tag, exclusions:
        p.put(0x55, 7).put(1, 1).put(0x2A, 7).put(0, 1);       // two groups of seven
        p.put(0, 1).put(0, 1).put(0, 1).put(33, 7);            // no bands, no level; one band
        p.put(1, 4).put(0, 4).put(0x5A, 8);                    // then a fill data payload
        cases.push_back({"dynamic range with exclusions, then fill data", p, 1});
    }
    {
        BitString p;
        p.put(2, 4).put(0, 4).put(3, 8).put(1, 8).put(2, 8).put(3, 8);  // ancillary data of 3 bytes
        cases.push_back({"ancillary data", p, 0});
    }
    {
        BitString p;
        p.put(2, 4).put(1, 4).put(9, 8).put(9, 8);  // data element of another version
        cases.push_back({"data element version 1", p, 0});
    }
    for (const Case& c : cases) {
        auto ctx = make_parse_context();
        auto state = mono_state();
        ASSERT_EQ(c.payload.bits % 8, 0u) << c.what;
        const uint32_t cnt = c.payload.bits / 8;
        BitString s;
        put_count(s, cnt);
        s.append(c.payload);
        const uint32_t end = s.bits;
        s.put(7, 3);
        BitReader br = reader_over(s);
        ASSERT_EQ(fill_element(*ctx, *state, br, 0), 0) << c.what;
        EXPECT_EQ(bits_consumed(br), end) << c.what;
        std::vector<int32_t> expect = {6, int32_t(cnt), c.payload.bytes[0] >> 4, c.payload.bytes[0] & 15};
        for (uint32_t i = 1; i < cnt; ++i) expect.push_back(c.payload.bytes[i]);
        EXPECT_EQ(stream_list(*ctx, FAACStr), expect) << c.what;
        if (c.drc_bands) {
            EXPECT_EQ(state->drc.present, 1) << c.what;
            EXPECT_EQ(state->drc.num_bands, c.drc_bands) << c.what;
        }
    }
}

TEST(FillElement, OnlyTheFirstFillElementIsCaptured) {
    auto ctx = make_parse_context();
    auto state = mono_state();
    BitString s;
    s.put(0, 4);                      // count 0
    s.put(3, 4).put(0, 4).put(0, 4);  // then "AB"
    put_text(s, "AB");
    BitReader br = reader_over(s);
    ASSERT_EQ(standalone_fill_element(*ctx, *state, br), 0);
    EXPECT_EQ(stream_list(*ctx, FAACStr), (std::vector<int32_t>{6, 0}));
    ASSERT_EQ(standalone_fill_element(*ctx, *state, br), 0);
    EXPECT_EQ(stream_list(*ctx, FAACStr), (std::vector<int32_t>{6, 0}));
    EXPECT_EQ(bits_consumed(br), s.bits);
}

TEST(FillElement, SbrPayloadIsSkippedWholeAndLeavesFaacStrEmpty) {
    for (uint32_t type : {13u, 14u}) {
        auto ctx = make_parse_context();
        auto state = mono_state();
        state->element_id[0] = 0;
        BitString s;
        s.put(15, 4).put(6, 8);  // cnt 20
        s.put(type, 4);
        for (int i = 0; i < 19 * 2 + 1; ++i) s.put(0xF, 4);
        const uint32_t end = s.bits;
        s.put(4, 4).put(0, 4).put(0, 4);  // a later identification string "x"
        put_text(s, "x");
        BitReader br = reader_over(s);
        ASSERT_EQ(fill_element(*ctx, *state, br, 0), 0);
        EXPECT_EQ(bits_consumed(br), end);
        EXPECT_EQ(ctx->streams[FAACStr].count, 0);
        EXPECT_TRUE(ctx->flags.fill_captured);
        EXPECT_EQ(state->sbr_present, 1);
        EXPECT_EQ(state->element_has_sbr[0], 1);
        EXPECT_EQ(state->element_has_sbr[1], 0);

        ASSERT_EQ(fill_element(*ctx, *state, br, 0), 0);
        EXPECT_EQ(ctx->streams[FAACStr].count, 0);
    }
}

TEST(FillElement, SbrPayloadInAStandAloneFillElementIsAnError) {
    auto ctx = make_parse_context();
    auto state = mono_state();
    BitString s;
    s.put(2, 4).put(13, 4).put(0, 12);
    BitReader br = reader_over(s);
    EXPECT_EQ(standalone_fill_element(*ctx, *state, br), 24);
    EXPECT_FALSE(state->sbr_present);
}

TEST(FillElement, PayloadClaimingMoreThanTheElementEndsIt) {
    auto ctx = make_parse_context();
    auto state = mono_state();
    BitString s;
    s.put(3, 4);                                    // cnt 3
    s.put(2, 4).put(0, 4).put(255, 8).put(255, 8);  // ancillary length 510+...
    s.put(5, 8);
    BitReader br = reader_over(s);
    EXPECT_EQ(fill_element(*ctx, *state, br, 0), 0);
    EXPECT_TRUE(ctx->flags.fill_captured);
}

}  // namespace
