#include "tool/standard_input.h"

#include <vector>

namespace brevane {

std::FILE* spool_stdin() {
    std::FILE* tmp = std::tmpfile();
    if (!tmp) return nullptr;
    std::vector<char> chunk(1 << 16);
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0) {
        if (std::fwrite(chunk.data(), 1, n, tmp) != n) break;
    }
    if (std::ferror(stdin) || std::ferror(tmp) || std::fflush(tmp) != 0) {
        std::fclose(tmp);
        return nullptr;
    }
    std::rewind(tmp);
    return tmp;
}

}  // namespace brevane
