#include "parse/input_buffer.h"

#include <cstring>

namespace brevane {

namespace {

bool starts_with(const InputBuffer& buf, const char* tag, int32_t len) {
    return std::memcmp(buf.data.data(), tag, size_t(len)) == 0;
}

}  // namespace

void fill_buffer(InputBuffer& buf, int64_t offset) {
    buf.data.assign(kInputBufferSize, 0);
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
    buf.bytes_in_buffer -= n;
    buf.bytes_consumed = n;
}

void refill(InputBuffer& buf) {
    if (buf.bytes_consumed > 0) {
        uint8_t* d = buf.data.data();
        if (buf.bytes_in_buffer > 0) std::memmove(d, d + buf.bytes_consumed, size_t(buf.bytes_in_buffer));
        if (!buf.at_eof) {
            const size_t got = std::fread(d + buf.bytes_in_buffer, 1, size_t(buf.bytes_consumed), buf.file);
            if (got < size_t(buf.bytes_consumed)) buf.at_eof = true;
            buf.bytes_in_buffer += static_cast<int32_t>(got);
        }
        buf.bytes_consumed = 0;
    } else {
        return;  // nothing consumed: nothing read, no end-tag check
    }
    if (buf.bytes_in_buffer > 3) {
        if (starts_with(buf, "TAG", 3) || (buf.bytes_in_buffer > 11 && starts_with(buf, "LYRICSBEGIN", 11)) ||
            (buf.bytes_in_buffer > 8 && starts_with(buf, "APETAGEX", 8)))
            buf.bytes_in_buffer = 0;
    }
}

}  // namespace brevane
