#pragma once
#include "common/run_options.h"

namespace brevane {

// Reads the options from argv[1] on into options. The words --no-verify,
// --headerless and --salvage set their options (which keeps what it held
// for letters that do not appear). Letters may share one argument (-ms);
// h, l and o take the rest of their argument as value (-h16000, -oname);
// scanning stops at the first argument that does not begin with "-".
// Returns the index of that argument, or argc when there is none.
int read_options(int argc, const char* const* argv, RunOptions& options);

}  // namespace brevane
