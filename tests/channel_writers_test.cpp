/*
 * Checks the writers that turn lists of decoded values back into AAC bits: ADTS headers,
 * identification elements, ics_info, section, scalefactor and TNS data. A test states its fields
 * as value and width pairs; values_of makes the list a writer reads through a ListCursor, bits_of
 * the bits it has to produce, and written_bits fetches what landed in the Scratch buffer. The
 * FrameRecord links the steps: sf_index, window_sequence and max_sfb are set first,
 * compute_window_grouping derives the band layout from them, and the section, scalefactor and TNS
 * tests build on that. Damage in a list shows up in the record's error field.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "stage/run_context.h"
#include "syntax/standard_tables.h"
#include "write/adts_writer.h"
#include "write/bit_writer.h"
#include "write/channel_writers.h"
#include "write/frame_record.h"

using namespace brevane;

namespace {

using Fields = std::vector<std::pair<int, int>>;  // value, width

std::vector<int> values_of(const Fields& f) {
    std::vector<int> v;
    for (auto [value, width] : f) v.push_back(value);
    return v;
}

// Highest bit first, so {5, 3} gives 1, 0, 1. Bits above the width are dropped: 0xFFFF with width
// 12 gives twelve ones.
std::vector<int> bits_of(const Fields& f) {
    std::vector<int> bits;
    for (auto [value, width] : f)
        for (int b = width - 1; b >= 0; --b) bits.push_back((value >> b) & 1);
    return bits;
}

// Reads the first n bits, highest bit of each byte first: bit 9 is bit 6 of buf[1]. n must not
// exceed eight times the buffer's size.
std::vector<int> written_bits(const std::vector<uint8_t>& buf, int n) {
    std::vector<int> bits;
    for (int i = 0; i < n; ++i) bits.push_back((buf[i / 8] >> (7 - i % 8)) & 1);
    return bits;
}

// The cursor only points into the vector, so the list must be a named object that outlives the
// cursor and isn't resized meanwhile.
ListCursor cursor_over(const std::vector<int>& v) {
    ListCursor c;
    c.values = v.data();
    c.count = static_cast<int32_t>(v.size());
    return c;
}

// buf has to be declared before bw: members are initialised in that order, and the writer takes
// buf's address. For the same reason a copied Scratch would still write into the first one's
// buffer.
struct Scratch {
    std::vector<uint8_t> buf = std::vector<uint8_t>(2048);
    BitWriter bw = make_bit_writer(buf.data(), 2048);
};

// Scalefactor codeword of a difference as bits.
Fields sf_codeword(int diff) {
    // The table starts at difference -60, so -1 is found at index 59; valid differences run from
    // -60 to 60.
    return {{static_cast<int>(kScalefactorCodebook.codes[diff + 60]), kScalefactorCodebook.lengths[diff + 60]}};
}

// The scalefactor writer takes its codewords from the list one bit per value, so {5, 3} becomes
// {1, 1}, {0, 1}, {1, 1}.
Fields as_single_bits(const Fields& f) {
    Fields out;
    for (int b : bits_of(f)) out.push_back({b, 1});
    return out;
}

}  // namespace

TEST(AdtsWriter, HeaderCrcAndInPlaceRewrite) {
    RunContext ctx;
    auto rec = std::make_unique<FrameRecord>();
    // The sync value in the list is sixteen ones, of which twelve are written. The fourth field,
    // protection_absent, is 0, so the 16 CRC bits follow the 56 header bits and make 72.
    const Fields header = {{0xFFFF, 12}, {0, 1}, {0, 2}, {0, 1}, {1, 2}, {4, 4}, {0, 1}, {2, 3}, {0, 1}, {0, 1},
                           {1, 1},       {0, 1}, {371, 13}, {0x7FF, 11}, {0, 2}, {0xBEEF, 16}};
    std::vector<int> list = values_of(header);
    Scratch s;
    ListCursor c = cursor_over(list);
    EXPECT_EQ(write_adts_header_from_list(ctx, s.bw, *rec, c), 72);
    Fields expected = header;
    expected[0].first = 0xFFF;
    EXPECT_EQ(written_bits(s.buf, 72), bits_of(expected));
    EXPECT_EQ(rec->adts.profile, 1);
    EXPECT_EQ(rec->adts.sf_index, 4);
    EXPECT_EQ(rec->adts.channel_configuration, 2);
    EXPECT_EQ(rec->adts.aac_frame_length, 371);
    EXPECT_EQ(rec->error, kErrNone);
    EXPECT_TRUE(ctx.flags.first_header_pending);

    // The correction rewrites the 56 header bits and leaves the CRC alone.
    rec->adts.aac_frame_length = 300;
    // A new writer starts at the first byte again. The 56 bits end on a byte boundary, so the CRC
    // behind them isn't touched; field 12, the frame length, is the one that changes.
    BitWriter again = make_bit_writer(s.buf.data(), 2048);
    EXPECT_EQ(rewrite_adts_header(again, *rec), 56);
    expected[12].first = 300;
    EXPECT_EQ(written_bits(s.buf, 72), bits_of(expected));

    // A list that ends early marks the frame as damaged.
    std::vector<int> cut(list.begin(), list.begin() + 10);
    ListCursor cc = cursor_over(cut);
    Scratch s2;
    write_adts_header_from_list(ctx, s2.bw, *rec, cc);
    EXPECT_EQ(rec->error, kErrListExhausted);
}

TEST(AdtsWriter, StaticModeWritesConstantsAndRepeatsFirstFrameFields) {
    RunContext ctx;
    ctx.options.static_mode = true;
    auto rec = std::make_unique<FrameRecord>();
    // Only the fields that static mode doesn't write as constants. The CRC value is in the list
    // but not in the output: protection_absent is written as 1 and the header ends at 56 bits.
    std::vector<int> first = {0, 1, 3, 1, 200, 0x1234};  // ID, profile, sf_index, channel_configuration, length, CRC
    Scratch s;
    ListCursor c = cursor_over(first);
    EXPECT_EQ(write_adts_header_from_list(ctx, s.bw, *rec, c), 56);
    const Fields expected = {{0xFFF, 12}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {3, 4}, {0, 1}, {1, 3}, {0, 1},
                             {0, 1},      {0, 1}, {0, 1}, {200, 13}, {2047, 11}, {0, 2}};
    EXPECT_EQ(written_bits(s.buf, 56), bits_of(expected));
    EXPECT_FALSE(ctx.flags.first_header_pending);

    // The first call cleared first_header_pending, so a later header takes just the frame length
    // from the list. ctx and rec are passed on unchanged, because the other fields have to repeat
    // those of the first frame.
    std::vector<int> later = {150};
    Scratch s2;
    ListCursor c2 = cursor_over(later);
    EXPECT_EQ(write_adts_header_from_list(ctx, s2.bw, *rec, c2), 56);
    Fields expected2 = expected;
    expected2[12].first = 150;
    EXPECT_EQ(written_bits(s2.buf, 56), bits_of(expected2));
    EXPECT_EQ(rec->error, kErrNone);
}

TEST(AdtsWriter, IdentificationElementShapes) {
    struct Case {
        std::vector<int> list;
        int bits;
    };
    // Count 15 is the escape, giving 15 + 20 - 1 = 34 bytes: the two zeros are 4 bits each and
    // fill the first byte, and 33 letters follow.
    std::vector<int> escaped = {6, 15, 20, 0, 0};
    for (int i = 0; i < 33; ++i) escaped.push_back('a' + i % 26);
    std::vector<int> text = {6, 4, 0, 0, 'L', 'a', 'v'};
    // The bit counts are id, count, escape and payload. A count of 0 ends the element after 7
    // bits, and an empty list writes nothing and is no error, unlike a header list that is cut
    // short.
    const std::vector<Case> cases = {
        {escaped, 3 + 4 + 8 + 8 + 8 * 33},
        {text, 3 + 4 + 8 * 4},
        {{6, 0}, 7},
        {{}, 0},
    };
    for (const Case& c : cases) {
        auto rec = std::make_unique<FrameRecord>();
        Scratch s;
        ListCursor cur = cursor_over(c.list);
        EXPECT_EQ(write_id_string_element_from_list(s.bw, *rec, cur), c.bits);
        EXPECT_EQ(rec->error, kErrNone);
    }
    // Payload bytes are written as they came.
    auto rec = std::make_unique<FrameRecord>();
    Scratch s;
    ListCursor cur = cursor_over(text);
    write_id_string_element_from_list(s.bw, *rec, cur);
    EXPECT_EQ(written_bits(s.buf, 39), bits_of({{6, 3}, {4, 4}, {0, 4}, {0, 4}, {'L', 8}, {'a', 8}, {'v', 8}}));
}

TEST(ChannelWriters, IcsInfoForms) {
    struct Case {
        const char* name;
        bool static_mode;
        int object_type;
        int common_window;
        Fields fields;  // as written; in static mode the first (reserved) field is not in the list
        int max_sfb, window_sequence, num_window_groups;
    };
    Fields main_pred = {{0, 1}, {0, 2}, {1, 1}, {45, 6}, {1, 1}, {1, 1}, {7, 5}};
    for (int i = 0; i < 40; ++i) main_pred.push_back({i % 3 == 0, 1});  // limit: min(45, 40) at 44.1 kHz
    // Two LTP blocks follow, as the common window carries one for each channel: a present flag,
    // the lag, the coefficient and 12 band flags for max_sfb 12. The lags 1000 and 1001 differ so
    // that swapped blocks would be noticed.
    Fields ltp = {{0, 1}, {1, 2}, {0, 1}, {12, 6}, {1, 1}};
    for (int block = 0; block < 2; ++block) {
        ltp.push_back({1, 1});
        ltp.push_back({1000 + block, 11});
        ltp.push_back({5, 3});
        for (int i = 0; i < 12; ++i) ltp.push_back({i & 1, 1});
    }
    // The grouping value 91 is 1011011 in binary; each of its two zero bits starts a new group,
    // which gives three. Long windows have a single group.
    const std::vector<Case> cases = {
        {"long", false, 2, 0, {{0, 1}, {0, 2}, {1, 1}, {49, 6}, {0, 1}}, 49, 0, 1},
        {"short", false, 2, 0, {{0, 1}, {2, 2}, {0, 1}, {14, 4}, {91, 7}}, 14, 2, 3},
        {"main prediction", false, 1, 0, main_pred, 45, 0, 1},
        {"ltp with common window", false, 4, 1, ltp, 12, 1, 1},
        {"static", true, 2, 0, {{0, 1}, {3, 2}, {1, 1}, {20, 6}, {0, 1}}, 20, 3, 1},
    };
    for (const Case& c : cases) {
        RunContext ctx;
        ctx.options.static_mode = c.static_mode;
        auto rec = std::make_unique<FrameRecord>();
        // The ADTS profile is the object type less one, so LC (2) is stored as 1.
        rec->adts.profile = c.object_type - 1;
        rec->adts.sf_index = 4;
        rec->common_window = c.common_window;
        std::vector<int> list = values_of(c.fields);
        // The reserved bit isn't in a static mode list but is still written, so the output is
        // compared with the full fields.
        if (c.static_mode) list.erase(list.begin());
        Scratch s;
        ListCursor cur = cursor_over(list);
        const int bits = write_ics_info_from_list(ctx, s.bw, *rec, cur);
        EXPECT_EQ(bits, static_cast<int>(bits_of(c.fields).size())) << c.name;
        EXPECT_EQ(written_bits(s.buf, bits), bits_of(c.fields)) << c.name;
        EXPECT_EQ(cur.pos, cur.count) << c.name;
        EXPECT_EQ(rec->max_sfb, c.max_sfb) << c.name;
        EXPECT_EQ(rec->window_sequence, c.window_sequence) << c.name;
        EXPECT_EQ(rec->num_window_groups, c.num_window_groups) << c.name;
        EXPECT_EQ(rec->error, kErrNone) << c.name;
    }
}

TEST(ChannelWriters, WindowGrouping) {
    auto rec = std::make_unique<FrameRecord>();
    rec->adts.sf_index = 8;  // 16 kHz
    rec->window_sequence = 2;
    rec->scale_factor_grouping = 0;
    ASSERT_TRUE(compute_window_grouping(*rec));
    EXPECT_EQ(rec->num_window_groups, 8);
    EXPECT_EQ(rec->num_swb, kNumSwbShort128[8]);
    EXPECT_EQ(rec->sect_sfb_offset[7][rec->num_swb], 128);

    // Read from the highest bit, one bit for each window after the first: 1 joins the previous
    // group, 0 opens a new one. Offsets within a group grow with its length, so the third group
    // has three times the plain band offsets, and the last ends at 2 * 128 = 256.
    rec->scale_factor_grouping = 0b1001101;  // groups of 2, 1, 3 and 2 windows
    ASSERT_TRUE(compute_window_grouping(*rec));
    ASSERT_EQ(rec->num_window_groups, 4);
    EXPECT_EQ(rec->window_group_length[0], 2);
    EXPECT_EQ(rec->window_group_length[1], 1);
    EXPECT_EQ(rec->window_group_length[2], 3);
    EXPECT_EQ(rec->window_group_length[3], 2);
    for (int sfb = 0; sfb <= rec->num_swb; ++sfb) EXPECT_EQ(rec->sect_sfb_offset[2][sfb], 3 * rec->swb_offset[sfb]);
    EXPECT_EQ(rec->sect_sfb_offset[3][rec->num_swb], 256);

    rec->window_sequence = 0;
    // The largest value allowed: max_sfb may equal the number of bands, and one more has to fail
    // with kErrBandLimit.
    rec->max_sfb = kNumSwbLong1024[8];
    EXPECT_TRUE(compute_window_grouping(*rec));
    EXPECT_EQ(rec->swb_offset[rec->num_swb], 1024);
    rec->max_sfb += 1;
    EXPECT_FALSE(compute_window_grouping(*rec));
    EXPECT_EQ(rec->error, kErrBandLimit);
}

TEST(ChannelWriters, SectionData) {
    auto rec = std::make_unique<FrameRecord>();
    rec->adts.sf_index = 4;
    rec->max_sfb = 40;
    // Needed before the list is read, and again after each change of window_sequence or grouping,
    // since the sections are laid out per window group.
    ASSERT_TRUE(compute_window_grouping(*rec));
    // A section of exactly 31 bands needs a second increment of 0.
    const Fields fields = {{11, 4}, {31, 5}, {0, 5}, {0, 4}, {2, 5}, {13, 4}, {7, 5}};
    // The sections cover 31 + 0, 2 and 7 bands, together the 40 of max_sfb. The third one
    // therefore starts at 33, and band 35 gets its codebook 13.
    std::vector<int> list = values_of(fields);
    ListCursor cur = cursor_over(list);
    read_section_list(*rec, cur);
    ASSERT_EQ(rec->num_sec[0], 3);
    EXPECT_EQ(rec->sect_end[0][0], 31);
    EXPECT_EQ(rec->sect_start[0][2], 33);
    EXPECT_EQ(rec->sfb_cb[0][35], 13);
    Scratch s;
    const int bits = write_section_data(s.bw, *rec);
    EXPECT_EQ(written_bits(s.buf, bits), bits_of(fields));

    // Short windows: 3-bit lengths with 7 as the escape, per group.
    rec->window_sequence = 2;
    rec->max_sfb = 9;
    rec->scale_factor_grouping = 0x7E;  // two groups
    ASSERT_TRUE(compute_window_grouping(*rec));
    // 0x7E joins the first seven windows and leaves the last alone. The first group is one section
    // of 7 + 2 = 9 bands; the second has 7 + 0 and 2, so both reach max_sfb 9.
    const Fields short_fields = {{1, 4}, {7, 3}, {2, 3}, {3, 4}, {7, 3}, {0, 3}, {5, 4}, {2, 3}};
    std::vector<int> short_list = values_of(short_fields);
    ListCursor sc = cursor_over(short_list);
    read_section_list(*rec, sc);
    EXPECT_EQ(rec->num_sec[0], 1);
    EXPECT_EQ(rec->num_sec[1], 2);
    Scratch s2;
    const int short_bits = write_section_data(s2.bw, *rec);
    EXPECT_EQ(written_bits(s2.buf, short_bits), bits_of(short_fields));
    EXPECT_EQ(rec->error, kErrNone);
}

TEST(ChannelWriters, DamagedSectionListsStop) {
    auto rec = std::make_unique<FrameRecord>();
    rec->adts.sf_index = 4;
    rec->max_sfb = 40;
    ASSERT_TRUE(compute_window_grouping(*rec));
    // Read as pairs of codebook 0 and length 0, the values make 200 sections without moving
    // forward, so a limit on the number of sections has to end the loop.
    std::vector<int> zero_lengths(400, 0);  // sections of length 0 never reach max_sfb
    ListCursor c1 = cursor_over(zero_lengths);
    read_section_list(*rec, c1);
    EXPECT_EQ(rec->error, kErrSectionLimit);

    // A new record, so that the error left by the first list can't be taken for one found in this
    // list.
    auto rec2 = std::make_unique<FrameRecord>();
    rec2->adts.sf_index = 4;
    rec2->max_sfb = 40;
    ASSERT_TRUE(compute_window_grouping(*rec2));
    // One section of 5 bands out of 40, then nothing. Which error is recorded is left open.
    std::vector<int> cut = {1, 5};
    ListCursor c2 = cursor_over(cut);
    read_section_list(*rec2, c2);
    EXPECT_NE(rec2->error, kErrNone);
}

TEST(ChannelWriters, ScalefactorCodewordsAreCopiedThrough) {
    auto rec = std::make_unique<FrameRecord>();
    rec->adts.sf_index = 4;
    rec->max_sfb = 6;
    rec->global_gain = 100;
    ASSERT_TRUE(compute_window_grouping(*rec));
    // Band 0 has codebook 0 and takes no codeword, so five codes serve six bands. The first band
    // with 13 (noise) carries a plain 9-bit value, here 300; the later one has a codeword like the
    // rest.
    const int cbs[6] = {0, 11, 13, 14, 13, 1};
    for (int b = 0; b < 6; ++b) rec->sfb_cb[0][b] = cbs[b];
    Fields written;
    for (const Fields& f : {sf_codeword(-1), Fields{{300, 9}}, sf_codeword(7), sf_codeword(-3), sf_codeword(60)})
        written.insert(written.end(), f.begin(), f.end());
    std::vector<int> list = values_of(as_single_bits(written));
    ListCursor cur = cursor_over(list);
    Scratch s;
    const int bits = write_scale_factor_data_from_list(s.bw, *rec, cur);
    EXPECT_EQ(written_bits(s.buf, bits), bits_of(written));
    EXPECT_EQ(cur.pos, cur.count);
    EXPECT_EQ(rec->error, kErrNone);

    // 99 + 60 + 60 + 60 leaves 0..255: the stream is damaged.
    rec->sfb_cb[0][2] = rec->sfb_cb[0][3] = rec->sfb_cb[0][4] = 11;
    std::vector<int> bad = values_of(as_single_bits(sf_codeword(-1)));
    for (int i = 0; i < 3; ++i) {
        auto more = values_of(as_single_bits(sf_codeword(60)));
        bad.insert(bad.end(), more.begin(), more.end());
    }
    ListCursor bc = cursor_over(bad);
    Scratch s2;
    write_scale_factor_data_from_list(s2.bw, *rec, bc);
    EXPECT_EQ(rec->error, kErrScalefactorRange);
}

TEST(ChannelWriters, TnsData) {
    RunContext ctx;
    auto rec = std::make_unique<FrameRecord>();
    rec->adts.sf_index = 4;
    rec->window_sequence = 0;
    ASSERT_TRUE(compute_window_grouping(*rec));
    // Two filters. The first has length 20 and order 3; coefficient resolution 1 means 4 bits, and
    // the compress flag takes one off, so its coefficients are 3 bits wide. The second has order 0
    // and ends there, without direction, compress flag or coefficients.
    const Fields long_fields = {{1, 1}, {2, 2}, {1, 1}, {20, 6}, {3, 5}, {1, 1}, {1, 1}, {5, 3}, {1, 3}, {7, 3},
                                {10, 6}, {0, 5}};
    std::vector<int> list = values_of(long_fields);
    ListCursor cur = cursor_over(list);
    Scratch s;
    const int bits = write_tns_data_from_list(s.bw, *rec, cur);
    EXPECT_EQ(written_bits(s.buf, bits), bits_of(long_fields));
    EXPECT_EQ(cur.pos, cur.count);

    // Static mode without -t: tns_data_present 0 and no list is decoded.
    ctx.options.static_mode = true;
    Scratch s2;
    // The 1 returned is the width of the lone flag.
    EXPECT_EQ(write_tns_data(ctx, s2.bw, *rec), 1);
    EXPECT_EQ(s2.buf[0], 0);
}
