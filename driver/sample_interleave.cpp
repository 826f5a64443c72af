#include "driver/sample_interleave.h"

#include <algorithm>

namespace brevane {

bool SampleInterleave::drain() {
    // With no sample due, every byte goes out.
    const bool all = next_ == gaps_.size();
    const size_t n = all ? held() : size_t(std::min<uint64_t>(owed_, held()));
    for (const Table& t : tables_) {
        // The blanked entries among these bytes, filled in.
        const std::vector<uint32_t>& sizes = sizes_[t.track];
        const uint64_t table_end = t.offset + 4 * uint64_t(sizes.size());
        for (uint64_t p = std::max(pos_, t.offset); p < std::min(pos_ + n, table_end); ++p) {
            const uint64_t k = p - t.offset;
            held_[head_ + size_t(p - pos_)] = uint8_t(sizes[size_t(k / 4)] >> (24 - 8 * (k % 4)));
        }
    }
    if (n > 0 && !put_(held_.data() + head_, n)) return false;
    head_ += n;
    pos_ += n;
    if (!all) owed_ -= n;
    if (head_ == held_.size()) {
        held_.clear();
        head_ = 0;
    }
    return true;
}

bool SampleInterleave::gaps(std::vector<uint64_t> gaps) {
    if (next_ != gaps_.size()) return false;
    gaps_ = std::move(gaps);
    next_ = 0;
    owed_ = gaps_.empty() ? 0 : gaps_[0];
    return drain();
}

bool SampleInterleave::skeleton(const uint8_t* bytes, size_t n) {
    if (held() + n > kMaxHeld) return false;
    if (head_ > 0 && head_ >= held_.size() / 2) {
        held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    held_.insert(held_.end(), bytes, bytes + n);
    return drain();
}

bool SampleInterleave::before_sample() { return next_ < gaps_.size() && owed_ == 0; }

bool SampleInterleave::size_table(uint64_t offset, uint64_t count, size_t track) {
    if (track >= sizes_.size() || count != sizes_[track].size() || offset < pos_) return false;
    for (const Table& t : tables_)
        if (t.track == track) return false;
    tables_.push_back({offset, track});
    return true;
}

bool SampleInterleave::after_sample(size_t n, size_t track) {
    if (track >= sizes_.size()) sizes_.resize(track + 1);
    sizes_[track].push_back(uint32_t(n));
    pos_ += n;
    ++next_;
    owed_ = next_ < gaps_.size() ? gaps_[next_] : 0;
    return drain();
}

}  // namespace brevane
