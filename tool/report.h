#pragma once
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "brevane/brevane.hpp"
#include "tool/tool_options.h"

namespace brevane {

// Messages go to stderr, by verbosity; stdout carries only results.
// Errors and warnings are lines of one form, "brevane: FILE: message";
// notes (--verbose) start with the options' message prefix (the file's
// name when a call handles several).

// An error's line (no newline): "brevane: FILE: what happened", FILE the
// file it concerns (the input, or the output that failed). A subject that
// starts with FILE and ": " adds its rest, the reason (the system's, for a
// file that cannot be opened, created or written). The input that cannot
// be opened keeps the text "Error opening file: NAME".
std::string error_line(const std::string& file, const Error& e);

// The error's line (unless the run is silent).
void report(const ToolOptions& options, const std::string& file, const Error& e);

// A warning: something the user should know although the run went on
// (shown unless --quiet); each line led by "brevane: SUBJECT: ".
void warn(const ToolOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A note: what the run found and did (--verbose only).
void note(const ToolOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A library message, printed by its level as warn or note would.
void print_message(const ToolOptions& options, MessageLevel level, const std::string& text);

// A clock in milliseconds.
uint32_t tick_ms();
constexpr uint32_t kProgressIntervalMs = 500;

// The one progress line of files handled at once: each file's line is drawn
// when it starts and, in turn with the others, every interval.
class ProgressBoard {
public:
    ProgressBoard() : next_ms(tick_ms()) {}
    std::mutex mutex;
    std::atomic<uint32_t> next_ms;   // when the next line is due
    const void* drawn_by = nullptr;  // the line on the terminal (under mutex)
};

// One progress line on a terminal, rewritten in place: the share done, the
// throughput and, once the run has taken a while, the time left. Shown only
// when the options ask for it (stderr is a terminal, not --quiet), from the
// first update on.
class ProgressLine {
public:
    ProgressLine(const ToolOptions& options, std::string label);
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // done of total bytes; cheap between two lines.
    void update(Stage stage, uint64_t done, uint64_t total) {
        if (enabled_ && (!started_ || int32_t(tick_ms() - (board_ ? board_->next_ms.load() : next_ms_)) >= 0))
            show(stage, done, total);
    }
    bool enabled() const { return enabled_; }
    // Removes the line (before a message, and at the end).
    void clear();

private:
    void show(Stage stage, uint64_t done, uint64_t total);

    void draw(Stage stage, uint64_t done, uint64_t total, uint32_t now);

    bool enabled_;
    bool started_ = false;
    bool shown_ = false;
    ProgressBoard* board_;
    std::string count_;
    std::string label_;
    uint32_t start_ms_;
    uint32_t next_ms_;
};

// The library's callbacks for one file: messages printed by the options'
// verbosity, progress drawn on the line (when given).
Callbacks tool_callbacks(const ToolOptions& options, ProgressLine* line);

}  // namespace brevane
