#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "write/bit_writer.h"

using namespace brevane;

namespace {

// Reference: one bit at a time into a vector.
void put_reference(std::vector<uint8_t>& bits, uint32_t v, int n) {
    for (int b = n - 1; b >= 0; --b) bits.push_back((v >> b) & 1);
}

int bit_at(const uint8_t* buf, int i) { return (buf[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

TEST(BitWriter, FieldsLandMostSignificantBitFirst) {
    uint8_t buf[8] = {};
    BitWriter bw = make_bit_writer(buf, sizeof buf);
    put_bits(bw, 6, 3);
    put_bits(bw, 0, 4);
    EXPECT_EQ(buf[0], 0xC0);
    EXPECT_EQ(bw.bit_pos, 7);

    // A 13-bit field at bit 30: two bits into byte 3, eight into byte 4,
    // three into the top of byte 5.
    uint8_t b2[8] = {};
    BitWriter w2 = make_bit_writer(b2, sizeof b2);
    put_zero_bits(w2, 30);
    put_bits(w2, 0x1FFF, 13);
    EXPECT_EQ(w2.bit_pos, 43);
    EXPECT_EQ(b2[3], 0x03);
    EXPECT_EQ(b2[4], 0xFF);
    EXPECT_EQ(b2[5], 0xE0);
    EXPECT_EQ(b2[6], 0x00);
}

TEST(BitWriter, EdgeCases) {
    uint8_t buf[8] = {};
    BitWriter bw = make_bit_writer(buf, sizeof buf);
    put_bits(bw, 0xFFFF, 12);  // bits above the field are ignored
    EXPECT_EQ(bw.bit_pos, 12);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0xF0);
    put_bits(bw, 0xFFFFFFFF, 0);  // writing 0 bits changes nothing
    EXPECT_EQ(bw.bit_pos, 12);
    EXPECT_EQ(buf[1], 0xF0);
    put_bits(bw, 0xDEADBEEF, 32);  // a whole word at an odd offset
    EXPECT_EQ(bw.bit_pos, 44);
    EXPECT_EQ(buf[1], 0xFD);
    EXPECT_EQ(buf[2], 0xEA);
    EXPECT_EQ(buf[3], 0xDB);
    EXPECT_EQ(buf[4], 0xEE);
    EXPECT_EQ(buf[5], 0xF0);
}

TEST(BitWriter, StaleBytesNeverLeakIn) {
    uint8_t buf[6];
    std::fill(buf, buf + 6, 0xFF);
    BitWriter bw = make_bit_writer(buf, sizeof buf);
    put_bits(bw, 0, 1);
    put_bits(bw, 1, 9);
    put_zero_bits(bw, 14);
    EXPECT_EQ(buf[0], 0x00);
    EXPECT_EQ(buf[1], 0x40);
    EXPECT_EQ(buf[2], 0x00);
    EXPECT_EQ(buf[3], 0xFF);  // not yet written
    EXPECT_EQ(align_writer(bw), 0);
    put_bits(bw, 1, 1);
    EXPECT_EQ(align_writer(bw), 7);
    EXPECT_EQ(buf[3], 0x80);
}

TEST(BitWriter, OverflowIsFlaggedAndNothingPastTheEndIsWritten) {
    uint8_t mem[8];
    std::fill(mem, mem + 8, 0xAA);
    BitWriter bw = make_bit_writer(mem, 4);
    put_bits(bw, 0xFFFFFF, 24);
    put_bits(bw, 0xFF, 8);
    EXPECT_FALSE(bw.overflow);
    put_bits(bw, 1, 1);
    EXPECT_TRUE(bw.overflow);
    EXPECT_EQ(bw.bit_pos, 33);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(mem[i], 0xAA);
}

TEST(BitWriter, MatchesBitByBitReferenceOnRandomFields) {
    std::mt19937 rng(11);
    std::vector<uint8_t> buf(4096, 0x5A);
    BitWriter bw = make_bit_writer(buf.data(), static_cast<int32_t>(buf.size()));
    std::vector<uint8_t> ref;
    while (bw.bit_pos < 30000) {
        const int n = static_cast<int>(rng() % 33);
        const uint32_t v = rng();
        if (rng() % 5 == 0) {
            put_zero_bits(bw, n);
            put_reference(ref, 0, n);
        } else {
            put_bits(bw, v, n);
            put_reference(ref, v, n);
        }
    }
    ASSERT_EQ(static_cast<size_t>(bw.bit_pos), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(bit_at(buf.data(), static_cast<int>(i)), ref[i]) << i;
    // The rest of the last byte is zero.
    for (int i = bw.bit_pos; i % 8 != 0; ++i) EXPECT_EQ(bit_at(buf.data(), i), 0);
}

TEST(BitWriter, FieldListLeavesTheSameBytesAsSingleFields) {
    // Runs of random fields from random start positions into dirty buffers,
    // written once field by field and once as a list, must agree in every
    // byte, in bit_pos and in overflow, also when the list runs past the end.
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        const int size = 8 + static_cast<int>(rng() % 120);
        std::vector<uint8_t> a(size + 8, 0xC3), b(size + 8, 0xC3);
        BitWriter wa = make_bit_writer(a.data(), size);
        BitWriter wb = make_bit_writer(b.data(), size);
        const int lead = static_cast<int>(rng() % 33);
        put_bits(wa, rng(), lead);
        std::copy(a.begin(), a.end(), b.begin());  // the same lead bits in b
        wb.bit_pos = wa.bit_pos;
        std::vector<uint32_t> codes;
        std::vector<uint8_t> lengths;
        const int count = static_cast<int>(rng() % 64);
        for (int i = 0; i < count; ++i) {
            codes.push_back(rng());
            lengths.push_back(static_cast<uint8_t>(rng() % 33));
        }
        for (int i = 0; i < count; ++i) put_bits(wa, codes[i], lengths[i]);
        put_bit_fields(wb, codes.data(), lengths.data(), count);
        ASSERT_EQ(wa.bit_pos, wb.bit_pos) << "round " << round;
        ASSERT_EQ(wa.overflow, wb.overflow) << "round " << round;
        ASSERT_TRUE(a == b) << "round " << round;
    }
}
