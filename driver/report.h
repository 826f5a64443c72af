#pragma once
#include "common/error.h"
#include "common/run_options.h"

namespace brevane {

// Prints the error's message on stderr, one line (unless the run is silent).
void report(const RunOptions& options, const Error& e);

// A notice or progress text on stderr (printf-style), shown at the normal
// verbosity only; stdout carries only results.
void note(const RunOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace brevane
