#include "parse/bit_reader.h"

#include <cstring>
#include <utility>

namespace brevane {

const uint32_t kBitMask[33] = {
    0x0,        0x1,        0x3,        0x7,        0xF,        0x1F,       0x3F,
    0x7F,       0xFF,       0x1FF,      0x3FF,      0x7FF,      0xFFF,      0x1FFF,
    0x3FFF,     0x7FFF,     0xFFFF,     0x1FFFF,    0x3FFFF,    0x7FFFF,    0xFFFFF,
    0x1FFFFF,   0x3FFFFF,   0x7FFFFF,   0xFFFFFF,   0x1FFFFFF,  0x3FFFFFF,  0x7FFFFFF,
    0xFFFFFFF,  0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
};

void init_reader(BitReader& br, const uint8_t* bytes, uint32_t n) {
    std::vector<uint8_t> data = std::move(br.data);
    br = BitReader{};
    br.data = std::move(data);
    if (br.data.size() < size_t(n) + 12) br.data.resize(size_t(n) + 12);
    if (n == 0) {
        // No copy: every read gives 0. Twelve zero bytes keep loads harmless.
        std::memset(br.data.data(), 0, 12);
        br.exhausted = 1;
        br.overrun = 1;
        br.next_load = 8;
        return;
    }
    std::memcpy(br.data.data(), bytes, n);
    std::memset(br.data.data() + n, 0, 12);
    br.current_word = load_word(br, 0);
    br.next_word = load_word(br, 4);
    br.bits_in_current = 32;
    br.byte_count = n;
    br.bytes_loaded = 0;
    br.next_load = 8;
}

void free_reader(BitReader& br) {
    br.data.clear();
    br.data.shrink_to_fit();
}

std::vector<uint8_t> bits_between(const BitReader& br, uint32_t start, uint32_t end) {
    std::vector<uint8_t> out(end > start ? (end - start + 7) / 8 : 0, 0);
    for (uint32_t i = start; i < end; ++i) {
        const size_t byte = i / 8;
        const uint32_t bit = byte < br.data.size() ? (br.data[byte] >> (7 - i % 8)) & 1u : 0u;
        out[(i - start) / 8] = static_cast<uint8_t>(out[(i - start) / 8] | (bit << (7 - (i - start) % 8)));
    }
    return out;
}

}  // namespace brevane
