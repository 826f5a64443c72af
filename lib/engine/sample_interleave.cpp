#include "engine/sample_interleave.h"

#include <algorithm>

namespace brevane {

bool SampleInterleave::drain() {
    // With no sample due, every byte goes out.
    const bool all = next_ == gaps_.size();
    const size_t n = all ? held() : size_t(std::min<uint64_t>(owed_, held()));
    if (n > 0 && !fill_.put(held_.data() + head_, n)) return false;
    head_ += n;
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
    return count == fill_.samples(track) && fill_.table(offset, count, track);
}

bool SampleInterleave::after_sample(size_t n, size_t track) {
    if (!fill_.sample(track, uint32_t(n))) return false;
    ++next_;
    owed_ = next_ < gaps_.size() ? gaps_[next_] : 0;
    return drain();
}

}  // namespace brevane
