// Compression over arbitrary input bytes, all in memory: the input buffer,
// stream recognition, the element parsers, the element coders and the
// container writer. Besides the sanitizers' checks: a run that says it wrote
// its container must have written a well-formed one.
#include <cstdlib>

#include "fuzz/fuzz_support.h"

using namespace brevane;
using namespace brevane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Compressed c = compress_bytes(data, size, options_for_input(size));
    if (c.written && !container_is_well_formed(c.container)) std::abort();
    if (!c.written && c.status == 0) std::abort();  // success without output
    return 0;
}
