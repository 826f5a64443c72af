#include "tool/cleanup_list.h"

#include <algorithm>
#include <cstdio>

namespace brevane {

void CleanupList::add(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.push_back(path);
}

void CleanupList::drop(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(paths_.begin(), paths_.end(), path);
    if (it != paths_.end()) paths_.erase(it);
}

void CleanupList::remove_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& p : paths_) std::remove(p.c_str());
    paths_.clear();
}

std::vector<std::string> CleanupList::paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
}

}  // namespace brevane
