/*
 * Checks that spectral values survive being turned into Huffman codewords and bits. Test records
 * feed the band encoder, whose codewords are compared with known ones or packed into a buffer and
 * read back by a small decoder that relies only on the codebook tables. Comparing the reader's
 * final position with the reported bit count catches extra or missing bits that matching values
 * alone would hide. Two further tests cover raising a section's codebook when its values outgrow
 * it, and writing a grouped short-window spectrum.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "syntax/standard_tables.h"
#include "write/bit_writer.h"
#include "write/channel_writers.h"
#include "write/frame_record.h"
#include "write/spectral_writer.h"

using namespace brevane;

namespace {

// Minimal MSB-first reader over a written buffer.
struct Bits {
    // Borrowed pointer: the buffer must outlive the reader. There is no end check, so the tests
    // pass buffers far larger than the data written.
    const uint8_t* p;
    int pos = 0;
    int get(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i, ++pos) v = 2 * v + ((p[pos / 8] >> (7 - pos % 8)) & 1);
        return v;
    }
};

// Decodes one codeword of a spectral codebook by trying every entry.
int decode_index(Bits& in, int cb) {
    // The code is prefix-free, so at most one entry can match and the search order does not
    // matter. Each try works on a copy; the caller's reader moves only on a match and stays put
    // when -1 is returned.
    const HuffmanCodebook& book = kSpectralCodebooks[cb];
    for (int i = 0; i < book.size; ++i) {
        Bits probe = in;
        if (probe.get(book.lengths[i]) == static_cast<int>(book.codes[i])) {
            in = probe;
            return i;
        }
    }
    return -1;
}

// Reads back one band written by encode_band, the way a decoder does.
std::vector<int> decode_band(Bits& in, int cb, int lines) {
    std::vector<int> out;
    // Codebooks 1 to 4 code four lines per codeword, the others two. Signed codebooks carry the
    // sign inside the index through the offset; unsigned ones send it as separate bits.
    const bool quad = cb <= 4;
    const bool is_unsigned = cb == 3 || cb == 4 || cb >= 7;
    const int mod = cb <= 4 ? 3 : (cb <= 6 ? 9 : cb <= 8 ? 8 : cb <= 10 ? 13 : 17);
    const int off = cb == 1 || cb == 2 ? 1 : (cb == 5 || cb == 6 ? 4 : 0);
    for (int i = 0; i < lines; i += quad ? 4 : 2) {
        int index = decode_index(in, cb);
        EXPECT_GE(index, 0);
        std::vector<int> v(quad ? 4 : 2);
        // The index is a number in base mod with the last line as its lowest digit, so digits come
        // off back to front. For codebook 11, index 16 * 17 + 15 = 287 gives v[1] = 15, then v[0]
        // = 16.
        for (int k = static_cast<int>(v.size()) - 1; k >= 0; --k) {
            v[k] = index % mod - off;
            index /= mod;
        }
        // Sign bits follow the codeword in line order, and zeros have none. All signs of the tuple
        // come before the first escape, so the two loops cannot be merged.
        if (is_unsigned)
            for (int& x : v)
                if (x != 0 && in.get(1)) x = -x;
        if (cb == 11)
            for (int& x : v)
                if (std::abs(x) == 16) {
                    // An escape is n ones, a zero, then n + 4 bits added to 2^(n + 4). For 32 the
                    // bits are 1 0 00000: n = 1, giving 32 + 0. The sign was already applied to
                    // the placeholder 16.
                    int n = 0;
                    while (in.get(1)) ++n;
                    const int m = (1 << (n + 4)) + in.get(n + 4);
                    x = x < 0 ? -m : m;
                }
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

std::unique_ptr<FrameRecord> record_with(const std::vector<int>& values) {
    auto rec = std::make_unique<FrameRecord>();
    for (size_t i = 0; i < values.size(); ++i) rec->spectrum[i] = values[i];
    return rec;
}

}  // namespace

TEST(EncodeBand, StandardCodewords) {
    struct Case {
        int cb;
        std::vector<int> values;
        std::vector<std::pair<uint32_t, int>> entries;  // codeword, length
    };
    const std::vector<Case> cases = {
        {1, {0, 0, 0, 0}, {{0, 1}}},
        {1, {-1, -1, -1, -1}, {{0x7F8, 11}}},
        {11, {0, 0}, {{0, 4}}},
        // (16, -16): codeword 0x4 with its two sign bits 01, two escapes 00000.
        {11, {16, -16}, {{(0x4 << 2) | 0x1, 7}, {0, 5}, {0, 5}}},
        // 8191: sign bit 0 after the codeword; the escape is eight ones, a
        // zero and 4095 in 12 bits.
        {11, {8191, 0}, {{kSpectralCodebooks[11].codes[16 * 17] << 1, kSpectralCodebooks[11].lengths[16 * 17] + 1},
                         {(0xFFu << 13) | 4095u, 21}}},
        {11, {32, 15}, {{kSpectralCodebooks[11].codes[16 * 17 + 15] << 2, kSpectralCodebooks[11].lengths[16 * 17 + 15] + 2},
                        {0x40, 7}}},
        {0, {5, 5, 5, 5}, {}},
        {13, {5, 5}, {}},
        {15, {5, 5}, {}},
    };
    for (const Case& c : cases) {
        auto rec = record_with(c.values);
        CodewordList list;
        const int bits = encode_band(*rec, c.cb, 0, static_cast<int>(c.values.size()), list);
        // Codebooks 0, 13 and 15 must give an empty list even for nonzero values. A fatal check,
        // because the loop below indexes the expected entries by the list's count.
        ASSERT_EQ(list.count, static_cast<int>(c.entries.size())) << "cb " << c.cb;
        int total = 0;
        for (int i = 0; i < list.count; ++i) {
            EXPECT_EQ(list.code[i], c.entries[i].first) << "cb " << c.cb << " entry " << i;
            EXPECT_EQ(list.length[i], c.entries[i].second) << "cb " << c.cb << " entry " << i;
            total += list.length[i];
        }
        EXPECT_EQ(bits, total);
    }
}

TEST(EncodeBand, EveryCodebookDecodesBackToItsValues) {
    std::mt19937 rng(3);
    for (int cb = 1; cb <= 11; ++cb) {
        const int max = codebook_max_magnitude(cb);
        std::vector<int> values(256);
        for (int& v : values) {
            int m = static_cast<int>(rng() % (max + 1));
            // Forces about a quarter of the codebook 11 values into the escape range, 16 to 8191.
            if (cb == 11 && rng() % 4 == 0) m = 16 + static_cast<int>(rng() % 8176);
            v = (rng() & 1) ? -m : m;
        }
        auto rec = record_with(values);
        CodewordList list;
        const int bits = encode_band(*rec, cb, 0, 256, list);
        std::vector<uint8_t> buf(8192);
        BitWriter bw = make_bit_writer(buf.data(), static_cast<int32_t>(buf.size()));
        // encode_band only collects codewords and their total length; the bits reach the buffer
        // here, in list order.
        for (int i = 0; i < list.count; ++i) put_bits(bw, list.code[i], list.length[i]);
        ASSERT_EQ(bw.bit_pos, bits);
        Bits in{buf.data()};
        EXPECT_EQ(decode_band(in, cb, 256), values) << "codebook " << cb;
        EXPECT_EQ(in.pos, bits);
    }
}

TEST(FitSectionCodebooks, RaisesOnlySectionsWhoseValuesNoLongerFit) {
    auto rec = std::make_unique<FrameRecord>();
    rec->adts.sf_index = 4;
    rec->window_sequence = 0;
    rec->max_sfb = 6;
    ASSERT_TRUE(compute_window_grouping(*rec));
    // Sections: bands 0-1 cb 1, 2-3 cb 5, band 4 cb 0, band 5 cb 11.
    const int cbs[4] = {1, 5, 0, 11};
    const int bounds[5] = {0, 2, 4, 5, 6};
    rec->num_sec[0] = 4;
    for (int k = 0; k < 4; ++k) {
        rec->sect_cb[0][k] = cbs[k];
        rec->sect_start[0][k] = bounds[k];
        rec->sect_end[0][k] = bounds[k + 1];
        // The codebook is held per section and per band, so both copies are set to agree.
        for (int b = bounds[k]; b < bounds[k + 1]; ++b) rec->sfb_cb[0][b] = cbs[k];
    }
    rec->spectrum[rec->swb_offset[1]] = -3;  // cb 1 cannot hold 3: raised to 5
    rec->spectrum[rec->swb_offset[2]] = 4;   // fits cb 5
    rec->spectrum[rec->swb_offset[4]] = 9;   // a zero band: left alone
    rec->spectrum[rec->swb_offset[5]] = 500; // cb 11 holds it
    EXPECT_EQ(fit_section_codebooks(*rec), 1);
    EXPECT_EQ(rec->sect_cb[0][0], 5);
    // The whole section is raised, so its bands keep sharing one codebook.
    EXPECT_EQ(rec->sfb_cb[0][1], 5);
    EXPECT_EQ(rec->sect_cb[0][1], 5);
    EXPECT_EQ(rec->sect_cb[0][2], 0);
    EXPECT_EQ(rec->sect_cb[0][3], 11);
    EXPECT_EQ(rec->error, kErrNone);

    rec->spectrum[rec->swb_offset[2] + 1] = 13;  // beyond cb 10: raised to 11
    // Section 0 already holds 5 from the first call, so only the newly raised section is counted.
    EXPECT_EQ(fit_section_codebooks(*rec), 1);
    EXPECT_EQ(rec->sect_cb[0][1], 11);

    // One above 8191, the largest magnitude an escape can carry here; the failure is reported
    // through the record's error field.
    rec->spectrum[rec->swb_offset[5]] = 8192;  // beyond every codebook
    fit_section_codebooks(*rec);
    EXPECT_EQ(rec->error, kErrSpectrumRange);
}

TEST(WriteSpectralData, ZeroBandsWriteNothingAndShortGroupsInterleave) {
    auto rec = std::make_unique<FrameRecord>();
    rec->adts.sf_index = 4;
    rec->window_sequence = 2;
    rec->max_sfb = 2;
    rec->scale_factor_grouping = 0x7F;  // one group of eight windows
    ASSERT_TRUE(compute_window_grouping(*rec));
    ASSERT_EQ(rec->num_window_groups, 1);
    // One section of codebook 3 over the two bands: 8 x 4 lines each.
    rec->num_sec[0] = 1;
    rec->sect_cb[0][0] = 3;
    rec->sect_start[0][0] = 0;
    rec->sect_end[0][0] = 2;
    // Yields only -2, 0 and 1, all within codebook 3's magnitude limit of 2.
    for (int i = 0; i < 64; ++i) rec->spectrum[i] = (i % 5 == 0) ? -2 : (i % 3 == 0);
    std::vector<uint8_t> buf(1024);
    BitWriter bw = make_bit_writer(buf.data(), 1024);
    const int bits = write_spectral_data(bw, *rec);
    EXPECT_EQ(bits, bw.bit_pos);
    Bits in{buf.data()};
    const std::vector<int> back = decode_band(in, 3, 64);
    EXPECT_EQ(in.pos, bits);
    // Lines come back in the order the record stores them, running through both bands without a
    // gap.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(back[i], rec->spectrum[i]) << i;

    // All bands of codebook 0: no spectral bits at all.
    rec->sect_cb[0][0] = 0;
    // The spectrum still holds nonzero values, so the empty output comes from the section's
    // codebook alone.
    BitWriter empty = make_bit_writer(buf.data(), 1024);
    EXPECT_EQ(write_spectral_data(empty, *rec), 0);
    EXPECT_EQ(empty.bit_pos, 0);
}
