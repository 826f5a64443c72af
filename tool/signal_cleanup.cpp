#include "tool/signal_cleanup.h"

#include <csignal>

#include "tool/cleanup_list.h"

namespace brevane {

namespace {
// Sent by the destructor to wake the waiting thread.
constexpr int kWakeSignal = SIGUSR1;
}  // namespace

SignalCleanup::SignalCleanup(CleanupList& list) : list_(list) {
    sigemptyset(&set_);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the process was started ignoring (a job in the
        // background of a script) stays ignored.
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set_, sig);
    }
    sigaddset(&set_, kWakeSignal);
    pthread_sigmask(SIG_BLOCK, &set_, &old_mask_);
    waiter_ = std::thread([this] { wait_loop(); });
}

SignalCleanup::~SignalCleanup() {
    stopping_ = true;
    pthread_kill(waiter_.native_handle(), kWakeSignal);
    waiter_.join();
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void SignalCleanup::wait_loop() {
    for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0) continue;
        if (sig == kWakeSignal) {
            if (stopping_) return;
            continue;
        }
        list_.remove_all();
        // End as the signal would have ended the process.
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        std::raise(sig);
        std::_Exit(128 + sig);
    }
}

}  // namespace brevane
