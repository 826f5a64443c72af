#include "tool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "tool/cleanup_list.h"

namespace brevane {

namespace {

constexpr char kTempSuffix[] = ".XXXXXX.part";
constexpr int kTempSuffixTail = 5;  // ".part", after the X's

// Permission bits a newly created file gets under the umask. The umask can
// only be read by setting it, so this is done once: a second reader in
// another thread could otherwise see (and keep) the temporary 0.
mode_t new_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

// Opens an existing non-regular file (device, FIFO, terminal) for writing
// in place. Nothing is truncated: should the name have become a regular
// file meanwhile, it is left as it was and the output refused.
bool open_in_place(OutputFile& out) {
    const int fd = ::open(out.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) ||
        (out.file = ::fdopen(fd, "wb")) == nullptr) {
        ::close(fd);
        return false;
    }
    out.in_place = true;
    return true;
}

// The mkstemps template of the temporary beside path: its last component
// with the suffix, cut to a prefix when the whole would pass the file
// system's name limit. Empty when the last component itself is too long.
std::string temp_template(const std::string& path) {
    const size_t base = path.rfind('/') + 1;  // 0 without a slash
    const std::string dir = path.substr(0, base);
    std::string last = path.substr(base);
    long name_max = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    if (last.size() > size_t(name_max)) return {};
    const size_t room = size_t(name_max) - (sizeof kTempSuffix - 1);
    if (last.size() > room) {
        size_t keep = room;
        // Not inside a UTF-8 sequence: back to the byte that starts one.
        while (keep > 0 && (static_cast<unsigned char>(last[keep]) & 0xC0) == 0x80) --keep;
        last.resize(keep);
    }
    return dir + last + kTempSuffix;
}

}  // namespace

bool open_output(OutputFile& out, const std::string& name, const OutputPolicy& policy) {
    out = OutputFile{};
    out.name = name;
    out.path = name;
    if (name.empty() || name.back() == '/') return false;
    struct stat st;
    const bool exists = ::stat(name.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (exists && !S_ISREG(st.st_mode)) return open_in_place(out);
    if (exists && !policy.replace_existing) {
        out.exists = true;
        return false;
    }

    struct stat link_st;
    if (::lstat(name.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
        // The rename lands on the end of the chain, not on the link.
        if (!exists) return false;
        char* target = ::realpath(name.c_str(), nullptr);
        if (!target) return false;
        out.path = target;
        std::free(target);
    }

    std::string templ = temp_template(out.path);
    if (templ.empty()) return false;
    const int fd = ::mkstemps(templ.data(), kTempSuffixTail);
    if (fd < 0) return false;
    out.temp_name = templ;
    out.cleanup = policy.cleanup;
    if (out.cleanup) out.cleanup->add(out.temp_name);
    // mkstemps creates the file private; the output gets the usual mode.
    if (::fchmod(fd, new_file_mode()) != 0 || (out.file = ::fdopen(fd, "wb")) == nullptr) {
        ::close(fd);
        discard_output(out);
        return false;
    }
    return true;
}

bool keep_attributes_of(OutputFile& out, const std::string& source) {
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) return false;
    out.keep_attributes = true;
    out.mode = st.st_mode & 07777;
    out.mtime = st.st_mtim;
    return true;
}

bool commit_output(OutputFile& out) {
    if (!out.file) return false;
    bool ok = std::fflush(out.file) == 0 && !std::ferror(out.file);
    if (std::fclose(out.file) != 0) ok = false;
    out.file = nullptr;
    if (out.temp_name.empty()) return ok;
    if (ok && out.keep_attributes) {
        // The input's mode and time; a mode the file system refuses (a
        // set-id bit for another owner) falls back to the permission bits.
        const struct timespec times[2] = {{0, UTIME_OMIT}, out.mtime};
        if (::chmod(out.temp_name.c_str(), out.mode) != 0) ::chmod(out.temp_name.c_str(), out.mode & 0777);
        ::utimensat(AT_FDCWD, out.temp_name.c_str(), times, 0);
    }
    if (ok && std::rename(out.temp_name.c_str(), out.path.c_str()) != 0) ok = false;
    if (!ok) std::remove(out.temp_name.c_str());
    if (out.cleanup) out.cleanup->drop(out.temp_name);
    out.temp_name.clear();
    return ok;
}

void discard_output(OutputFile& out) {
    if (out.file) std::fclose(out.file);
    out.file = nullptr;
    if (!out.temp_name.empty()) std::remove(out.temp_name.c_str());
    if (out.cleanup && !out.temp_name.empty()) out.cleanup->drop(out.temp_name);
    out.temp_name.clear();
}

bool same_existing_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return same && !ec;
}

}  // namespace brevane
