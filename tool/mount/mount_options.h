#pragma once
// brevane-mount's command line.
#include <cstdint>
#include <cstdio>
#include <string>

namespace brevane {

struct MountOptions {
    std::string source;
    std::string mountpoint;
    bool foreground = false;    // -f: stays in the foreground; Ctrl-C unmounts
    std::string fuse_options;   // -o: passed on to FUSE (allow_other, ...)
    uint64_t cache_mib = 16;    // --cache: MiB of rebuilt bytes held per open container
    int threads = 1;            // -T: segments rebuilt at once (containers rebuilt from the start)
    bool direct_io = false;     // --direct-io: every read reaches the mount (no kernel cache)
    bool help = false;
    bool version = false;
};

// Reads the command line; false with the reason in error.
bool read_mount_options(int argc, const char* const* argv, MountOptions& o, std::string& error);

void print_mount_help(std::FILE* out);

}  // namespace brevane
