// Decompression over arbitrary container bytes: it must end, within the
// memory and time limits of the fuzzer, whatever the bytes hold, and never
// rebuild more than the header allows. The options (static mode, cut-off
// band) come from the size as for fuzz_compress.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brevane::fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem =
        brevane::fuzz::decompress_problem(data, size, brevane::fuzz::options_for_input(size));
    if (!problem.empty()) {
        std::fprintf(stderr, "decompression: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
