#pragma once
#include <cstdint>

namespace brevane {

// Appends bit fields, most significant bit first, straight into a caller's
// byte buffer (no bit cache): the buffer always holds exactly the bits
// written so far. A byte is cleared when its first bit is written, so the
// buffer's earlier contents never leak in. Writes that would run past the
// end of the buffer are not stored; they set `overflow` and still advance
// `bit_pos`, so the caller can tell how large the frame would have been.
struct BitWriter {
    uint8_t* buffer = nullptr;  // not owned
    int32_t size = 0;           // bytes
    int32_t bit_pos = 0;        // bits written since the writer was created
    bool overflow = false;
};

inline BitWriter make_bit_writer(uint8_t* buffer, int32_t size) {
    BitWriter bw;
    bw.buffer = buffer;
    bw.size = size;
    return bw;
}

// Appends the n (0..32) low-order bits of v.
inline void put_bits(BitWriter& bw, uint32_t v, int n) {
    if (n <= 0) return;
    const int32_t pos = bw.bit_pos;
    bw.bit_pos = pos + n;
    if (bw.bit_pos > bw.size * 8) {
        bw.overflow = true;
        return;
    }
    const int r = pos & 7;
    uint8_t* p = bw.buffer + (pos >> 3);
    const uint64_t field = n == 32 ? v : (v & ((1u << n) - 1u));
    // The field placed at bit r of a 64-bit big-endian window (r + n <= 39).
    const uint64_t w = field << (64 - r - n);
    p[0] = static_cast<uint8_t>((p[0] & (0xFF00u >> r)) | (w >> 56));
    const int bytes = (r + n + 7) >> 3;
    for (int k = 1; k < bytes; ++k) p[k] = static_cast<uint8_t>(w >> (56 - 8 * k));
}

// Appends count fields, codes[i] in lengths[i] (0..32) bits, leaving the
// buffer and the writer exactly as count calls of put_bits would; the bits
// pass through a 64-bit accumulator instead of being merged byte by byte.
inline void put_bit_fields(BitWriter& bw, const uint32_t* codes, const uint8_t* lengths, int count) {
    int64_t total = 0;
    for (int i = 0; i < count; ++i) total += lengths[i];
    if (bw.bit_pos + total > int64_t(bw.size) * 8) {
        // Runs past the end: field by field, for the overflow rule.
        for (int i = 0; i < count; ++i) put_bits(bw, codes[i], lengths[i]);
        return;
    }
    const int32_t pos = bw.bit_pos;
    uint8_t* p = bw.buffer + (pos >> 3);
    int bits = pos & 7;
    uint64_t acc = bits ? uint64_t(p[0] >> (8 - bits)) : 0;  // the bits already in the partial byte
    for (int i = 0; i < count; ++i) {
        const int n = lengths[i];
        if (n == 0) continue;
        const uint64_t field = n == 32 ? codes[i] : (codes[i] & ((1u << n) - 1u));
        acc = (acc << n) | field;
        bits += n;
        if (bits >= 32) {
            bits -= 32;
            const uint32_t w = static_cast<uint32_t>(acc >> bits);
            p[0] = static_cast<uint8_t>(w >> 24);
            p[1] = static_cast<uint8_t>(w >> 16);
            p[2] = static_cast<uint8_t>(w >> 8);
            p[3] = static_cast<uint8_t>(w);
            p += 4;
            acc &= (uint64_t(1) << bits) - 1u;
        }
    }
    while (bits >= 8) {
        bits -= 8;
        *p++ = static_cast<uint8_t>(acc >> bits);
    }
    if (bits > 0) *p = static_cast<uint8_t>(acc << (8 - bits));
    bw.bit_pos = pos + static_cast<int32_t>(total);
}

// Appends n zero bits (any n >= 0).
inline void put_zero_bits(BitWriter& bw, int n) {
    while (n > 32) {
        put_bits(bw, 0, 32);
        n -= 32;
    }
    put_bits(bw, 0, n);
}

// Pads with zero bits up to the next byte boundary; returns the bits added.
inline int align_writer(BitWriter& bw) {
    const int pad = (8 - (bw.bit_pos & 7)) & 7;
    put_zero_bits(bw, pad);
    return pad;
}

}  // namespace brevane
