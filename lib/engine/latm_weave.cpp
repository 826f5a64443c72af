#include "engine/latm_weave.h"

#include <algorithm>
#include <string>

#include "syntax/adts_header.h"

namespace brevane {

namespace {

// Longest LOAS frame: the 13-bit length and the 3 bytes in front.
constexpr size_t kMaxFrameBody = 8191;

// Bits appended to a byte string; fill: bits in use in its last byte.
struct BitOut {
    std::vector<uint8_t>& out;
    int fill = 0;

    void put(uint32_t v, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (fill == 0) out.push_back(0);
            out.back() = uint8_t(out.back() | (((v >> i) & 1) << (7 - fill)));
            fill = (fill + 1) & 7;
        }
    }
    // A whole byte: at most two stores.
    void byte(uint8_t v) {
        if (fill == 0) {
            out.push_back(v);
            return;
        }
        out.back() = uint8_t(out.back() | (v >> fill));
        out.push_back(uint8_t(v << (8 - fill)));
    }
    void bits(const uint8_t* b, size_t from, size_t to) {
        for (size_t pos = from; pos < to; ++pos) put((b[pos >> 3] >> (7 - (pos & 7))) & 1, 1);
    }
};

}  // namespace

bool LatmWeave::layout(const uint8_t* bytes, size_t n) {
    if (have_layout_ || !decode_latm_layout(bytes, n, layout_)) return false;
    have_layout_ = true;
    return true;
}

bool LatmWeave::pass(const uint8_t* bytes, size_t n) {
    if (n == 0) return true;
    if (!put_(bytes, n)) return false;
    out_ += n;
    return true;
}

int LatmWeave::frame_out() {
    if (stream_.size() - used_ < 7) return 0;
    const uint8_t* adts = stream_.data() + used_;
    const size_t length = size_t(adts_frame_length(adts));
    if (length < 7) return -1;
    if (length > stream_.size() - used_) return 0;
    const size_t payload = length - 7;
    const size_t body = need_ + payload_length_bytes(payload) + payload;
    if (body > kMaxFrameBody || 3 + body > layout_.size - out_) return -1;
    frame_.clear();
    BitOut w{frame_};
    w.put(0x2B7, 11);
    w.put(uint32_t(body), 13);
    w.bits(keep_.data(), 0, head_bits_);
    for (size_t left = payload; ; left -= 255) {
        w.put(uint32_t(std::min<size_t>(left, 255)), 8);
        if (left < 255) break;
    }
    for (size_t i = 0; i < payload; ++i) w.byte(adts[7 + i]);
    w.bits(keep_.data(), head_bits_, need_ * 8);
    if (!pass(frame_.data(), frame_.size())) return -1;
    used_ += length;
    drop_used();
    ++frames_;
    config_ = next_;
    keep_.clear();
    need_ = 0;
    return 1;
}

bool LatmWeave::skeleton(const uint8_t* bytes, size_t n) {
    if (!have_layout_) return false;
    if (skeleton_at_ == skeleton_.size()) {
        skeleton_.clear();
        skeleton_at_ = 0;
    }
    skeleton_.insert(skeleton_.end(), bytes, bytes + n);
    return run();
}

bool LatmWeave::run() {
    for (;;) {
        if (need_ != 0 && keep_.size() == need_) {
            const int r = frame_out();
            if (r < 0) return false;
            if (r == 0) return true;
            continue;
        }
        if (skeleton_at_ == skeleton_.size()) return true;
        const uint8_t* bytes = skeleton_.data() + skeleton_at_;
        const size_t n = skeleton_.size() - skeleton_at_;
        if (out_ < layout_.start) {
            const size_t k = size_t(std::min<uint64_t>(n, layout_.start - out_));
            if (!pass(bytes, k)) return false;
            skeleton_at_ += k;
            continue;
        }
        if (frames_ < layout_.frames) {
            if (need_ == 0) {
                // The mux head, byte by byte until it reads whole.
                keep_.push_back(bytes[0]);
                ++skeleton_at_;
                size_t pos = 0;
                std::string why;
                next_ = config_;
                const LatmHead head = read_mux_head(keep_.data(), keep_.size(), pos, next_, why);
                if (head == LatmHead::unsupported || keep_.size() > kMaxFrameBody) return false;
                if (head == LatmHead::need_more) continue;
                head_bits_ = pos;
                if (next_.other_bits > 8 * kMaxFrameBody) return false;
                need_ = (pos + size_t(next_.other_bits) + 7) / 8;
                if (need_ > kMaxFrameBody) return false;
                continue;
            }
            const size_t k = std::min(n, need_ - keep_.size());
            keep_.insert(keep_.end(), bytes, bytes + k);
            skeleton_at_ += k;
            continue;
        }
        const size_t k = size_t(std::min<uint64_t>(n, layout_.size - out_));
        if (k == 0 || !pass(bytes, k)) return false;
        skeleton_at_ += k;
    }
}

}  // namespace brevane
