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
