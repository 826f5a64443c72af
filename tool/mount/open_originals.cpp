#include "tool/mount/open_originals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace brevane {

OpenOriginal::~OpenOriginal() {
    reader.reset();  // its threads end before the file is closed
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<OpenOriginal> OpenOriginals::open(const std::string& real, Error& error) {
    struct stat st {};
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        error = Error(kErrOpenInput, real);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(real);
    // A container changed since it was opened is opened again.
    if (it != slots_.end() && (it->second.mtime.tv_sec != st.st_mtim.tv_sec ||
                               it->second.mtime.tv_nsec != st.st_mtim.tv_nsec) && it->second.users == 0) {
        idle_.remove(real);
        slots_.erase(it);
        it = slots_.end();
    }
    if (it != slots_.end()) {
        ::close(fd);
        if (it->second.users++ == 0) idle_.remove(real);
        return it->second.open;
    }
    auto o = std::make_shared<OpenOriginal>();
    o->fd = fd;
    const uint64_t size = uint64_t(st.st_size);
    const Source source = Source::callbacks(size, [fd](uint64_t offset, void* buffer, size_t n) -> long {
        const ssize_t got = ::pread(fd, buffer, n, off_t(offset));
        return long(got);
    });
    error = OriginalReader::open(source, real, options_, o->reader);
    if (error) return nullptr;
    Slot& slot = slots_[real];
    slot.open = o;
    slot.mtime = st.st_mtim;
    slot.users = 1;
    return o;
}

void OpenOriginals::close(const std::string& real) {
    std::shared_ptr<OpenOriginal> last;  // released outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = slots_.find(real);
    if (it == slots_.end() || it->second.users == 0 || --it->second.users > 0) return;
    idle_.push_front(real);
    while (idle_.size() > idle_kept_) {
        const auto old = slots_.find(idle_.back());
        idle_.pop_back();
        if (old == slots_.end()) continue;
        last = std::move(old->second.open);
        slots_.erase(old);
    }
}

}  // namespace brevane
