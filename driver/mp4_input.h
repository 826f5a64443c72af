#pragma once
// An MP4-family input on the compression side: the file read whole, its
// layout walked, the AAC track to code chosen, and the side data that
// carries everything else byte for byte: the skeleton (the file with the
// coded samples cut out) and, per coded sample, the skeleton bytes in front
// of it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mp4/track_walker.h"
#include "write/block_writer.h"

namespace brevane {

// Receives one side-data section before compression: its tag and raw bytes.
using SideWriter = std::function<void(uint8_t tag, const std::vector<uint8_t>& raw)>;

class Mp4Input {
public:
    // Skeleton bytes of one section at most; a segment closes before its
    // skeleton would grow past this, so a rebuild holds little of it.
    static constexpr uint64_t kSkeletonChunk = uint64_t(4) << 20;

    // Reads size bytes of the file from its start and walks them.
    Mp4Input(std::FILE* in, int64_t size);

    bool read_failed() const { return read_failed_; }
    // Why the file is stored whole instead ("" when a track is coded).
    const std::string& store_reason() const { return store_reason_; }
    // One line per sound track carried as it is.
    const std::vector<std::string>& notices() const { return notices_; }
    // The file information line.
    std::string describe() const;

    const BlockConfig& config() const { return config_; }
    size_t samples() const { return samples_.size(); }
    const uint8_t* sample(size_t i, size_t& n) const {
        n = samples_[i].size;
        return bytes_.data() + samples_[i].offset;
    }
    uint64_t sample_offset(size_t i) const { return samples_[i].offset; }
    // Skeleton bytes between the previous sample (or the file's start) and
    // sample i.
    uint64_t gap_before(size_t i) const;

    // The track configuration section.
    std::vector<uint8_t> config_section() const;
    // The side data of the segment of samples [from, to): its gaps, then its
    // skeleton bytes in sections of at most kSkeletonChunk.
    void segment_side(size_t from, size_t to, const SideWriter& put) const;
    // The skeleton behind the first `coded` samples to the end of the file.
    // When every sample was coded and the track's size table lies there,
    // in the samples' order, its entries are blanked (the rebuilt samples
    // give them back) and a size-table section says where.
    void tail_side(size_t coded, const SideWriter& put) const;

    // Stores the file whole (a sample that does not parse, say).
    void store_whole(const std::string& why) { store_reason_ = why; }

private:
    void choose_track(const mp4::Layout& layout);
    void put_skeleton(uint64_t from, uint64_t to, const SideWriter& put) const;

    std::vector<uint8_t> bytes_;
    bool read_failed_ = false;
    std::string store_reason_;
    std::vector<std::string> notices_;
    std::vector<mp4::Sample> samples_;  // of the coded track, in file order
    BlockConfig config_;
    uint32_t track_id_ = 0;
    uint32_t sample_rate_ = 0;
    size_t sound_tracks_ = 0;
    uint64_t size_table_ = 0;  // file offset of the coded track's stsz entries, when they can be blanked
};

}  // namespace brevane
