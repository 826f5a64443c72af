/*
 * Writes an output under a temporary name and moves it into place on success. open_output picks
 * the temporary or in-place route, and an empty temp_name tells the later calls which it was. Each
 * successful open is to be followed by one commit or discard, which closes the file and clears the
 * handle.
 */
#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace brevane {

namespace {

// Permission bits a newly created file would get under the current umask.
mode_t new_file_mode() {
    // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives mode
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool open_output(OutputFile& out, const std::string& name) {
    out = OutputFile{};
    out.name = name;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        out.file = std::fopen(name.c_str(), "wb");
        return out.file != nullptr;
    }
    std::vector<char> templ(name.begin(), name.end());
    const std::string suffix = ".XXXXXX.part";
    templ.insert(templ.end(), suffix.begin(), suffix.end());
    templ.push_back('\0');
    // The 5 is the length of ".part"; mkstemps needs the six X directly in front of that suffix.
    const int fd = ::mkstemps(templ.data(), 5);
    if (fd < 0) return false;
    out.temp_name = templ.data();
    // mkstemps creates the file private; the output gets the usual mode.
    if (::fchmod(fd, new_file_mode()) != 0 || (out.file = ::fdopen(fd, "wb")) == nullptr) {
        ::close(fd);
        std::remove(out.temp_name.c_str());
        out.temp_name.clear();
        return false;
    }
    return true;
}

bool commit_output(OutputFile& out) {
    if (!out.file) return false;
    bool ok = std::fflush(out.file) == 0 && !std::ferror(out.file);
    if (std::fclose(out.file) != 0) ok = false;
    out.file = nullptr;
    if (out.temp_name.empty()) return ok;
    // The rename waits for the flush and close, because buffered data may fail to reach the disk
    // only then.
    if (ok && std::rename(out.temp_name.c_str(), out.name.c_str()) != 0) ok = false;
    if (!ok) std::remove(out.temp_name.c_str());
    out.temp_name.clear();
    return ok;
}

void discard_output(OutputFile& out) {
    if (out.file) std::fclose(out.file);
    out.file = nullptr;
    if (!out.temp_name.empty()) std::remove(out.temp_name.c_str());
    out.temp_name.clear();
}

bool same_existing_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return same && !ec;
}

}  // namespace brevane
