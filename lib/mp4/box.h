#pragma once
// Boxes of the MP4 family (ISO base media files, QuickTime movies): the
// header of one box, read with every size checked against its parent.
#include <cstddef>
#include <cstdint>

namespace brevane::mp4 {

constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// One box: where it starts, how long its header is, where it ends.
struct Box {
    uint32_t type = 0;
    uint64_t start = 0;
    uint64_t header = 0;  // 8, 16 with a 64-bit size, +16 for a 'uuid' type
    uint64_t end = 0;     // one past its last byte
    uint64_t payload() const { return start + header; }
    uint64_t payload_size() const { return end - start - header; }
};

// Reads the box at pos, which must lie within [pos, limit) (limit: the end
// of the parent, or of the file). A 32-bit size of 1 means a 64-bit size
// follows; 0 means "to the end of the parent". False when the header does not
// fit, the size is smaller than the header, or the box runs past limit.
bool read_box(const uint8_t* data, uint64_t pos, uint64_t limit, Box& box);

// Big-endian fields at data + pos (the caller checks the bounds).
inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

}  // namespace brevane::mp4
