#include "engine/size_fill.h"

#include <algorithm>

namespace brevane {

bool SizeFill::add(const Table& n) {
    if (n.count == 0 || n.stride < 4 || n.offset < out_ + held()) return false;
    for (const Table& t : tables_)
        if ((t.track == n.track && (t.whole || n.whole)) || (n.offset < t.end() && t.offset < n.end())) return false;
    const auto at = std::upper_bound(tables_.begin() + std::ptrdiff_t(next_), tables_.end(), n.offset,
                                     [](uint64_t o, const Table& t) { return o < t.offset; });
    tables_.insert(at, n);
    if (n.track >= sizes_.size()) sizes_.resize(n.track + 1);
    return true;
}

bool SizeFill::table(uint64_t offset, uint64_t count, size_t track) {
    return add(Table{offset, count, track, 4, 0, true});
}

bool SizeFill::run(uint64_t offset, uint32_t stride, uint64_t count, uint64_t first, size_t track) {
    return add(Table{offset, count, track, stride, first, false});
}

bool SizeFill::put(const uint8_t* bytes, size_t n) {
    if (n == 0) return true;
    while (next_ < tables_.size() && tables_[next_].end() <= out_) ++next_;
    // Nothing held and no table among these bytes: they go straight out.
    if (held() == 0 && (next_ == tables_.size() || tables_[next_].offset >= out_ + n)) {
        if (!put_(bytes, n)) return false;
        out_ += n;
        return true;
    }
    if (held() + n > kMaxHeld) return false;
    if (head_ > 0 && head_ >= held_.size() / 2) {
        held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    held_.insert(held_.end(), bytes, bytes + n);
    return release();
}

bool SizeFill::sample(size_t track, uint32_t n) {
    if (track >= sizes_.size()) sizes_.resize(track + 1);
    sizes_[track].push_back(n);
    return held() == 0 || release();
}

bool SizeFill::release() {
    for (;;) {
        const uint64_t end = out_ + held();
        while (next_ < tables_.size() && tables_[next_].end() <= out_) ++next_;
        uint64_t go = end;
        bool waiting = false;
        if (next_ < tables_.size() && tables_[next_].offset < end) {
            // The table's held entries, filled in as far as their sizes are
            // known (the bytes between a run's fields are left as they are).
            const Table& t = tables_[next_];
            const std::vector<uint32_t>& sizes = sizes_[t.track];
            const uint64_t stop = std::min(end, t.end());
            uint64_t p = std::max(out_, t.offset);
            for (; p < stop; ++p) {
                const uint64_t within = (p - t.offset) % t.stride;
                if (within >= 4) continue;
                const uint64_t k = t.first + (p - t.offset) / t.stride;
                if (k >= sizes.size()) break;
                held_[head_ + size_t(p - out_)] = uint8_t(sizes[size_t(k)] >> (24 - 8 * within));
            }
            go = p;
            waiting = p < stop;
        }
        if (go > out_) {
            if (!put_(held_.data() + head_, size_t(go - out_))) return false;
            head_ += size_t(go - out_);
            out_ = go;
        }
        if (head_ == held_.size()) {
            held_.clear();
            head_ = 0;
        }
        if (waiting || out_ == end) return true;
    }
}

}  // namespace brevane
