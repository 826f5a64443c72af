#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "brevane/brevane.hpp"
#include "tool/tool_options.h"

namespace brevane {

// Messages go to stderr, by verbosity; stdout carries only results. Each
// line starts with the options' message prefix (the file's name when a
// call handles several).

// The error's message, one line (unless the run is silent).
void report(const ToolOptions& options, const Error& e);

// A warning: something the user should know although the run went on
// (shown unless --quiet).
void warn(const ToolOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A note: what the run found and did (--verbose only).
void note(const ToolOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A library message, printed by its level as warn or note would.
void print_message(const ToolOptions& options, MessageLevel level, const std::string& text);

// A clock in milliseconds.
uint32_t tick_ms();
constexpr uint32_t kProgressIntervalMs = 500;

// One progress line on a terminal, rewritten in place: the share done, the
// throughput and, once the run has taken a while, the time left. Shown only
// when the options ask for it (stderr is a terminal, not --quiet).
class ProgressLine {
public:
    ProgressLine(const ToolOptions& options, std::string label);
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // done of total bytes; cheap between two lines.
    void update(Stage stage, uint64_t done, uint64_t total) {
        if (enabled_ && int32_t(tick_ms() - next_ms_) >= 0) show(stage, done, total);
    }
    bool enabled() const { return enabled_; }
    // Removes the line (before a message, and at the end).
    void clear();

private:
    void show(Stage stage, uint64_t done, uint64_t total);

    bool enabled_;
    bool shown_ = false;
    std::string count_;
    std::string label_;
    uint32_t start_ms_;
    uint32_t next_ms_;
};

// The library's callbacks for one file: messages printed by the options'
// verbosity, progress drawn on the line (when given).
Callbacks tool_callbacks(const ToolOptions& options, ProgressLine* line);

}  // namespace brevane
