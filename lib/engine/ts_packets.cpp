#include "engine/ts_packets.h"

#include <algorithm>

#include "syntax/ts_packet.h"

namespace brevane {

namespace {

// Packets read at once.
constexpr int64_t kWindowPackets = 2048;

}  // namespace

TsPackets::TsPackets(std::FILE* in, int64_t start, size_t unit, int64_t count)
    : in_(in), start_(start), unit_(unit), count_(count), window_(unit * size_t(kWindowPackets)) {}

const uint8_t* TsPackets::packet(int64_t i) {
    if (i < first_ || i >= first_ + held_) {
        first_ = i;
        held_ = std::min<int64_t>(kWindowPackets, count_ - i);
        const size_t bytes = size_t(held_) * unit_;
        if (held_ <= 0 || std::fseek(in_, static_cast<long>(start_ + i * int64_t(unit_)), SEEK_SET) != 0 ||
            std::fread(window_.data(), 1, bytes, in_) != bytes) {
            failed_ = true;
            held_ = 0;
            return nullptr;
        }
    }
    return window_.data() + size_t(i - first_) * unit_ + (unit_ - kTsPacketBytes);
}

}  // namespace brevane
