#include "engine/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace brevane {

namespace {

constexpr int64_t kProgressStep = 64 << 10;

void send(const RunOptions& options, MessageLevel level, const char* format, va_list args) {
    const Callbacks* c = options.callbacks;
    if (!c || !c->message) return;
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
    c->message(level, text);
}

}  // namespace

void warn(const RunOptions& options, const char* format, ...) {
    va_list args;
    va_start(args, format);
    send(options, MessageLevel::warning, format, args);
    va_end(args);
}

void note(const RunOptions& options, const char* format, ...) {
    va_list args;
    va_start(args, format);
    send(options, MessageLevel::note, format, args);
    va_end(args);
}

Progress::Progress(const RunOptions& options, Stage stage, int64_t total_bytes) : stage_(stage), total_(total_bytes) {
    if (options.callbacks && options.callbacks->progress) fn_ = &options.callbacks->progress;
}

void Progress::show(int64_t done) {
    (*fn_)(stage_, uint64_t(done), uint64_t(total_ > 0 ? total_ : 0));
    next_ = done + kProgressStep;
}

}  // namespace brevane
