#include "driver/report.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace brevane {

void report(const RunOptions& options, const Error& e) {
    if (options.verbosity >= 0) std::fprintf(stderr, "%s\n", error_message(e).c_str());
}

uint32_t tick_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void note(const RunOptions& options, const char* format, ...) {
    if (options.verbosity < 1) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace brevane
