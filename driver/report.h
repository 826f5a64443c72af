#pragma once
#include <cstdint>

#include "common/error.h"
#include "common/run_options.h"

namespace brevane {

// Prints the error's message on stderr, one line (unless the run is silent).
void report(const RunOptions& options, const Error& e);

// A notice or progress text on stderr (printf-style), shown at the normal
// verbosity only; stdout carries only results.
void note(const RunOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Progress lines: a clock in milliseconds and how often a line is shown.
uint32_t tick_ms();
constexpr uint32_t kProgressIntervalMs = 500;

}  // namespace brevane
