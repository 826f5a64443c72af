#pragma once
// Work started in order and its results taken in the same order: segments
// coded or rebuilt side by side. The caller bounds how many are in flight
// (it takes the oldest before starting another); each runs on a thread of
// its own when threads are wanted and one can be started, otherwise when
// its result is taken.
#include <cstddef>
#include <deque>
#include <future>
#include <utility>

namespace brevane {

template <typename T>
class OrderedPipeline {
public:
    explicit OrderedPipeline(bool threads)
        : launch_(threads ? std::launch::async | std::launch::deferred : std::launch::deferred) {}

    template <typename F, typename... Args>
    void start(F&& work, Args&&... args) {
        in_flight_.push_back(std::async(launch_, std::forward<F>(work), std::forward<Args>(args)...));
    }
    size_t size() const { return in_flight_.size(); }
    bool empty() const { return in_flight_.empty(); }
    // The oldest result (waiting for it).
    T take() {
        T result = in_flight_.front().get();
        in_flight_.pop_front();
        return result;
    }
    // Drops what is in flight (waiting for work already running).
    void clear() { in_flight_.clear(); }

private:
    std::launch launch_;
    std::deque<std::future<T>> in_flight_;
};

}  // namespace brevane
