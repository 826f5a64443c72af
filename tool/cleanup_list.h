#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace brevane {

// The temporary files a process has open at a moment, so that a signal that
// ends it (SIGINT, SIGTERM) can remove them first. Safe to use from several
// threads; the CLI owns one and hands it to every run through its options.
class CleanupList {
public:
    void add(const std::string& path);
    void drop(const std::string& path);
    // Removes every listed file and empties the list. Called from the
    // thread that waits for signals, never from a signal handler.
    void remove_all();
    std::vector<std::string> paths() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

}  // namespace brevane
