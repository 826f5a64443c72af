#include "engine/latm_frames.h"

#include <algorithm>

namespace brevane {

namespace {

// The window: a few frames of the longest kind (3 + 8191 bytes).
constexpr size_t kWindowBytes = size_t(256) << 10;

uint32_t bit_at(const uint8_t* b, size_t pos) { return (b[pos >> 3] >> (7 - (pos & 7))) & 1; }

uint32_t bits_at(const uint8_t* b, size_t pos, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 1 | bit_at(b, pos + size_t(i));
    return v;
}

// The byte whose first bit is bit pos of b (the byte behind it is read
// when pos is not on a byte's start).
uint8_t byte_at(const uint8_t* b, size_t pos) {
    const unsigned shift = unsigned(pos & 7);
    const size_t i = pos >> 3;
    return shift == 0 ? b[i] : uint8_t((b[i] << shift) | (b[i + 1] >> (8 - shift)));
}

// Appends the bits [from, to) of b to out, whose last `fill` bits (0..7) are
// in use in its last byte.
void append_bits(std::vector<uint8_t>& out, int& fill, const uint8_t* b, size_t from, size_t to) {
    for (size_t pos = from; pos < to; ++pos) {
        if (fill == 0) out.push_back(0);
        out.back() = uint8_t(out.back() | (bit_at(b, pos) << (7 - fill)));
        fill = (fill + 1) & 7;
    }
}

}  // namespace

LatmFrames::LatmFrames(std::FILE* in, int64_t file_size) : in_(in), size_(file_size), window_(kWindowBytes) {}

const uint8_t* LatmFrames::view(int64_t at, size_t n, size_t& got) {
    got = size_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(n), size_ - at)));
    if (at < window_at_ || at + int64_t(got) > window_at_ + int64_t(window_n_)) {
        window_at_ = at;
        window_n_ = size_t(std::min<int64_t>(int64_t(window_.size()), size_ - at));
        if (std::fseek(in_, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(window_.data(), 1, window_n_, in_) != window_n_) {
            failed_ = true;
            window_n_ = 0;
            got = 0;
        }
    }
    return window_.data() + (at - window_at_);
}

size_t LatmFrames::frame_size_here() {
    size_t got = 0;
    const uint8_t* b = view(place_.at, 4, got);
    if (got < 4) return 0;
    const size_t frame = loas_frame_size(b);
    return frame < 4 || int64_t(frame) > size_ - place_.at ? 0 : frame;
}

bool LatmFrames::config_here() {
    size_t got = 0;
    const uint8_t* b = view(place_.at, 4, got);
    return got == 4 && !(b[3] & 0x80);
}

LatmFrames::Step LatmFrames::next(std::string& why) {
    size_t got = 0;
    const uint8_t* head = view(place_.at, 4, got);
    if (got < 4) return Step::end;
    const size_t frame = loas_frame_size(head);
    if (frame < 4 || int64_t(frame) > size_ - place_.at) return frame == 0 ? Step::no_sync : Step::cut;
    const uint8_t* b = view(place_.at, frame, got) + 3;
    if (got != frame) return Step::cut;
    const size_t bits = (frame - 3) * 8;
    size_t pos = 0;
    LatmConfig c = place_.config;
    const LatmHead h = read_mux_head(b, frame - 3, pos, c, why);
    if (h == LatmHead::unsupported) return Step::unsupported;
    if (h != LatmHead::ok) return Step::head_cut;
    const size_t head_end = pos;
    // PayloadLengthInfo: bytes up to the first one below 255.
    size_t payload = 0;
    for (;;) {
        if (pos + 8 > bits) return Step::payload;
        const uint32_t v = bits_at(b, pos, 8);
        pos += 8;
        payload += v;
        if (v != 255) break;
    }
    // The payload, other data bits and fewer than 8 bits of alignment fill
    // the frame; the payload fits an ADTS frame.
    const size_t payload_end = pos + 8 * payload;
    if (payload + 7 > 8191 || payload_end > bits || c.other_bits > bits - payload_end ||
        bits - payload_end - c.other_bits >= 8)
        return Step::payload;
    body_ = b;
    bits_ = bits;
    head_end_ = head_end;
    payload_at_ = pos;
    payload_ = payload;
    config_ = c;
    place_.config = c;
    place_.at += int64_t(frame);
    place_.es_offset += int64_t(7 + payload);
    ++place_.index;
    return Step::ok;
}

void LatmFrames::append_adts(std::vector<uint8_t>& out) const {
    const LatmConfig& c = config_;
    const size_t length = payload_ + 7;
    const uint8_t profile = uint8_t(c.object_type - 1);
    out.push_back(0xFF);
    out.push_back(0xF1);  // MPEG-4, layer 0, no CRC
    out.push_back(uint8_t((profile << 6) | (c.sf_index << 2) | ((c.channel_configuration >> 2) & 1)));
    out.push_back(uint8_t(((c.channel_configuration & 3) << 6) | ((length >> 11) & 3)));
    out.push_back(uint8_t(length >> 3));
    out.push_back(uint8_t(((length & 7) << 5) | 0x1F));  // buffer fullness 0x7FF
    out.push_back(0xFC);                                   // one raw data block
    for (size_t i = 0; i < payload_; ++i) out.push_back(byte_at(body_, payload_at_ + 8 * i));
}

void LatmFrames::append_skeleton(std::vector<uint8_t>& out) const {
    // The head, other data and alignment bits add up to whole bytes.
    int fill = 0;
    append_bits(out, fill, body_, 0, head_end_);
    append_bits(out, fill, body_, payload_at_ + 8 * payload_, bits_);
}

}  // namespace brevane
