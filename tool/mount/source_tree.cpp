#include "tool/mount/source_tree.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "brevane/brevane.hpp"

namespace brevane {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The name a file may be shown under: one path component.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A container shown as its original: its header read and checked, exact
// (a lossy container's rebuild is no original). shown: the name it records.
bool original_of(const std::string& real, std::string& shown, uint64_t& size) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(real.c_str(), "rb"));
    if (!f) return false;
    unsigned char head[4];
    if (std::fread(head, 1, 4, f.get()) != 4 || !is_container(head, 4)) return false;
    ContainerInfo info;
    if (inspect_header(Source::file(f.get()), info) || !info.self_describing || info.lossy) return false;
    shown = info.original_name;
    size = info.original_size;
    return true;
}

}  // namespace

void shown_attributes(const TreeEntry& entry, struct stat& st) {
    st.st_mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    if (!entry.container) return;
    st.st_size = off_t(entry.size);
    st.st_blocks = blkcnt_t((entry.size + 511) / 512);
}

void SourceTree::read_folder(const std::string& real, Folder& f) {
    f.entries.clear();
    std::unique_ptr<DIR, DirCloser> dir(opendir(real.c_str()));
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* d = readdir(dir.get())) {
        const std::string name = d->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Files that are no containers keep their names; containers take the
    // names they record when free, else keep their own.
    std::vector<std::pair<std::string, TreeEntry>> originals;
    for (const std::string& name : names) {
        TreeEntry e;
        e.real = real + "/" + name;
        struct stat st {};
        std::string shown;
        if (lstat(e.real.c_str(), &st) == 0 && S_ISREG(st.st_mode) && original_of(e.real, shown, e.size)) {
            e.container = true;
            originals.emplace_back(plain_name(shown) ? shown : name, e);
            continue;
        }
        f.entries.emplace(name, e);
    }
    for (auto& [shown, e] : originals) {
        if (f.entries.emplace(shown, e).second) continue;
        const std::string own = e.real.substr(real.size() + 1);
        if (!f.entries.count(own)) f.entries.emplace(own, e);
    }
}

const SourceTree::Folder* SourceTree::folder(const std::string& path) {
    std::string real = root_;
    if (path != "/") {
        TreeEntry e;
        struct stat st {};
        if (!find(path, e, st) || !S_ISDIR(st.st_mode)) return nullptr;
        real = e.real;
    }
    struct stat st {};
    if (stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = folders_.find(path);
    if (it == folders_.end() || it->second.mtime.tv_sec != st.st_mtim.tv_sec ||
        it->second.mtime.tv_nsec != st.st_mtim.tv_nsec) {
        Folder fresh;
        fresh.mtime = st.st_mtim;
        read_folder(real, fresh);
        it = folders_.insert_or_assign(path, std::move(fresh)).first;
    }
    return &it->second;
}

bool SourceTree::find(const std::string& path, TreeEntry& entry, struct stat& st) {
    if (path == "/") {
        entry = TreeEntry{root_, false, 0};
        if (stat(root_.c_str(), &st) != 0) return false;
        shown_attributes(entry, st);
        return true;
    }
    const size_t slash = path.rfind('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const Folder* f = folder(parent);
    if (!f) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = f->entries.find(name);
        if (it == f->entries.end()) return false;
        entry = it->second;
    }
    if (lstat(entry.real.c_str(), &st) != 0) return false;
    shown_attributes(entry, st);
    return true;
}

bool SourceTree::list(const std::string& path, std::vector<std::string>& names) {
    const Folder* f = folder(path);
    if (!f) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, e] : f->entries) names.push_back(name);
    return true;
}

}  // namespace brevane
