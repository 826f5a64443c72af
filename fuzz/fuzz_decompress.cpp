// Decompression over arbitrary container bytes: it must end, within the
// memory and time limits of the fuzzer, whatever the bytes hold.
#include "fuzz/fuzz_support.h"

using namespace brevane;
using namespace brevane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brevane::fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decompress_bytes(data, size, RunOptions{});
    return 0;
}
