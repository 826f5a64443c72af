// Huffman decoding of spectra and scalefactors, escapes, section data,
// pulses and the band-limited spectrum hand-off.
#include "parse/spectral_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "syntax/frame_syntax.h"
#include "syntax/huffman_decode_tables.h"
#include "parse/individual_channel_stream.h"
#include "parse/scale_factors.h"
#include "parse/section_data.h"
#include "parse/spectrum_handoff.h"
#include "parse/ics_info.h"
#include "tests/parse_walk.h"

using namespace brevane;
using namespace brevane::test;

namespace {

// Escape bits of a magnitude of at least 16.
void put_escape(BitString& s, int magnitude) {
    int n = 4;
    while ((1 << (n + 1)) <= magnitude) ++n;
    for (int i = 4; i < n; ++i) s.put(1, 1);
    s.put(0, 1).put(uint32_t(magnitude - (1 << n)), n);
}

TEST(SpectralCodeword, EveryEntryOfEveryCodebookDecodes) {
    for (int cb = 1; cb <= 11; ++cb) {
        const HuffmanCodebook& book = kSpectralCodebooks[cb];
        const int dim = codebook_dimension(cb);
        for (int index = 0; index < book.size; ++index) {
            const SpectralEntry e = spectral_entry_values(cb, index);
            // Expected values: alternate signs on the unsigned books and give
            // escaped values magnitudes that need prefixes of 0 to 8 ones.
            std::vector<int32_t> expect(e.values, e.values + dim);
            BitString s;
            s.put_code(book, index);
            if (codebook_unsigned(cb)) {
                for (int k = 0; k < dim; ++k) {
                    if (expect[k] == 0) continue;
                    const bool negative = (index + k) % 2 == 1;
                    s.put(negative, 1);
                    if (negative) expect[k] = -expect[k];
                }
                for (int k = 0; k < dim; ++k) {
                    if (cb != 11 || (expect[k] != 16 && expect[k] != -16)) continue;
                    const int magnitude = 16 + (index * 977 + k * 131) % 8176;
                    put_escape(s, magnitude);
                    expect[k] = expect[k] < 0 ? -magnitude : magnitude;
                }
            }
            s.put(0x5A5, 12);  // what follows must stay unread
            BitReader br = reader_over(s);
            int32_t values[4] = {};
            ASSERT_EQ(decode_spectral_codeword(cb, br, values), 0) << "cb " << cb << " index " << index;
            EXPECT_EQ(std::vector<int32_t>(values, values + dim), expect) << "cb " << cb << " index " << index;
            EXPECT_EQ(bits_consumed(br), s.bits - 12) << "cb " << cb << " index " << index;
        }
    }
}

TEST(SpectralCodeword, EscapeSequences) {
    struct Case {
        int32_t value;
        std::vector<int> bits;
        int32_t expect;
    };
    const Case cases[] = {
        {16, {0, 0, 0, 0, 0}, 16},
        {16, {1, 0, 0, 0, 0, 0, 0}, 32},
        {16, {0, 1, 1, 1, 1}, 31},
        {-16, {1, 0, 0, 0, 0, 0, 1}, -33},
        {16, {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 8191},
        {15, {1, 1, 1}, 15},  // no escape: nothing is read
    };
    for (const Case& c : cases) {
        BitString s;
        for (int b : c.bits) s.put(uint32_t(b), 1);
        BitReader br = reader_over(s);
        int32_t v = c.value;
        EXPECT_EQ(decode_escape(br, v), 0);
        EXPECT_EQ(v, c.expect);
        EXPECT_EQ(bits_consumed(br), c.value == 15 ? 0u : s.bits);
    }
    // A prefix of nine ones would give values above 8191.
    BitString s;
    s.put(0x1FF, 9).put(0, 1).put(0, 13);
    BitReader br = reader_over(s);
    int32_t v = 16;
    EXPECT_EQ(decode_escape(br, v), kErrEscapeRange);
}

TEST(SpectralCodeword, ReservedAndUnknownCodebooks) {
    BitString s;
    s.put(0, 32);
    BitReader br = reader_over(s);
    int32_t values[4];
    EXPECT_EQ(decode_spectral_codeword(12, br, values), 3);
    EXPECT_EQ(decode_spectral_codeword(0, br, values), 11);
    EXPECT_EQ(decode_spectral_codeword(13, br, values), 11);
}

TEST(ScalefactorCodeword, EveryIndexPushesItsBits) {
    const HuffmanCodebook& book = kScalefactorCodebook;
    for (int index = 0; index < book.size; ++index) {
        auto ctx = make_parse_context();
        BitString s;
        s.put_code(book, index).put(1, 1);
        BitReader br = reader_over(s);
        EXPECT_EQ(decode_sf_codeword(*ctx, br), index);
        std::vector<int32_t> bits;
        for (int i = book.lengths[index] - 1; i >= 0; --i) bits.push_back(int32_t((book.codes[index] >> i) & 1));
        EXPECT_EQ(stream_list(*ctx, SCF), bits) << "index " << index;
    }
}

// A long-window stream at 44.1 kHz with the given band codebooks.
IcStream long_stream(const std::vector<uint8_t>& band_cbs, uint8_t global_gain) {
    DecoderState state;
    state.sf_index = 4;
    IcStream ics{};
    ics.window_sequence = 0;
    compute_window_grouping(state, ics);
    ics.max_sfb = uint8_t(band_cbs.size());
    ics.global_gain = global_gain;
    for (size_t b = 0; b < band_cbs.size(); ++b) ics.sfb_cb[0][b] = band_cbs[b];
    return ics;
}

TEST(ScaleFactors, FirstNoiseBandPushesNineBitsThenCodewords) {
    auto ctx = make_parse_context();
    IcStream ics = long_stream({13, 13, 1, 15, 0}, 100);
    BitString s;
    s.put(300, 9);                             // first noise energy
    s.put_code(kScalefactorCodebook, 60 + 2);  // noise +2
    s.put_code(kScalefactorCodebook, 60 - 3);  // scale factor -3
    s.put_code(kScalefactorCodebook, 60 + 5);  // intensity +5
    BitReader br = reader_over(s);
    ASSERT_EQ(decode_scale_factors(*ctx, ics, br), 0);
    EXPECT_EQ(bits_consumed(br), s.bits);

    std::vector<int32_t> expect = {1, 0, 0, 1, 0, 1, 1, 0, 0};  // 300, most significant bit first
    for (int index : {62, 57, 65})
        for (int i = kScalefactorCodebook.lengths[index] - 1; i >= 0; --i)
            expect.push_back(int32_t((kScalefactorCodebook.codes[index] >> i) & 1));
    EXPECT_EQ(stream_list(*ctx, SCF), expect);
    EXPECT_EQ(ics.scalefactors[0][0], 100 - 90 + 300 - 256);
    EXPECT_EQ(ics.scalefactors[0][1], 56);
    EXPECT_EQ(ics.scalefactors[0][2], 97);
    EXPECT_EQ(ics.scalefactors[0][3], 5);
    EXPECT_EQ(ics.scalefactors[0][4], 0);
}

TEST(ScaleFactors, DifferencesPushTheirCodewordBits) {
    auto ctx = make_parse_context();
    IcStream ics = long_stream({1, 1}, 50);
    BitString s;
    s.put_code(kScalefactorCodebook, 60).put_code(kScalefactorCodebook, 59);
    BitReader br = reader_over(s);
    ASSERT_EQ(decode_scale_factors(*ctx, ics, br), 0);
    EXPECT_EQ(stream_list(*ctx, SCF), (std::vector<int32_t>{0, 1, 0, 0}));
    EXPECT_EQ(ics.scalefactors[0][1], 49);
}

TEST(ScaleFactors, ScaleFactorBelowZeroIsAnError) {
    auto ctx = make_parse_context();
    IcStream ics = long_stream({1}, 0);
    BitString s;
    s.put_code(kScalefactorCodebook, 59);
    BitReader br = reader_over(s);
    EXPECT_EQ(decode_scale_factors(*ctx, ics, br), 4);
}

TEST(SectionData, LongSectionOfThirtyOnePushesTwoIncrements) {
    auto ctx = make_parse_context();
    IcStream ics = long_stream(std::vector<uint8_t>(40, 0), 100);
    BitString s;
    s.put(1, 4).put(31, 5).put(0, 5);  // codebook 1, 31 bands
    s.put(0, 4).put(9, 5);             // codebook 0, 9 bands
    BitReader br = reader_over(s);
    ASSERT_EQ(section_data(*ctx, ics, br), 0);
    EXPECT_EQ(stream_list(*ctx, SBN), (std::vector<int32_t>{1, 31, 0, 0, 9}));
    EXPECT_EQ(ics.num_sec[0], 2);
    EXPECT_EQ(ics.sect_end[0][0], 31);
    EXPECT_EQ(ics.sect_start[0][1], 31);
    EXPECT_EQ(ics.sect_end[0][1], 40);
    EXPECT_EQ(ics.sfb_cb[0][30], 1);
    EXPECT_EQ(ics.sfb_cb[0][31], 0);
}

TEST(SectionData, ShortWindowsUseThreeBitIncrements) {
    auto ctx = make_parse_context();
    DecoderState state;
    state.sf_index = 4;
    IcStream ics{};
    ics.window_sequence = 2;
    ics.scale_factor_grouping = 0x7F;  // one group of eight windows
    ASSERT_EQ(compute_window_grouping(state, ics), 0);
    ics.max_sfb = 12;
    BitString s;
    s.put(13, 4).put(7, 3).put(3, 3).put(2, 4).put(2, 3);
    BitReader br = reader_over(s);
    ASSERT_EQ(section_data(*ctx, ics, br), 0);
    EXPECT_EQ(stream_list(*ctx, SBN), (std::vector<int32_t>{13, 7, 3, 2, 2}));
    EXPECT_EQ(ics.noise_band_present, 1);
    EXPECT_EQ(ics.sect_end[0][1], 12);
}

TEST(SectionData, BadSectionCountsEndTheStream) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, int>> fields;
        uint8_t error;
    };
    std::vector<std::pair<uint32_t, int>> zero_sections;
    for (int i = 0; i < 130; ++i) zero_sections.push_back({1, 4}), zero_sections.push_back({0, 5});
    std::vector<std::pair<uint32_t, int>> all_escapes = {{1, 4}};
    for (int i = 0; i < 20; ++i) all_escapes.push_back({31, 5});
    const Case cases[] = {
        {"section beyond max_sfb", {{1, 4}, {31, 5}, {10, 5}}, 15},
        {"endless escapes", all_escapes, 15},
        {"121 empty sections", zero_sections, 15},
        {"data runs out", {{1, 4}, {3, 5}}, 14},
    };
    for (const Case& c : cases) {
        auto ctx = make_parse_context();
        IcStream ics = long_stream(std::vector<uint8_t>(40, 0), 100);
        BitString s;
        for (auto [v, n] : c.fields) s.put(v, n);
        BitReader br = reader_over(s);
        EXPECT_EQ(section_data(*ctx, ics, br), c.error) << c.what;
    }
}

TEST(WindowGrouping, GroupsFollowScaleFactorGrouping) {
    DecoderState state;
    state.sf_index = 4;  // 14 short bands of 128 lines
    struct Case {
        uint8_t grouping;
        std::vector<int> lengths;
    };
    const Case cases[] = {{0, {1, 1, 1, 1, 1, 1, 1, 1}}, {127, {8}}, {0b1011010, {2, 3, 2, 1}}};
    for (const Case& c : cases) {
        IcStream ics{};
        ics.window_sequence = 2;
        ics.scale_factor_grouping = c.grouping;
        ASSERT_EQ(compute_window_grouping(state, ics), 0);
        ASSERT_EQ(ics.num_window_groups, c.lengths.size());
        EXPECT_EQ(ics.num_windows, 8);
        EXPECT_EQ(ics.num_swb, 14);
        EXPECT_EQ(ics.swb_offset[14], 128);
        for (size_t g = 0; g < c.lengths.size(); ++g) {
            EXPECT_EQ(ics.window_group_length[g], c.lengths[g]);
            EXPECT_EQ(ics.sect_sfb_offset[g][1], 4 * c.lengths[g]);
            EXPECT_EQ(ics.sect_sfb_offset[g][14], 128 * c.lengths[g]);
        }
    }
    IcStream ics{};
    ics.window_sequence = 0;
    ASSERT_EQ(compute_window_grouping(state, ics), 0);
    EXPECT_EQ(ics.num_swb, 49);
    EXPECT_EQ(ics.sect_sfb_offset[0][49], 1024);
}

TEST(SpectralData, ShortWindowGroupsFillTheirLines) {
    DecoderState state;
    state.sf_index = 4;
    IcStream ics{};
    ics.window_sequence = 2;
    ics.scale_factor_grouping = 0b1000000;  // groups of 2, 1, 1, 1, 1, 1, 1 windows
    ASSERT_EQ(compute_window_grouping(state, ics), 0);
    ics.max_sfb = 1;
    // Group 0: band 0 with codebook 1 (2 windows x 4 lines); group 1: band 0
    // with codebook 0; the rest: none.
    ics.num_sec[0] = 1;
    ics.sect_cb[0][0] = 1;
    ics.sect_end[0][0] = 1;
    ics.num_sec[1] = 1;
    ics.sect_end[1][0] = 1;
    BitString s;
    s.put_code(kSpectralCodebooks[1], 80);  // (1, 1, 1, 1)
    s.put_code(kSpectralCodebooks[1], 0);   // (-1, -1, -1, -1)
    BitReader br = reader_over(s);
    QuantSpec quant{};
    ASSERT_EQ(spectral_data(ics, br, quant), 0);
    EXPECT_EQ(bits_consumed(br), s.bits);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(quant[k], 1);
    for (int k = 4; k < 8; ++k) EXPECT_EQ(quant[k], -1);
    for (int k = 8; k < kFrameLines; ++k) ASSERT_EQ(quant[k], 0) << k;
}

// individual_channel_stream of a long window at 44.1 kHz: global gain 100,
// two bands (codebook 1 and 0 by default), pulses as given.
BitString ics_with_pulses(uint8_t band1_cb, int number_pulse, int start_sfb, std::vector<std::pair<int, int>> pulses,
                          int window_sequence = 0, bool band0_max_escape = false) {
    BitString s;
    s.put(100, 8);
    s.put(0, 1).put(uint32_t(window_sequence), 2).put(0, 1);
    if (window_sequence == 2)
        s.put(2, 4).put(0x7F, 7);
    else
        s.put(2, 6).put(0, 1);
    if (window_sequence == 2) {
        s.put(1, 4).put(1, 3).put(band1_cb, 4).put(1, 3);
    } else {
        s.put(band0_max_escape ? 11 : 1, 4).put(1, 5).put(band1_cb, 4).put(1, 5);
    }
    s.put_code(kScalefactorCodebook, 60);
    if (band1_cb != 0) s.put_code(kScalefactorCodebook, 60);
    s.put(1, 1).put(uint32_t(number_pulse), 2).put(uint32_t(start_sfb), 6);
    for (auto [offset, amp] : pulses) s.put(uint32_t(offset), 5).put(uint32_t(amp), 4);
    s.put(0, 1).put(0, 1);  // no TNS, no gain control
    const int lines = window_sequence == 2 ? 8 : 1;
    if (band0_max_escape) {
        // (8191, 0), (0, 0) in codebook 11: the largest value an escape can carry.
        s.put_code(kSpectralCodebooks[11], 17 * 16).put(0, 1).put(0xFF, 8).put(0, 1).put(4095, 12);
        s.put_code(kSpectralCodebooks[11], 0);
    } else {
        for (int i = 0; i < lines; ++i) s.put_code(kSpectralCodebooks[1], 27 * 2 + 9 * 1 + 3 * 0 + 1);  // (1, 0, -1, 0)
    }
    if (band1_cb == 1)
        for (int i = 0; i < lines; ++i) s.put_code(kSpectralCodebooks[1], 40);  // zeros
    return s;
}

TEST(Pulses, AddedIntoTheSpectrum) {
    auto ctx = make_parse_context();
    auto state = std::make_unique<DecoderState>();
    state->sf_index = 4;
    ChannelElement element{};
    QuantSpec quant{};
    // Pulses at lines 0, 2 and 5 (band 1 carries codebook 1).
    const BitString s = ics_with_pulses(1, 2, 0, {{0, 3}, {2, 4}, {3, 2}});
    BitReader br = reader_over(s);
    ASSERT_EQ(individual_channel_stream(*ctx, *state, element, br, element.ics1, quant), 0);
    EXPECT_EQ(bits_consumed(br), s.bits);
    EXPECT_EQ(quant[0], 1 + 3);
    EXPECT_EQ(quant[1], 0);
    EXPECT_EQ(quant[2], -1 - 4);
    EXPECT_EQ(quant[5], -2);
}

TEST(Pulses, RefusedWhereTheyCannotBeCarried) {
    struct Case {
        const char* what;
        BitString bits;
        uint8_t error;
    };
    const Case cases[] = {
        {"pulse in a zero band", ics_with_pulses(0, 0, 1, {{1, 3}}), kErrPulseInEmptyBand},
        {"pulse in an intensity band", ics_with_pulses(15, 0, 0, {{5, 3}}), kErrPulseInEmptyBand},
        {"pulse in a noise band", ics_with_pulses(13, 0, 1, {{0, 1}}), kErrPulseInEmptyBand},
        {"pulse above max_sfb", ics_with_pulses(1, 0, 2, {{0, 1}}), kErrPulseInEmptyBand},
        {"pulse past the last line", ics_with_pulses(1, 0, 49, {{0, 1}}), 15},
        {"start band above num_swb", ics_with_pulses(1, 0, 50, {{0, 1}}), 16},
        {"pulse with short windows", ics_with_pulses(1, 0, 0, {{0, 1}}, 2), 2},
        {"pulse beyond the escape range", ics_with_pulses(1, 0, 0, {{0, 1}}, 0, true), kErrEscapeRange},
    };
    for (const Case& c : cases) {
        auto ctx = make_parse_context();
        auto state = std::make_unique<DecoderState>();
        state->sf_index = 4;
        ChannelElement element{};
        QuantSpec quant{};
        BitReader br = reader_over(c.bits);
        EXPECT_EQ(individual_channel_stream(*ctx, *state, element, br, element.ics1, quant), c.error) << c.what;
    }
}

}  // namespace
