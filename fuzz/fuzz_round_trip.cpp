// Round-trip property over arbitrary input bytes (see round_trip_difference).
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brevane::fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string difference = brevane::fuzz::round_trip_difference(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "round trip: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
