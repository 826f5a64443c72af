#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/checksum.h"
#include "container/frame_patches.h"
#include "stage/run_context.h"
#include "write/block_writer.h"

namespace brevane {

struct FrameRecord;

// Rebuilds each frame during compression, from the lists as the decoding
// side will see them (the compression run hands them over as it codes), and
// keeps a patch for every frame that does not come back byte for byte.
class FrameCheck {
public:
    // Binds to the compression run: from now on it hands its lists here.
    explicit FrameCheck(RunContext& compression);
    ~FrameCheck();
    FrameCheck(const FrameCheck&) = delete;
    FrameCheck& operator=(const FrameCheck&) = delete;

    // Rebuilds the next frame and compares it with the original's bytes
    // (the frame and anything the parser stepped over before its header).
    // repeats_id: the frame starts with the first frame's identification
    // element again (it is rebuilt there rather than patched).
    void check_frame(const uint8_t* original, size_t n, bool repeats_id);

    // From now on the frames are raw data blocks without an ADTS header
    // (MP4 samples), written with this configuration.
    void carry_blocks(const BlockConfig& config) {
        block_config_ = config;
        blocks_ = true;
    }

    // The next frame is the file's frame `index` (its frames before it are
    // checked elsewhere): the first one writes the identification element.
    void continue_at(uint64_t index) { frames_ = index; }

    // A new independent segment starts: the rebuild takes the
    // identification list the compression run codes at its start.
    void start_segment() { decode_segment_identification(*rebuild_); }

    // False once a frame could not be rebuilt from its lists at all: the
    // coded streams would not decode, so the container cannot be kept.
    bool in_step() const { return in_step_; }
    // The side data of the segment whose first frame is the file's frame
    // first_frame, its frame indexes within the segment: the patches and
    // the identification repeats, encoded (empty when there are none).
    // Both lists start again for the next segment.
    struct SegmentSides {
        std::vector<uint8_t> patches;
        std::vector<uint8_t> repeats;
        size_t patched_frames = 0;
        uint64_t frames_checksum = 0;  // of the segment's frames, as in the original
        uint64_t frames_bytes = 0;     // their size
    };
    SegmentSides take_segment_sides(uint64_t first_frame);
    uint64_t patched_bytes() const { return patched_bytes_; }

private:
    RunContext& compression_;
    std::unique_ptr<RunContext> rebuild_;
    std::unique_ptr<FrameRecord> rec_;
    std::vector<uint8_t> frame_;
    std::vector<FramePatch> patches_;
    std::vector<uint64_t> id_repeats_;
    uint64_t frames_ = 0;
    uint64_t patched_bytes_ = 0;
    Checksum64 segment_sum_;  // the open segment's frames
    bool in_step_ = true;
    bool blocks_ = false;
    BlockConfig block_config_;
};

}  // namespace brevane
