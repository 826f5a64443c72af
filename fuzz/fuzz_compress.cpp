// Compression over arbitrary input bytes, all in memory: the input buffer,
// stream recognition, the element parsers, the element coders and the
// container writer. Besides the sanitizers' checks: a run that says it wrote
// its container must have written a well-formed one.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brevane::fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = brevane::fuzz::compress_problem(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "compression: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
