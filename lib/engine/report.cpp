#include "engine/report.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace brevane {

namespace {

// Where a progress line may stand on the terminal, a message first wipes
// it (the next update draws it again below the message).
constexpr const char* kWipeLine = "\r\033[K";

// Prints format with args, each line led by the prefix.
void print_lines(const RunOptions& options, const char* format, va_list args) {
    const std::string& prefix = options.message_prefix;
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

}  // namespace

void report(const RunOptions& options, const Error& e) {
    if (options.verbosity >= 0)
        std::fprintf(stderr, "%s%s%s\n", options.progress ? kWipeLine : "", options.message_prefix.c_str(),
                     error_message(e).c_str());
}

uint32_t tick_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void warn(const RunOptions& options, const char* format, ...) {
    if (options.verbosity < 1) return;
    va_list args;
    va_start(args, format);
    print_lines(options, format, args);
    va_end(args);
}

void note(const RunOptions& options, const char* format, ...) {
    if (options.verbosity < 2) return;
    va_list args;
    va_start(args, format);
    print_lines(options, format, args);
    va_end(args);
}

Progress::Progress(const RunOptions& options, std::string label, int64_t total_bytes)
    : enabled_(options.progress && options.verbosity >= 1),
      label_(std::move(label)),
      total_(total_bytes),
      start_ms_(tick_ms()),
      next_ms_(start_ms_ + kProgressIntervalMs) {}

void Progress::show(int64_t done) {
    const uint32_t now = tick_ms();
    next_ms_ = now + kProgressIntervalMs;
    const double seconds = double(now - start_ms_) / 1000.0;
    const double mb_per_s = seconds > 0 ? double(done) / 1e6 / seconds : 0.0;
    int percent = total_ > 0 ? int(done * 100 / total_) : 100;
    if (percent > 100) percent = 100;
    char left[32] = "";
    // The time left once the rate has settled (two seconds in).
    if (seconds >= 2.0 && done > 0 && total_ > done) {
        const long rest = long(double(total_ - done) / (double(done) / seconds) + 0.5);
        std::snprintf(left, sizeof left, ", %ld:%02ld left", rest / 60, rest % 60);
    }
    std::fprintf(stderr, "\r%d%% decoding %s. %.1f MB/s%s\033[K", percent, label_.c_str(), mb_per_s, left);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace brevane
