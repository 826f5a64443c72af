#include "write/decompress_file.h"

#include <cstdio>

#include "common/run_context.h"

namespace brevane {

// Placeholder until the writers land.
int decompress_file(RunContext&, const std::string&) {
    std::printf("Decompression is not available yet.\n");
    return 1;
}

}  // namespace brevane
