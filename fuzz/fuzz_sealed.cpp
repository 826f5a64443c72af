// Decompression of mutated containers whose checksums are written anew
// (resealed): where fuzz_decompress mostly meets a checksum that does not
// match, these bytes reach the side sections' decoders, the model decoders,
// the layout form and the MP4 kind. Besides the sanitizers' checks: nothing
// is rebuilt past the size the header allows.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brevane::fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const brevane::fuzz::Bytes sealed = brevane::fuzz::resealed(data, size);
    const std::string problem = brevane::fuzz::decompress_problem(sealed.data(), sealed.size(), brevane::RunOptions{});
    if (!problem.empty()) {
        std::fprintf(stderr, "resealed decompression: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
