#pragma once
// Decompression of an MP4 input: the skeleton (the file's bytes that are
// not coded samples) and the rebuilt samples come out interleaved, in file
// order. Skeleton bytes are handed on as soon as nothing rebuilt has to come
// before them, so that only the skeleton of the segment being rebuilt is
// held.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/size_fill.h"

namespace brevane {

class SampleInterleave {
public:
    // Most skeleton bytes held back at once; a container that needs more is
    // damaged (compression closes a segment before it would).
    static constexpr size_t kMaxHeld = size_t(72) << 20;

    // The skeleton goes out through fill, which the rebuilt samples take too.
    explicit SampleInterleave(SizeFill& fill) : fill_(fill) {}

    // The gaps of the next segment; false when the previous segment's
    // samples are not all out.
    bool gaps(std::vector<uint64_t> gaps);
    // The next skeleton bytes; false when too much would be held or the
    // output refused them.
    bool skeleton(const uint8_t* bytes, size_t n);
    // Whether the segment's count of samples matches its gaps.
    bool expects(uint64_t samples) const { return next_ == 0 && gaps_.size() == samples; }
    // Before the next sample: false when its gap's skeleton bytes are not
    // all there (damage) or the output refused them.
    bool before_sample();
    // After the sample (of n bytes, of the coded track `track`) went out:
    // the next gap's bytes held go out; false when the output refused them.
    bool after_sample(size_t n, size_t track);
    // The skeleton ahead, behind every sample, holds a track's size table
    // blanked (32-bit big-endian entries, count of them from file offset
    // `offset`): it is filled in from the sizes of the track's samples
    // placed. False when the count is not that of the track's samples
    // placed, the track has a table already, or the table is already out.
    bool size_table(uint64_t offset, uint64_t count, size_t track);
    // At the end: every sample placed.
    bool finished() const { return next_ == gaps_.size() && held() == 0; }

private:
    size_t held() const { return held_.size() - head_; }
    bool drain();

    SizeFill& fill_;
    std::vector<uint64_t> gaps_;
    size_t next_ = 0;     // the next sample of the segment
    uint64_t owed_ = 0;   // skeleton bytes still due before it
    std::vector<uint8_t> held_;
    size_t head_ = 0;     // first byte of held_ not yet out

};

}  // namespace brevane
