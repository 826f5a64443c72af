#pragma once
#include <cstdint>
#include <vector>

namespace brevane {

// MSB-first reader over a private copy of the caller's bytes followed by 12
// zero bytes. Two words are kept in hand; a load happens at most once per 32
// bits. Reads past the end yield zero bits and set the two flags.
struct BitReader {
    std::vector<uint8_t> data;  // at least byte_count + 12 bytes; kept between uses
    uint32_t current_word = 0;
    uint32_t next_word = 0;
    uint32_t bits_in_current = 0;
    uint32_t byte_count = 0;
    uint32_t bytes_loaded = 0;
    uint8_t exhausted = 0;
    uint8_t overrun = 0;
    uint32_t next_load = 0;  // byte offset of the next word to load
};

extern const uint32_t kBitMask[33];

// Starts a reader over n bytes. The reader's buffer is reused: a reader set
// up again for each frame allocates only when a frame needs more room.
void init_reader(BitReader& br, const uint8_t* bytes, uint32_t n);
void free_reader(BitReader& br);

inline uint32_t load_word(const BitReader& br, uint32_t offset) {
    const uint8_t* p = br.data.data() + offset;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint32_t peek_bits(const BitReader& br, uint32_t n) {
    const uint32_t b = br.bits_in_current;
    if (b >= n) return (br.current_word >> (b - n)) & kBitMask[n];
    return ((br.current_word & kBitMask[b]) << (n - b)) | (br.next_word >> (32 - (n - b)));
}

inline void skip_bits(BitReader& br, uint32_t n) {
    if (br.overrun) return;
    if (n < br.bits_in_current) {
        br.bits_in_current -= n;
        return;
    }
    br.current_word = br.next_word;
    br.next_word = br.exhausted ? 0 : load_word(br, br.next_load);
    br.next_load += 4;
    br.bits_in_current += 32 - n;
    br.bytes_loaded += 4;
    if (br.bytes_loaded == br.byte_count) br.exhausted = 1;
    if (br.bytes_loaded > br.byte_count) br.overrun = 1;
}

inline uint32_t read_bits(BitReader& br, uint32_t n) {
    if (br.exhausted) return 0;
    const uint32_t v = peek_bits(br, n);
    skip_bits(br, n);
    return v;
}

inline uint32_t read_bit(BitReader& br) {
    if (br.bits_in_current > 0) {
        br.bits_in_current -= 1;
        return (br.current_word >> br.bits_in_current) & 1u;
    }
    return read_bits(br, 1);
}

// Fixed-width readers for the widths the parsers use often.
inline uint32_t read_bits2(BitReader& br) { return read_bits(br, 2); }
inline uint32_t read_bits4(BitReader& br) { return read_bits(br, 4); }
inline uint32_t read_bits5(BitReader& br) { return read_bits(br, 5); }
inline uint32_t read_bits6(BitReader& br) { return read_bits(br, 6); }
inline uint32_t read_bits7(BitReader& br) { return read_bits(br, 7); }
inline uint32_t read_bits8(BitReader& br) { return read_bits(br, 8); }
inline uint32_t read_bits12(BitReader& br) { return read_bits(br, 12); }

inline void align_to_byte(BitReader& br) {
    const uint32_t r = (32 - br.bits_in_current) % 8;
    if (r != 0 && !br.overrun) skip_bits(br, 8 - r);
}

inline uint32_t bits_consumed(const BitReader& br) {
    const uint32_t w = br.next_load / 4;
    return 32 * (w - 1) - br.bits_in_current;
}

// The bits [start, end) of the reader's data, packed most significant bit
// first (zero bits past the data), without moving the reader.
std::vector<uint8_t> bits_between(const BitReader& br, uint32_t start, uint32_t end);

}  // namespace brevane
