// Decompression over arbitrary container bytes: it must end, within the
// memory and time limits of the fuzzer, whatever the bytes hold. The options
// (static mode, cut-off band) come from the size as for fuzz_compress.
#include "fuzz/fuzz_support.h"

using namespace brevane;
using namespace brevane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brevane::fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brevane::fuzz::decompress_bytes(data, size, brevane::fuzz::options_for_input(size));
    return 0;
}
