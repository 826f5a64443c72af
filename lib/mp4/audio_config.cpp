#include "mp4/audio_config.h"

namespace brevane::mp4 {

namespace {

constexpr uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};

// Bits from a byte string, most significant first; reads past the end give
// zero bits and set short_read.
struct Bits {
    const uint8_t* p;
    size_t n;
    size_t pos = 0;
    bool short_read = false;
    uint32_t get(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            uint32_t bit = 0;
            if (pos / 8 < n)
                bit = (p[pos / 8] >> (7 - pos % 8)) & 1;
            else
                short_read = true;
            ++pos;
            v = v << 1 | bit;
        }
        return v;
    }
};

uint8_t object_type(Bits& b) {
    const uint32_t t = b.get(5);
    return uint8_t(t == 31 ? 32 + b.get(6) : t);
}

uint32_t rate(Bits& b, uint8_t& index) {
    index = uint8_t(b.get(4));
    if (index == 15) return b.get(24);
    return index < 13 ? kRates[index] : 0;
}

// A descriptor's tag and length (up to four bytes of 7 bits); false when
// they do not fit in [pos, end) or the length runs past end.
bool descriptor(const uint8_t* p, size_t& pos, size_t end, uint8_t& tag, size_t& length) {
    if (pos >= end) return false;
    tag = p[pos++];
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end) return false;
        const uint8_t c = p[pos++];
        length = length << 7 | (c & 0x7F);
        if (!(c & 0x80)) break;
    }
    return length <= end - pos;
}

}  // namespace

bool read_audio_specific_config(const uint8_t* p, size_t n, AudioConfig& c) {
    Bits b{p, n};
    c.object_type = object_type(b);
    c.sample_rate = rate(b, c.sf_index);
    c.channel_configuration = uint8_t(b.get(4));
    if (c.object_type == 5 || c.object_type == 29) {
        c.explicit_sbr = true;
        uint8_t extension_index = 0;
        rate(b, extension_index);
        c.object_type = object_type(b);
        if (c.object_type == 22) b.get(4);  // extension channel configuration
    }
    switch (c.object_type) {
        case 1: case 2: case 3: case 4: case 6: case 7: case 17: case 19: case 20: case 21: case 22: case 23:
            c.short_frames = b.get(1) != 0;
            c.depends_on_core = b.get(1) != 0;
            break;
        default:
            break;
    }
    return !b.short_read;
}

bool read_esds(const uint8_t* p, size_t n, AudioConfig& c) {
    size_t pos = 4;  // version and flags
    if (n < pos) return false;
    uint8_t tag = 0;
    size_t length = 0;
    if (!descriptor(p, pos, n, tag, length) || tag != 3) return false;
    size_t end = pos + length;
    if (end - pos < 3) return false;
    const uint8_t flags = p[pos + 2];
    pos += 3;
    if (flags & 0x80) pos += 2;  // depends on another stream
    if (flags & 0x40) {          // a URL
        if (pos >= end) return false;
        pos += 1 + size_t(p[pos]);
    }
    if (flags & 0x20) pos += 2;  // clock reference stream
    if (pos > end || !descriptor(p, pos, end, tag, length) || tag != 4 || length < 13) return false;
    end = pos + length;
    c.object_type_indication = p[pos];
    pos += 13;
    c.specific_info_missing = pos == end;
    if (!descriptor(p, pos, end, tag, length) || tag != 5) return false;
    return read_audio_specific_config(p + pos, length, c);
}

}  // namespace brevane::mp4
