#include <gtest/gtest.h>

#include <vector>

#include "parse/bit_reader.h"

using namespace brevane;

namespace {

std::vector<uint8_t> counting_bytes(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0x11 * (i + 1));
    return b;
}

// Reference: bit i of the stream (MSB first), zero beyond the end.
uint32_t ref_bits(const std::vector<uint8_t>& b, size_t pos, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const size_t bit = pos + k;
        const uint32_t x = bit / 8 < b.size() ? (b[bit / 8] >> (7 - bit % 8)) & 1u : 0u;
        v = (v << 1) | x;
    }
    return v;
}

}  // namespace

TEST(BitReader, ReadsOfEveryWidthFollowTheStream) {
    // Mixed widths, including ones that straddle word boundaries, against a
    // bit-by-bit reference, with bits_consumed in step.
    std::vector<uint8_t> b(64);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 37 + 11);
    BitReader br;
    init_reader(br, b.data(), uint32_t(b.size()));
    size_t pos = 0;
    const uint32_t widths[] = {3, 12, 1, 32, 5, 7, 16, 13, 2, 31, 9, 1, 1, 24, 6, 11, 32, 8, 4};
    for (int round = 0; round < 3; ++round) {
        for (uint32_t n : widths) {
            if (pos + n > 8 * (b.size() - 8)) break;
            ASSERT_EQ(peek_bits(br, n), ref_bits(b, pos, n)) << "peek at " << pos << " width " << n;
            ASSERT_EQ(read_bits(br, n), ref_bits(b, pos, n)) << "read at " << pos << " width " << n;
            pos += n;
            ASSERT_EQ(bits_consumed(br), pos);
        }
    }
}

TEST(BitReader, ReadCrossingAWordJoinsBothWords) {
    const std::vector<uint8_t> b = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0, 0, 0, 0};
    BitReader br;
    init_reader(br, b.data(), uint32_t(b.size()));
    read_bits(br, 27);  // 5 bits left in the current word: 0x78 & 0x1F = 11000
    EXPECT_EQ(br.bits_in_current, 5u);
    // low 5 bits of the current word, then the top 7 bits of the next word (0x9A >> 1 = 1001101)
    EXPECT_EQ(read_bits(br, 12), (0x18u << 7) | 0x4Du);
    EXPECT_EQ(br.bits_in_current, 25u);
}

TEST(BitReader, ReadOfExactlyTheBitsLeftLoadsTheNextWord) {
    const auto b = counting_bytes(16);
    BitReader br;
    init_reader(br, b.data(), 16);
    read_bits(br, 20);
    EXPECT_EQ(read_bits(br, 12), ref_bits(b, 20, 12));
    EXPECT_EQ(br.bits_in_current, 32u);
    EXPECT_EQ(br.bytes_loaded, 4u);
    EXPECT_EQ(br.current_word, 0x55667788u);
}

TEST(BitReader, ThirtyTwoSingleBitsLeaveTheWordEmptyWithoutALoad) {
    const auto b = counting_bytes(16);
    BitReader br;
    init_reader(br, b.data(), 16);
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i) v = (v << 1) | read_bit(br);
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_EQ(br.bits_in_current, 0u);
    EXPECT_EQ(br.bytes_loaded, 0u);
    EXPECT_EQ(bits_consumed(br), 32u);
    // The next read of any width starts with next_word.
    EXPECT_EQ(peek_bits(br, 8), 0x55u);
    EXPECT_EQ(read_bits(br, 12), 0x556u);
    EXPECT_EQ(bits_consumed(br), 44u);
    EXPECT_EQ(read_bit(br), 0u);  // 0x6 = 0110: next bit is 0
}

TEST(BitReader, EightByteBufferIsExhaustedAtTheSecondLoad) {
    const auto b = counting_bytes(8);
    BitReader br;
    init_reader(br, b.data(), 8);
    EXPECT_EQ(read_bits(br, 32), 0x11223344u);
    EXPECT_EQ(br.bytes_loaded, 4u);
    EXPECT_FALSE(br.exhausted);
    EXPECT_EQ(read_bits(br, 32), 0x55667788u);
    EXPECT_EQ(br.bytes_loaded, 8u);
    EXPECT_TRUE(br.exhausted);
    EXPECT_FALSE(br.overrun);
    const uint32_t at = bits_consumed(br);
    EXPECT_EQ(read_bits(br, 16), 0u);
    EXPECT_EQ(read_bits(br, 1), 0u);
    EXPECT_EQ(bits_consumed(br), at);  // exhausted reads do not move
}

TEST(BitReader, TenByteBufferOverrunsAtTheThirdLoad) {
    const auto b = counting_bytes(10);
    BitReader br;
    init_reader(br, b.data(), 10);
    read_bits(br, 32);
    read_bits(br, 32);
    EXPECT_EQ(br.bytes_loaded, 8u);
    EXPECT_FALSE(br.exhausted);
    EXPECT_EQ(read_bits(br, 16), 0x99AAu);  // the last two real bytes
    EXPECT_EQ(read_bits(br, 16), 0u);       // the 12 zero bytes behind the copy
    EXPECT_EQ(br.bytes_loaded, 12u);
    EXPECT_TRUE(br.overrun);
    const uint32_t at = bits_consumed(br);
    skip_bits(br, 32);
    align_to_byte(br);
    EXPECT_EQ(bits_consumed(br), at);  // the position no longer moves
}

TEST(BitReader, AlignToByte) {
    const auto b = counting_bytes(16);
    BitReader br;
    init_reader(br, b.data(), 16);
    read_bits(br, 8);
    align_to_byte(br);
    EXPECT_EQ(bits_consumed(br), 8u);  // already aligned: nothing happens
    read_bits(br, 3);
    align_to_byte(br);
    EXPECT_EQ(bits_consumed(br), 16u);
    EXPECT_EQ(read_bits(br, 8), 0x33u);
    read_bits(br, 5);
    align_to_byte(br);  // crosses the word boundary
    EXPECT_EQ(bits_consumed(br), 32u);
    EXPECT_EQ(read_bits(br, 8), 0x55u);
}

TEST(BitReader, EmptyBufferReadsZerosWithBothFlagsSet) {
    BitReader br;
    init_reader(br, nullptr, 0);
    EXPECT_TRUE(br.exhausted);
    EXPECT_TRUE(br.overrun);
    EXPECT_EQ(read_bits(br, 12), 0u);
    EXPECT_EQ(read_bits(br, 32), 0u);
    EXPECT_EQ(read_bit(br), 0u);
    EXPECT_EQ(peek_bits(br, 12), 0u);
    skip_bits(br, 8);
    align_to_byte(br);
    free_reader(br);
}

TEST(BitReader, FixedWidthReadersMatchReadBits) {
    const auto b = counting_bytes(24);
    BitReader a, c;
    init_reader(a, b.data(), 24);
    init_reader(c, b.data(), 24);
    EXPECT_EQ(read_bits2(a), read_bits(c, 2));
    EXPECT_EQ(read_bits4(a), read_bits(c, 4));
    EXPECT_EQ(read_bits5(a), read_bits(c, 5));
    EXPECT_EQ(read_bits6(a), read_bits(c, 6));
    EXPECT_EQ(read_bits7(a), read_bits(c, 7));
    EXPECT_EQ(read_bits8(a), read_bits(c, 8));
    EXPECT_EQ(read_bits12(a), read_bits(c, 12));
    EXPECT_EQ(bits_consumed(a), bits_consumed(c));
}

TEST(BitReader, AReaderSetUpAgainSeesOnlyItsNewBytes) {
    // The buffer is kept between uses: stale bytes of a longer earlier use
    // must never show through behind the new data.
    const std::vector<uint8_t> ones(64, 0xFF);
    const auto b = counting_bytes(10);
    BitReader br;
    init_reader(br, ones.data(), uint32_t(ones.size()));
    read_bits(br, 32);
    read_bits(br, 32);
    read_bits(br, 7);
    init_reader(br, b.data(), 10);
    EXPECT_EQ(bits_consumed(br), 0u);
    EXPECT_EQ(read_bits(br, 32), 0x11223344u);
    EXPECT_EQ(read_bits(br, 32), 0x55667788u);
    EXPECT_EQ(read_bits(br, 16), 0x99AAu);
    EXPECT_EQ(read_bits(br, 16), 0u);  // zeros, not the earlier 0xFF bytes
    EXPECT_TRUE(br.overrun);

    init_reader(br, ones.data(), uint32_t(ones.size()));
    init_reader(br, nullptr, 0);
    EXPECT_TRUE(br.exhausted);
    EXPECT_TRUE(br.overrun);
    EXPECT_EQ(peek_bits(br, 12), 0u);
    EXPECT_EQ(read_bits(br, 32), 0u);
}
