#pragma once
// Variable-length numbers of the side-data sections: 7 bits a byte, low
// bits first, the top bit set on every byte but the last.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevane {

inline void put_varint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// False when the bytes end inside the number or it is longer than 64 bits.
inline bool get_varint(const uint8_t* bytes, size_t n, size_t& pos, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= n) return false;
        const uint8_t b = bytes[pos++];
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

}  // namespace brevane
