#pragma once
// Decompression of an MP4 input: the sample sizes the skeleton holds
// blanked (zeros: a track's `stsz` entries, or the size fields of its
// fragments' track runs) are filled in from the sizes of the track's
// rebuilt samples as the file's bytes go out in order. A table whose
// samples are not all rebuilt when its bytes come (a table in front of its
// samples) holds the bytes back from its first entry not yet known.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace brevane {

class SizeFill {
public:
    using Put = std::function<bool(const uint8_t*, size_t)>;

    // Most bytes held back at once; a container that needs more is damaged
    // (compression blanks a table in front of its samples only when fewer
    // bytes lie between the two).
    static constexpr size_t kMaxHeld = size_t(72) << 20;

    explicit SizeFill(const Put& put) : put_(put) {}

    // A blanked table of `count` 32-bit big-endian entries from file offset
    // `offset`: the sizes of the track's samples in file order. False when
    // its bytes have come already, it overlaps another table, or the track
    // has one.
    bool table(uint64_t offset, uint64_t count, size_t track);
    // Blanked size fields of a track run: `count` 32-bit big-endian fields,
    // `stride` bytes apart from `offset` (at least 4), the sizes of the
    // track's samples from rank `first` on (in file order). False when its
    // bytes have come already, or it overlaps another table or run, or the
    // track has a whole table.
    bool run(uint64_t offset, uint32_t stride, uint64_t count, uint64_t first, size_t track);
    // The next bytes of the file; false when too much would be held or the
    // output refused them.
    bool put(const uint8_t* bytes, size_t n);
    // The track's next sample (in file order) is n bytes; false when the
    // output refused the bytes this lets out.
    bool sample(size_t track, uint32_t n);
    // Samples of the track so far.
    size_t samples(size_t track) const { return track < sizes_.size() ? sizes_[track].size() : 0; }
    // At the end: nothing held, every entry filled.
    bool finished() const { return held() == 0; }

private:
    struct Table {
        uint64_t offset;
        uint64_t count;
        size_t track;
        uint32_t stride;  // 4 for a whole table
        uint64_t first;   // rank of the sample of the first entry
        bool whole;       // a track's whole table (else a run of fields)
        uint64_t end() const { return offset + stride * (count - 1) + 4; }
    };
    bool add(const Table& t);

    size_t held() const { return held_.size() - head_; }
    // Hands on the held bytes up to the first entry not yet known.
    bool release();

    const Put& put_;
    std::vector<std::vector<uint32_t>> sizes_;  // per track, of its samples so far
    std::vector<Table> tables_;                 // tables and runs, by offset
    size_t next_ = 0;                           // the first table not wholly out
    std::vector<uint8_t> held_;
    size_t head_ = 0;   // first byte of held_ not yet out
    uint64_t out_ = 0;  // file offset of the next byte out
};

}  // namespace brevane
