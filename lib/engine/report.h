#pragma once
#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/run_options.h"

namespace brevane {

// Messages go to stderr, by verbosity; stdout carries only results. Each
// line starts with the options' message prefix (the file's name when a
// call handles several).

// The error's message, one line (unless the run is silent).
void report(const RunOptions& options, const Error& e);

// A warning: something the user should know although the run went on
// (shown unless --quiet).
void warn(const RunOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A note: what the run found and did (--verbose only).
void note(const RunOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A clock in milliseconds.
uint32_t tick_ms();
constexpr uint32_t kProgressIntervalMs = 500;

// One progress line on a terminal, rewritten in place: the share done, the
// throughput and, once the run has taken a while, the time left. Shown only
// when the options ask for it (stderr is a terminal, not --quiet).
class Progress {
public:
    Progress(const RunOptions& options, std::string label, int64_t total_bytes);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // done: bytes of the total handled so far; cheap between two lines.
    void update(int64_t done) {
        if (enabled_ && int32_t(tick_ms() - next_ms_) >= 0) show(done);
    }
    bool enabled() const { return enabled_; }
    // Removes the line (before a message, and at the end).
    void clear();

private:
    void show(int64_t done);

    bool enabled_;
    bool shown_ = false;
    std::string label_;
    int64_t total_;
    uint32_t start_ms_;
    uint32_t next_ms_;
};

}  // namespace brevane
