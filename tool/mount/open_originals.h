#pragma once
// The readers of the containers open in a mount: one per container,
// shared by every open of it, and a few kept after the last close (their
// pieces' places in the original stay known).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "brevane/brevane.hpp"

namespace brevane {

// A container open for reading: its file and its reader.
struct OpenOriginal {
    int fd = -1;
    std::unique_ptr<OriginalReader> reader;
    ~OpenOriginal();
};

class OpenOriginals {
public:
    OpenOriginals(const OriginalReadOptions& options, size_t idle_kept) : options_(options), idle_kept_(idle_kept) {}

    // The reader of the container at real (opened when not yet); null with
    // the error when it cannot be read.
    std::shared_ptr<OpenOriginal> open(const std::string& real, Error& error);
    // One open of it ended.
    void close(const std::string& real);

private:
    struct Slot {
        std::shared_ptr<OpenOriginal> open;
        struct timespec mtime {};
        size_t users = 0;
    };
    const OriginalReadOptions options_;
    const size_t idle_kept_;
    std::mutex mutex_;
    std::map<std::string, Slot> slots_;
    std::list<std::string> idle_;  // closed by everyone, newest first
};

}  // namespace brevane
