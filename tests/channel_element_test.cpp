// What the channel element parsers and ics_info push, and where.
#include <gtest/gtest.h>

#include <vector>

#include "parse/channel_element.h"
#include "parse/ics_info.h"
#include "tests/parse_walk.h"

using namespace brevane;
using namespace brevane::test;

namespace {

// Sets just the fields these tests vary; the rest stay as value initialisation leaves them. The
// object types used below are 1 for MAIN, 2 for LC and 4 for LTP.
std::unique_ptr<DecoderState> state_for(uint8_t object_type, uint8_t channels) {
    auto state = std::make_unique<DecoderState>();
    state->sf_index = 4;  // 44.1 kHz: 49 long bands, 14 short
    state->object_type = object_type;
    state->channel_configuration = channels;
    return state;
}

// Writes 11 bits: the reserved bit, window_sequence 0 (long), the shape, max_sfb in 6 bits and a
// zero predictor flag. The fixed last bit means that no prediction or LTP fields follow.
void put_ics_info_long(BitString& s, int shape, int max_sfb) {
    s.put(0, 1).put(0, 2).put(uint32_t(shape), 1).put(uint32_t(max_sfb), 6).put(0, 1);
}

// Global gain (and ics_info) followed by one zero section over max_sfb
// bands, no pulses, TNS or gain control, and so no spectral data.
void put_zero_ics(BitString& s, int global_gain, bool with_ics_info, int max_sfb) {
    s.put(uint32_t(global_gain), 8);
    if (with_ics_info) put_ics_info_long(s, 1, max_sfb);
    // Codebook 0, then the section length in 5 bits. A length of 31 is the escape that calls for
    // another increment, so this helper holds for max_sfb up to 30. With max_sfb 0 there is no
    // section to write.
    if (max_sfb > 0) s.put(0, 4).put(uint32_t(max_sfb), 5);
    s.put(0, 1).put(0, 1).put(0, 1);
}

// MAIN prediction at max_sfb 49: prediction_used for the 40 bands that
// prediction covers at 44.1 kHz, then nothing more.
std::vector<std::pair<uint32_t, int>> main_full_fields() {
    std::vector<std::pair<uint32_t, int>> f = {{0, 1}, {0, 2}, {0, 1}, {49, 6}, {1, 1}, {0, 1}};
    // 40 flags and not 49: the count is the smaller of max_sfb and the prediction limit. Setting
    // every third one makes a shifted or dropped flag show up.
    for (int i = 0; i < 40; ++i) f.push_back({uint32_t(i % 3 == 0), 1});
    return f;
}
// The same values as main_full_fields without their widths; the two have to be changed together.
std::vector<int32_t> main_full_icsi() {
    std::vector<int32_t> v = {0, 0, 0, 49, 1, 0};
    for (int i = 0; i < 40; ++i) v.push_back(i % 3 == 0);
    return v;
}

TEST(IcsInfo, PushedLists) {
    struct Case {
        const char* what;
        uint8_t object_type;
        bool static_mode;
        bool first_element;
        bool common_window;
        std::vector<std::pair<uint32_t, int>> fields;
        std::vector<int32_t> icsi;
        uint8_t error;
    };
    // Outside static mode the list holds the fields in the order read. Static mode leaves out the
    // reserved bit, and after the first element the window shape too, so {0, 3, 1, 49, 0} becomes
    // {3, 49, 0}. In the LTP case three band flags (1, 1, 0) follow the lag and coefficient, and
    // the last 0 says that the second channel has no LTP data.
    const Case cases[] = {
        {"LC long window", 2, false, true, false,
         {{0, 1}, {0, 2}, {1, 1}, {40, 6}, {0, 1}}, {0, 0, 1, 40, 0}, 0},
        {"LC eight short windows", 2, false, true, false,
         {{0, 1}, {2, 2}, {0, 1}, {12, 4}, {90, 7}}, {0, 2, 0, 12, 90}, 0},
        {"static mode after the first element", 2, true, false, false,
         {{0, 1}, {3, 2}, {1, 1}, {49, 6}, {0, 1}}, {3, 49, 0}, 0},
        {"static mode, first element", 2, true, true, false,
         {{1, 1}, {1, 2}, {1, 1}, {20, 6}, {0, 1}}, {1, 1, 20, 0}, 0},
        {"MAIN prediction with reset", 1, false, true, false,
         {{0, 1}, {0, 2}, {0, 1}, {3, 6}, {1, 1}, {1, 1}, {5, 5}, {1, 1}, {0, 1}, {1, 1}},
         {0, 0, 0, 3, 1, 1, 5, 1, 0, 1}, 0},
        {"MAIN prediction limited to the prediction bands", 1, false, true, false,
         main_full_fields(), main_full_icsi(), 0},
        {"LTP in a common window", 4, false, true, true,
         {{0, 1}, {0, 2}, {0, 1}, {3, 6}, {1, 1}, {1, 1}, {1000, 11}, {5, 3}, {1, 1}, {1, 1}, {0, 1}, {0, 1}},
         {0, 0, 0, 3, 1, 1, 1000, 5, 1, 1, 0, 0}, 0},
        {"max_sfb equal to num_swb", 2, false, true, false,
         {{0, 1}, {0, 2}, {0, 1}, {49, 6}, {0, 1}}, {0, 0, 0, 49, 0}, 0},
        {"max_sfb above num_swb", 2, false, true, false, {{0, 1}, {0, 2}, {0, 1}, {50, 6}}, {0, 0, 0, 50}, 16},
        {"short max_sfb above num_swb", 2, false, true, false,
         {{0, 1}, {2, 2}, {0, 1}, {15, 4}, {0, 7}}, {0, 2, 0, 15, 0}, 16},
    };
    for (const Case& c : cases) {
        auto ctx = make_parse_context();
        ctx->options.static_mode = c.static_mode;
        ctx->flags.first_element_pending = c.first_element;
        auto state = state_for(c.object_type, 1);
        BitString s;
        for (auto [v, n] : c.fields) s.put(v, n);
        BitReader br = reader_over(s);
        IcStream ics{};
        EXPECT_EQ(ics_info(*ctx, *state, ics, br, c.common_window), c.error) << c.what;
        // A refused max_sfb ends the parse early, so the position is compared on success only. The
        // list is checked either way: the value over the limit has already been pushed when error
        // 16 is returned.
        if (c.error == 0) {
            EXPECT_EQ(bits_consumed(br), s.bits) << c.what;
        }
        EXPECT_EQ(stream_list(*ctx, ICSI), c.icsi) << c.what;
    }
}

TEST(SingleChannelElement, StcListWithThePeekedNextId) {
    struct Case {
        const char* what;
        uint32_t next_id;
        bool first_block;
        std::vector<int32_t> stc;
        std::vector<int32_t> faac;
    };
    // The last value of the list is the id of the next element. With first_block_pending false
    // nothing is pushed to STC, though the bits are the same as in the first case.
    const Case cases[] = {
        {"end follows", 7, true, {5, 0, 0, 7}, {}},
        {"fill element follows", 6, true, {5, 0, 0, 6}, {6, 0}},
        {"later block in static mode", 7, false, {}, {}},
    };
    for (const Case& c : cases) {
        auto ctx = make_parse_context();
        ctx->flags.first_block_pending = c.first_block;
        auto state = state_for(2, 1);
        BitString s;
        s.put(5, 4);
        put_zero_ics(s, 120, true, 10);
        s.put(c.next_id, 3);
        if (c.next_id == 6) s.put(0, 4);  // empty fill element
        // An id of 7 is only peeked at: 38 bits are written and 35 consumed. An id of 6 brings the
        // fill element in as well, so all 42 bits are used and its id and count go to FAACStr.
        const uint32_t end = s.bits - (c.next_id == 6 ? 0 : 3);
        BitReader br = reader_over(s);
        ASSERT_EQ(single_channel_element(*ctx, *state, br), 0) << c.what;
        EXPECT_EQ(bits_consumed(br), end) << c.what;
        EXPECT_EQ(stream_list(*ctx, STC), c.stc) << c.what;
        EXPECT_EQ(stream_list(*ctx, FAACStr), c.faac) << c.what;
        EXPECT_EQ(ctx->streams[GG].history[0], 120);
        EXPECT_EQ(ctx->streams[QMDCT_0].count, 0);  // handed over and flushed
    }
}

TEST(ChannelPairElement, CommonWindowWithMsMask) {
    auto ctx = make_parse_context();
    auto state = state_for(4, 2);  // LTP syntax
    BitString s;
    s.put(3, 4).put(1, 1);         // tag 3, common window
    put_ics_info_long(s, 0, 4);    // no predictor data
    s.put(1, 2);                   // ms_mask_present 1
    s.put(1, 1).put(0, 1).put(1, 1).put(1, 1);
    // No ics_info here: in a common window both channels share the one written before the mask.
    put_zero_ics(s, 90, false, 4);
    put_zero_ics(s, 91, false, 4);
    s.put(7, 3);
    BitReader br = reader_over(s);
    ASSERT_EQ(channel_pair_element(*ctx, *state, br), 0);
    EXPECT_EQ(bits_consumed(br), s.bits - 3);
    // Tag 3, common window 1, ms_mask_present 1, the four mask bits 1 0 1 1, then two zero flags
    // for each channel. Unlike in the single channel element, the peeked id 7 isn't in the list.
    EXPECT_EQ(stream_list(*ctx, STC), (std::vector<int32_t>{3, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(stream_list(*ctx, ICSI), (std::vector<int32_t>{0, 0, 0, 4, 0}));
    // The second channel's gain: the newest value is at index 0, so 90 has moved on.
    EXPECT_EQ(ctx->streams[GG].history[0], 91);
}

TEST(ChannelPairElement, SeparateWindowsReadTwoIcsInfos) {
    auto ctx = make_parse_context();
    auto state = state_for(2, 2);
    BitString s;
    s.put(0, 4).put(0, 1);  // tag 0, no common window
    put_zero_ics(s, 90, true, 7);
    put_zero_ics(s, 91, true, 9);
    s.put(6, 3).put(0, 4);  // an empty fill element follows
    BitReader br = reader_over(s);
    ASSERT_EQ(channel_pair_element(*ctx, *state, br), 0);
    EXPECT_EQ(bits_consumed(br), s.bits);
    EXPECT_EQ(stream_list(*ctx, STC), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    // Two lists of five values, one per channel, told apart by max_sfb 7 and 9.
    EXPECT_EQ(stream_list(*ctx, ICSI), (std::vector<int32_t>{0, 0, 1, 7, 0, 0, 0, 1, 9, 0}));
    EXPECT_EQ(stream_list(*ctx, FAACStr), (std::vector<int32_t>{6, 0}));
}

}  // namespace
