#pragma once
// The tree a mount shows: SOURCE's folders and files, every container
// (exact, self-describing) under the name its header records, with its
// original's size; everything else as it is.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace brevane {

struct TreeEntry {
    std::string real;        // the path under SOURCE
    bool container = false;  // shown as its original
    uint64_t size = 0;       // the original's size (containers)
};

class SourceTree {
public:
    explicit SourceTree(std::string root) : root_(std::move(root)) {}

    // What a path of the mount ("/", "/a/b.aac") names, and its attributes
    // as shown (read-only, the original's size); false when nothing.
    bool find(const std::string& path, TreeEntry& entry, struct stat& st);
    // The names a folder of the mount shows; false when it is none.
    bool list(const std::string& path, std::vector<std::string>& names);

private:
    struct Folder {
        struct timespec mtime {};
        std::map<std::string, TreeEntry> entries;  // by the name shown
    };
    // The folder a path of the mount names, read again whenever its
    // modification time changed; null when it is none.
    const Folder* folder(const std::string& path);
    void read_folder(const std::string& real, Folder& f);

    const std::string root_;
    std::mutex mutex_;
    std::map<std::string, Folder> folders_;  // by the path in the mount
};

// The attributes shown for an entry: the real ones, without the write
// bits, with a container's original size.
void shown_attributes(const TreeEntry& entry, struct stat& st);

}  // namespace brevane
