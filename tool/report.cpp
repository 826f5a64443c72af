#include "tool/report.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace brevane {

namespace {

// Where a progress line may stand on the terminal, a message first wipes
// it (the next update draws it again below the message).
constexpr const char* kWipeLine = "\r\033[K";

// The lead of a warning's lines.
std::string warning_lead(const ToolOptions& options) {
    return options.subject.empty() ? std::string("brevane: ") : "brevane: " + options.subject + ": ";
}

// Prints the text, each line led by the prefix.
void print_text(const ToolOptions& options, std::string text, const std::string& prefix) {
    if (!prefix.empty()) {
        std::string led;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            if (end - start > 1) led += prefix;
            led.append(text, start, end - start);
            start = end;
        }
        text.swap(led);
    }
    if (options.progress) text.insert(0, kWipeLine);
    // One write per message, so lines of runs on other threads stay whole.
    std::fputs(text.c_str(), stderr);
}

void print_lines(const ToolOptions& options, const std::string& prefix, const char* format, va_list args) {
    char stack[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(stack, sizeof stack, format, copy);
    va_end(copy);
    if (n < 0) return;
    std::string text;
    if (size_t(n) < sizeof stack) {
        text.assign(stack, size_t(n));
    } else {
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(n));
    }
    print_text(options, std::move(text), prefix);
}

const char* doing(Stage stage) {
    switch (stage) {
        case Stage::compressing: return "compressing";
        case Stage::checking: return "checking";
        case Stage::rebuilding: return "rebuilding";
        case Stage::testing: return "testing";
        case Stage::reading: return "reading";
    }
    return "";
}

}  // namespace

std::string error_line(const std::string& file, const Error& e) {
    std::string text = error_text(e.code);
    // Texts that once had their subject after them end with ':'.
    if (!text.empty() && text.back() == ':') text.pop_back();
    if (e.code == kErrOpenInput) text += ": " + file;
    // A damaged coded stream: the container is corrupt, the stream says how.
    if (e.code >= kErrListExhausted && e.code <= kErrCorruptStreams)
        text = std::string(error_text(kErrCorruptInput)) + " (" + text + ")";
    std::string line = "brevane: " + file + ": " + text;
    const size_t n = file.size();
    if (e.subject.size() > n + 2 && e.subject.compare(0, n, file) == 0 && e.subject.compare(n, 2, ": ") == 0)
        line.append(e.subject, n, std::string::npos);
    return line;
}

void report(const ToolOptions& options, const std::string& file, const Error& e) {
    if (options.verbosity < 0) return;
    std::fprintf(stderr, "%s%s\n", options.progress ? kWipeLine : "", error_line(file, e).c_str());
}

void warn(const ToolOptions& options, const char* format, ...) {
    if (options.verbosity < 1) return;
    va_list args;
    va_start(args, format);
    print_lines(options, warning_lead(options), format, args);
    va_end(args);
}

void note(const ToolOptions& options, const char* format, ...) {
    if (options.verbosity < 2) return;
    va_list args;
    va_start(args, format);
    print_lines(options, options.message_prefix, format, args);
    va_end(args);
}

void print_message(const ToolOptions& options, MessageLevel level, const std::string& text) {
    const bool warning = level == MessageLevel::warning;
    if (options.verbosity < (warning ? 1 : 2)) return;
    print_text(options, text, warning ? warning_lead(options) : options.message_prefix);
}

uint32_t tick_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ProgressLine::ProgressLine(const ToolOptions& options, std::string label)
    : enabled_(options.progress && options.verbosity >= 1),
      board_(options.board),
      count_(options.progress_count),
      label_(std::move(label)),
      start_ms_(tick_ms()),
      next_ms_(start_ms_) {}

void ProgressLine::show(Stage stage, uint64_t done, uint64_t total) {
    const uint32_t now = tick_ms();
    started_ = true;
    if (!board_) {
        next_ms_ = now + kProgressIntervalMs;
        draw(stage, done, total, now);
        return;
    }
    std::lock_guard<std::mutex> lock(board_->mutex);
    board_->next_ms = now + kProgressIntervalMs;
    board_->drawn_by = this;
    draw(stage, done, total, now);
}

void ProgressLine::draw(Stage stage, uint64_t done, uint64_t total, uint32_t now) {
    const double seconds = double(now - start_ms_) / 1000.0;
    const double mb_per_s = seconds > 0 ? double(done) / 1e6 / seconds : 0.0;
    int percent = total > 0 ? int(done * 100 / total) : 100;
    if (percent > 100) percent = 100;
    char left[32] = "";
    // The time left once the rate has settled (two seconds in).
    if (seconds >= 2.0 && done > 0 && total > done) {
        const long rest = long(double(total - done) / (double(done) / seconds) + 0.5);
        std::snprintf(left, sizeof left, ", %ld:%02ld left", rest / 60, rest % 60);
    }
    std::fprintf(stderr, "\r%s%s %s: %d%%, %.1f MB/s%s\033[K", count_.c_str(), doing(stage), label_.c_str(), percent,
                 mb_per_s, left);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear() {
    if (!shown_) return;
    shown_ = false;
    if (board_) {
        // Only the line on the terminal is wiped; the next due line takes it.
        std::lock_guard<std::mutex> lock(board_->mutex);
        if (board_->drawn_by != this) return;
        board_->drawn_by = nullptr;
        board_->next_ms = tick_ms();
    }
    std::fputs(kWipeLine, stderr);
    std::fflush(stderr);
}

Callbacks tool_callbacks(const ToolOptions& options, ProgressLine* line) {
    Callbacks c;
    c.message = [&options](MessageLevel level, const std::string& text) { print_message(options, level, text); };
    if (line && line->enabled())
        c.progress = [line](Stage stage, uint64_t done, uint64_t total) { line->update(stage, done, total); };
    return c;
}

}  // namespace brevane
