#pragma once
// A transport stream's packets read one after another through a window of
// the file (a few thousand packets, never the whole of it): packet i of
// those from `start` on, its sync byte first (behind an M2TS time code).
// The compression side reads the coded PID's stream and the skeleton
// through it, from a kept place wherever the run asks for bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace brevane {

class TsPackets {
public:
    // unit: 188 or 192; count: whole packets from start on.
    TsPackets(std::FILE* in, int64_t start, size_t unit, int64_t count);

    int64_t count() const { return count_; }
    // Packet i (below the count), its sync byte first; nullptr when the
    // file cannot be read.
    const uint8_t* packet(int64_t i);
    bool read_failed() const { return failed_; }

private:
    std::FILE* in_;
    int64_t start_;
    size_t unit_;
    int64_t count_;
    std::vector<uint8_t> window_;
    int64_t first_ = 0;   // the window's first packet
    int64_t held_ = 0;    // packets in the window
    bool failed_ = false;
};

}  // namespace brevane
