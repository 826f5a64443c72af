#include "tool/standard_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace brevane {

std::FILE* spool_stream(std::FILE* in, uint64_t limit, Error* why) {
    const auto fail = [why](std::FILE* tmp, ErrorCode code, const std::string& subject) -> std::FILE* {
        if (tmp) std::fclose(tmp);
        if (why) *why = Error(code, subject);
        return nullptr;
    };
    std::FILE* tmp = std::tmpfile();
    if (!tmp)
        return fail(nullptr, kErrCreateOutput,
                    std::string(kStdinLabel) + ": no temporary file to hold it: " + std::strerror(errno));
    std::vector<char> chunk(1 << 16);
    uint64_t total = 0;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
        total += n;
        if (total > limit)
            return fail(tmp, kErrReadInput,
                        std::string(kStdinLabel) + ": longer than " + std::to_string(limit >> 20) +
                            " MiB, the most standard input may hold; give the file by name");
        if (std::fwrite(chunk.data(), 1, n, tmp) != n) break;
    }
    if (std::ferror(in)) return fail(tmp, kErrReadInput, std::string(kStdinLabel) + ": " + std::strerror(errno));
    if (std::ferror(tmp) || std::fflush(tmp) != 0)
        return fail(tmp, kErrWriteOutput,
                    std::string(kStdinLabel) + ": its temporary copy could not be written: " + std::strerror(errno));
    std::rewind(tmp);
    return tmp;
}

std::FILE* spool_stdin(Error* why) {
    // Standard input is read once: after a failure (a part of it already
    // read) every later look gets the same answer, never the rest.
    static Error failed;
    if (failed) {
        if (why) *why = failed;
        return nullptr;
    }
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        const int fd = ::dup(STDIN_FILENO);
        std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        if (f) return f;
        if (fd >= 0) ::close(fd);
    }
    Error e(kErrReadInput, kStdinLabel);
    std::FILE* f = spool_stream(stdin, kStdinSpoolLimit, &e);
    if (!f) failed = e;
    if (!f && why) *why = e;
    return f;
}

}  // namespace brevane
