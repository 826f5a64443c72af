#include "mp4/box.h"

namespace brevane::mp4 {

bool read_box(const uint8_t* data, uint64_t pos, uint64_t limit, Box& box) {
    if (pos > limit || limit - pos < 8) return false;
    const uint8_t* p = data + pos;
    uint64_t size = be32(p);
    box.type = be32(p + 4);
    box.start = pos;
    box.header = 8;
    if (size == 1) {
        if (limit - pos < 16) return false;
        size = be64(p + 8);
        box.header = 16;
    } else if (size == 0) {
        size = limit - pos;
    }
    if (box.type == fourcc("uuid")) box.header += 16;
    if (size < box.header || size > limit - pos) return false;
    box.end = pos + size;
    return true;
}

}  // namespace brevane::mp4
