#pragma once
// One independent segment of an ADTS input or of an MP4 input's AAC track,
// parsed, coded and checked on a run context of its own, so that the
// segments of one file can be coded side by side. The compression run writes
// the sections it gives back in order.
#include <cstdint>
#include <vector>

#include "common/run_options.h"

namespace brevane {

struct DecoderState;
struct BlockConfig;

// What every segment starts from: the run's options (the form chosen), the
// parse state before the first frame and the first frame's identification
// element (its bits in the parse state, its list).
struct SegmentStart {
    RunOptions options;
    const DecoderState* state = nullptr;  // with the identification element's bits
    std::vector<int32_t> id_string;
    const std::vector<uint8_t>* prior_override = nullptr;  // the trainer's priors
};

// One segment's bytes, as a pre-scan of the frame headers found them (ADTS),
// or its samples one after another (MP4).
struct SegmentInput {
    int64_t index = 0;        // 0 for the first segment
    int64_t first_frame = 0;  // index in the file of its first frame
    int64_t frames = 0;       // frames it should hold
    // From the segment's start to the next one's, plus the bytes a parse
    // may look at behind it (kFrameWindowBytes), or to the end of the input.
    std::vector<uint8_t> bytes;
    int64_t length = 0;         // where the next segment starts, within bytes
    bool reaches_end = false;   // bytes end where the input does
    // The input's last segment: the audio ends behind its last frame (at the
    // end of the input or an end tag), and only there.
    bool last = false;
    // MP4: the samples are raw data blocks of this configuration, of these
    // sizes (bytes holds them one after another).
    const BlockConfig* block = nullptr;
    std::vector<uint32_t> sample_sizes;
};

// The sections of a coded segment: its patches and repeats (compressed, empty
// when it has none) and its coded streams (frame count first).
struct CodedSegment {
    // False when the parse did not go as the pre-scan said (a frame failed,
    // ended elsewhere, the audio ended): the segment is coded in turn by the
    // compression run instead, from its start.
    bool taken = false;
    int64_t frames = 0;  // the segment's frames
    std::vector<uint8_t> patches;
    std::vector<uint8_t> repeats;
    std::vector<uint8_t> streams;
    uint64_t patched_frames = 0;
    uint64_t frames_checksum = 0;  // of its frames, as in the original
    uint64_t frames_bytes = 0;     // their size
    bool in_step = true;  // every frame could be rebuilt from its lists
    bool sbr_present = false;
};

// Codes the segment from the start state, exactly as the compression run
// does when it reaches the segment itself (a run with the frame check).
CodedSegment code_segment(const SegmentStart& start, const SegmentInput& in);

}  // namespace brevane
