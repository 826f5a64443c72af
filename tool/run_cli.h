#pragma once

namespace brevane {

// The whole program: options, then every file named (or standard input),
// each on its own, a summary when there are several. Returns the process
// exit status: 0 when every file succeeded; 1 for a usage error or when any
// file failed; 2 when none failed but one ended with a warning (stored
// whole, lossy option). --help and --version return 0.
int run_cli(int argc, const char* const* argv);

}  // namespace brevane
