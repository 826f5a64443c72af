#include "engine/input_buffer.h"

#include <cstring>

namespace brevane {

bool at_end_tag(const uint8_t* bytes, int64_t n) {
    const auto starts_with = [&](const char* tag, int64_t len) { return std::memcmp(bytes, tag, size_t(len)) == 0; };
    return n > 3 && (starts_with("TAG", 3) || (n > 11 && starts_with("LYRICSBEGIN", 11)) ||
                     (n > 8 && starts_with("APETAGEX", 8)));
}

void fill_buffer(InputBuffer& buf, int64_t offset) {
    buf.data.assign(2 * size_t(kInputBufferSize), 0);
    buf.start = 0;
    const size_t got = std::fread(buf.data.data(), 1, kInputBufferSize, buf.file);
    buf.bytes_in_buffer = static_cast<int32_t>(got);
    buf.at_eof = got < size_t(kInputBufferSize);
    buf.bytes_consumed = 0;
    buf.file_offset = offset;
}

void advance(InputBuffer& buf, int32_t n) {
    if (n > buf.bytes_in_buffer) n = buf.bytes_in_buffer;
    if (n < 0) n = 0;
    buf.file_offset += n;
    buf.start += n;
    buf.bytes_in_buffer -= n;
    buf.bytes_consumed = n;
}

void refill(InputBuffer& buf) {
    if (buf.bytes_consumed > 0) {
        uint8_t* d = buf.data.data();
        // The store's end is near: move the remaining bytes to the front.
        const size_t needed = size_t(buf.start) + size_t(buf.bytes_in_buffer) + size_t(buf.bytes_consumed);
        if (!buf.at_eof && needed > buf.data.size()) {
            if (buf.bytes_in_buffer > 0) std::memmove(d, d + buf.start, size_t(buf.bytes_in_buffer));
            buf.start = 0;
        }
        if (!buf.at_eof) {
            uint8_t* end = d + buf.start + buf.bytes_in_buffer;
            const size_t got = std::fread(end, 1, size_t(buf.bytes_consumed), buf.file);
            if (got < size_t(buf.bytes_consumed)) buf.at_eof = true;
            buf.bytes_in_buffer += static_cast<int32_t>(got);
        }
        buf.bytes_consumed = 0;
    } else {
        return;  // nothing consumed: nothing read, no end-tag check
    }
    if (at_end_tag(unread(buf), buf.bytes_in_buffer)) buf.bytes_in_buffer = 0;
}

}  // namespace brevane
