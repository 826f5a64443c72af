// brevane-mount: a folder of containers shown, read-only, as the files
// they hold (FUSE).
#define FUSE_USE_VERSION 312
#include <fuse.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "tool/mount/mount_options.h"
#include "tool/mount/open_originals.h"
#include "tool/mount/source_tree.h"

namespace brevane {
namespace {

// What fi->fh holds: a plain file's descriptor or a container's reader.
struct OpenEntry {
    int fd = -1;
    std::string real;
    std::shared_ptr<OpenOriginal> original;
};

struct MountState {
    MountState(const std::string& root, const OriginalReadOptions& o, bool direct)
        : tree(root), originals(o, 4), direct_io(direct) {}
    SourceTree tree;
    OpenOriginals originals;
    const bool direct_io;
    // Every file open through the mount: what an unmount leaves open (a
    // lazy one does not release them) is closed at the end.
    std::mutex open_mutex;
    std::set<OpenEntry*> open;
};


MountState& state() { return *static_cast<MountState*>(fuse_get_context()->private_data); }
OpenEntry& entry_of(const fuse_file_info* fi) { return *reinterpret_cast<OpenEntry*>(fi->fh); }

void report(const Error& e) { std::fprintf(stderr, "brevane-mount: %s\n", error_message(e).c_str()); }

void* mount_init(fuse_conn_info*, fuse_config* cfg) {
    // The originals do not change under the mount: the kernel may keep what
    // it read.
    cfg->kernel_cache = static_cast<MountState*>(fuse_get_context()->private_data)->direct_io ? 0 : 1;
    return fuse_get_context()->private_data;
}

int mount_getattr(const char* path, struct stat* st, fuse_file_info*) {
    TreeEntry e;
    return state().tree.find(path, e, *st) ? 0 : -ENOENT;
}

int mount_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*, fuse_readdir_flags) {
    std::vector<std::string> names;
    if (!state().tree.list(path, names)) return -ENOENT;
    filler(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    filler(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const std::string& name : names) filler(buf, name.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int mount_readlink(const char* path, char* buf, size_t size) {
    TreeEntry e;
    struct stat st {};
    if (!state().tree.find(path, e, st)) return -ENOENT;
    const ssize_t n = readlink(e.real.c_str(), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

int mount_open(const char* path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    TreeEntry e;
    struct stat st {};
    if (!state().tree.find(path, e, st)) return -ENOENT;
    auto open = std::make_unique<OpenEntry>();
    open->real = e.real;
    if (e.container) {
        Error error;
        open->original = state().originals.open(e.real, error);
        if (!open->original) {
            report(error);
            return -EIO;
        }
    } else {
        open->fd = ::open(e.real.c_str(), O_RDONLY | O_CLOEXEC);
        if (open->fd < 0) return -errno;
    }
    fi->direct_io = state().direct_io ? 1 : 0;
    {
        std::lock_guard<std::mutex> lock(state().open_mutex);
        state().open.insert(open.get());
    }
    fi->fh = reinterpret_cast<uint64_t>(open.release());
    return 0;
}

int mount_read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    OpenEntry& open = entry_of(fi);
    if (open.fd >= 0) {
        const ssize_t n = pread(open.fd, buf, size, offset);
        return n < 0 ? -errno : int(n);
    }
    size_t got = 0;
    const Error e = open.original->reader->read(uint64_t(offset), buf, size, got);
    if (e) {
        report(e);
        return -EIO;
    }
    return int(got);
}

void close_entry(MountState& mount, OpenEntry* entry) {
    std::unique_ptr<OpenEntry> open(entry);
    if (open->fd >= 0) ::close(open->fd);
    if (open->original) {
        open->original.reset();
        mount.originals.close(open->real);
    }
}

int mount_release(const char*, fuse_file_info* fi) {
    MountState& mount = state();
    {
        std::lock_guard<std::mutex> lock(mount.open_mutex);
        mount.open.erase(&entry_of(fi));
    }
    close_entry(mount, &entry_of(fi));
    return 0;
}

int mount_statfs(const char*, struct statvfs* st) {
    // Of the folder beneath.
    TreeEntry e;
    struct stat root {};
    if (!state().tree.find("/", e, root)) return -ENOENT;
    return statvfs(e.real.c_str(), st) == 0 ? 0 : -errno;
}

int run(int argc, char** argv) {
    MountOptions o;
    std::string error;
    if (!read_mount_options(argc, argv, o, error)) {
        std::fprintf(stderr, "brevane-mount: %s\nTry 'brevane-mount --help'.\n", error.c_str());
        return 1;
    }
    if (o.help) {
        print_mount_help(stdout);
        return 0;
    }
    if (o.version) {
        std::printf("brevane-mount %s\n", library_version());
        return 0;
    }
    // Both by their full paths: the unmount at the end names the mount point
    // again, and in the background the program runs from /.
    char root[PATH_MAX], at[PATH_MAX];
    struct stat st {};
    if (!realpath(o.source.c_str(), root) || stat(root, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "brevane-mount: %s: cannot be mounted: not a folder\n", o.source.c_str());
        return 1;
    }
    if (!realpath(o.mountpoint.c_str(), at) || stat(at, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "brevane-mount: %s: cannot mount there: not a folder\n", o.mountpoint.c_str());
        return 1;
    }
    OriginalReadOptions ro;
    ro.cache_bytes = o.cache_mib << 20;
    ro.threads = o.threads;
    MountState mount(root, ro, o.direct_io);

    fuse_operations ops{};
    ops.init = mount_init;
    ops.getattr = mount_getattr;
    ops.readdir = mount_readdir;
    ops.readlink = mount_readlink;
    ops.open = mount_open;
    ops.read = mount_read;
    ops.release = mount_release;
    ops.statfs = mount_statfs;

    std::string fuse_opts = "ro,default_permissions,fsname=brevane,subtype=brevane";
    if (!o.fuse_options.empty()) fuse_opts += "," + o.fuse_options;
    std::vector<std::string> args = {argv[0], "-o", fuse_opts};
    std::vector<char*> cargs;
    for (std::string& a : args) cargs.push_back(a.data());
    fuse_args fargs = FUSE_ARGS_INIT(int(cargs.size()), cargs.data());
    fuse* f = fuse_new(&fargs, &ops, sizeof ops, &mount);
    if (!f) {
        std::fprintf(stderr, "brevane-mount: %s: cannot be mounted: bad mount options\n", o.mountpoint.c_str());
        return 1;
    }
    if (fuse_mount(f, at) != 0) {
        std::fprintf(stderr, "brevane-mount: %s: cannot be mounted (see above)\n", o.mountpoint.c_str());
        fuse_destroy(f);
        return 1;
    }
    fuse_session* session = fuse_get_session(f);
    int status = fuse_set_signal_handlers(session) == 0 && fuse_daemonize(o.foreground) == 0 ? 0 : 1;
    if (status == 0) {
        // Requests served side by side (several readers, read-ahead).
        fuse_loop_config* loop = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(loop, 16);
        // 0 after an unmount; the signal's number after Ctrl-C or kill,
        // which end the mount as asked.
        const int r = fuse_loop_mt(f, loop);
        status = r == 0 || r == SIGINT || r == SIGTERM || r == SIGHUP ? 0 : 1;
        fuse_loop_cfg_destroy(loop);
        fuse_remove_signal_handlers(session);
    }
    fuse_unmount(f);
    fuse_destroy(f);
    fuse_opt_free_args(&fargs);
    for (OpenEntry* entry : mount.open) close_entry(mount, entry);
    return status;
}

}  // namespace
}  // namespace brevane

int main(int argc, char** argv) { return brevane::run(argc, argv); }
