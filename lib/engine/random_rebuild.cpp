#include "engine/random_rebuild.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace brevane {

namespace {
constexpr uint64_t kLeastCache = uint64_t(1) << 20;
}

RandomRebuild::RandomRebuild(ContainerReadAt read, SegmentIndex index, WholeRebuild whole, std::string name,
                             uint64_t cache_bytes, bool read_ahead)
    : read_(std::move(read)),
      index_(std::move(index)),
      whole_(std::move(whole)),
      name_(std::move(name)),
      cache_bytes_(std::max(cache_bytes, kLeastCache)),
      read_ahead_(read_ahead),
      busy_(index_.pieces.size(), false) {}

RandomRebuild::~RandomRebuild() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (whole_thread_.joinable()) whole_thread_.join();
    if (ahead_.valid()) ahead_.wait();
}

Error RandomRebuild::read(uint64_t offset, uint8_t* buffer, size_t n, size_t& got) {
    got = 0;
    if (offset >= size() || n == 0) return {};
    n = size_t(std::min<uint64_t>(n, size() - offset));
    return index_.random_access ? read_pieces(offset, buffer, n, got) : read_window(offset, buffer, n, got);
}

// ---- Pieces -------------------------------------------------------------------

Error RandomRebuild::read_pieces(uint64_t offset, uint8_t* buffer, size_t n, size_t& got) {
    size_t k = 0;
    while (got < n) {
        const uint64_t at = offset + got;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (damage_) return damage_;
            const size_t known = starts_.size() - 1;
            if (at < starts_.back()) {
                k = size_t(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
            } else if (known == index_.pieces.size()) {
                return Error(kErrCorruptInput, name_);  // shorter than the header says
            } else {
                k = known;
            }
        }
        Bytes bytes;
        const Error e = piece(k, bytes);
        if (e) return e;
        uint64_t start = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            start = starts_[k];
        }
        if (at >= start + bytes->size()) continue;  // an empty piece, or one in front
        const size_t from = size_t(at - start);
        const size_t take = std::min(n - got, bytes->size() - from);
        std::memcpy(buffer + got, bytes->data() + from, take);
        got += take;
    }
    if (read_ahead_ && k + 1 < index_.pieces.size()) ahead(k + 1);
    return {};
}

Error RandomRebuild::piece(size_t k, Bytes& bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (damage_) return damage_;
        const auto it = cache_.find(k);
        if (it != cache_.end()) {
            used_.splice(used_.begin(), used_, it->second.second);
            bytes = it->second.first;
            return {};
        }
        if (!busy_[k]) break;
        changed_.wait(lock);
    }
    busy_[k] = true;
    lock.unlock();
    auto out = std::make_shared<std::vector<uint8_t>>();
    const Error e = rebuild_piece(read_, index_, k, name_, *out);
    lock.lock();
    busy_[k] = false;
    // A piece that cannot be rebuilt leaves every piece behind it without
    // a place in the original: the reads that need them fail alike.
    if (e) {
        damage_ = e;
        changed_.notify_all();
        return e;
    }
    if (k == starts_.size() - 1) {
        // Met for the first time, in order: its place and the checksum.
        starts_.push_back(starts_.back() + out->size());
        sum_.update(out->data(), out->size());
        if (starts_.back() > size() ||
            (starts_.size() - 1 == index_.pieces.size() &&
             (starts_.back() != size() || sum_.digest() != index_.header.original_checksum)))
            damage_ = Error(kErrOriginalChecksum, name_);
    }
    bytes = out;
    keep(k, bytes);
    changed_.notify_all();
    return damage_;
}

void RandomRebuild::keep(size_t k, const Bytes& bytes) {
    used_.push_front(k);
    cache_[k] = {bytes, used_.begin()};
    cached_bytes_ += bytes->size();
    while (cached_bytes_ > cache_bytes_ && used_.size() > 1) {
        const size_t old = used_.back();
        used_.pop_back();
        cached_bytes_ -= cache_[old].first->size();
        cache_.erase(old);
    }
}

void RandomRebuild::ahead(size_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (damage_ || stop_ || busy_[k] || cache_.count(k) || k > starts_.size() - 1) return;
    if (ahead_.valid() && ahead_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    ahead_ = std::async(std::launch::async, [this, k] {
        Bytes ignored;
        (void)piece(k, ignored);
    });
}

// ---- Window ---------------------------------------------------------------------

void RandomRebuild::start_whole() {
    window_.clear();
    win_lo_ = 0;
    whole_done_ = false;
    whole_error_ = Error();
    stop_ = false;
    whole_thread_ = std::thread([this] {
        const Error e = whole_([this](const uint8_t* d, size_t k) { return take(d, k); });
        std::lock_guard<std::mutex> lock(mutex_);
        whole_done_ = true;
        if (!stop_) whole_error_ = e;
        changed_.notify_all();
    });
}

void RandomRebuild::stop_whole(std::unique_lock<std::mutex>& lock) {
    stop_ = true;
    restarting_ = true;
    changed_.notify_all();
    lock.unlock();
    whole_thread_.join();
    lock.lock();
    restarting_ = false;
}

bool RandomRebuild::take(const uint8_t* data, size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (window_.capacity() == 0) window_.reserve(size_t(std::min(cache_bytes_, size())));
    while (n > 0) {
        if (stop_) return false;
        const uint64_t room = cache_bytes_ - window_.size();
        if (room == 0) {
            // Drop what the readers are done with (what lies a quarter of
            // the window behind the last read), a quarter at least; all of
            // it when a reader waits for bytes beyond.
            const uint64_t end = win_lo_ + window_.size();
            const uint64_t margin = cache_bytes_ / 4;
            const uint64_t keep_from = wanted_ > end ? end : last_read_ > margin ? last_read_ - margin : 0;
            if (keep_from > win_lo_ && (keep_from - win_lo_ >= margin || wanted_ > end)) {
                const size_t drop = size_t(std::min<uint64_t>(keep_from - win_lo_, window_.size()));
                window_.erase(window_.begin(), window_.begin() + std::ptrdiff_t(drop));
                win_lo_ += drop;
                continue;
            }
            changed_.wait(lock);
            continue;
        }
        const size_t t = size_t(std::min<uint64_t>(room, n));
        window_.insert(window_.end(), data, data + t);
        data += t;
        n -= t;
        changed_.notify_all();
    }
    return true;
}

Error RandomRebuild::read_window(uint64_t offset, uint8_t* buffer, size_t n, size_t& got) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t want_end = offset + n;
    for (;;) {
        if (restarting_) {
            changed_.wait(lock);
            continue;
        }
        if (!whole_thread_.joinable()) {
            start_whole();
            continue;
        }
        if (offset < win_lo_) {
            // Behind the window: rebuilt again from the start.
            last_read_ = offset;
            stop_whole(lock);
            start_whole();
            continue;
        }
        const uint64_t end = win_lo_ + window_.size();
        // The file's last byte waits for the rebuild's checks.
        if (end >= want_end && (want_end < size() || (whole_done_ && !whole_error_))) break;
        if (whole_done_) return whole_error_ ? whole_error_ : Error(kErrCorruptInput, name_);
        wanted_ = std::max(wanted_, want_end);
        changed_.notify_all();
        changed_.wait(lock);
    }
    std::memcpy(buffer, window_.data() + (offset - win_lo_), n);
    got = n;
    last_read_ = offset;
    if (wanted_ <= want_end) wanted_ = 0;
    changed_.notify_all();
    return {};
}

}  // namespace brevane
