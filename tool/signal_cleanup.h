#pragma once
#include <pthread.h>

#include <atomic>
#include <thread>

namespace brevane {

class CleanupList;

// While it lives, SIGINT, SIGTERM and SIGHUP end the process only after the
// temporaries in the list are removed: the signals are blocked in every
// thread (create it before any other thread) and one thread waits for them,
// removes the files and ends the process by the same signal.
class SignalCleanup {
public:
    explicit SignalCleanup(CleanupList& list);
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

private:
    void wait_loop();

    CleanupList& list_;
    sigset_t set_;
    sigset_t old_mask_;
    std::atomic<bool> stopping_{false};
    std::thread waiter_;
};

}  // namespace brevane
