#pragma once
// Frames the models do not rebuild exactly (a second fill element, pulse
// data, an SBR payload, padding between frames, a CRC word over other
// bits...) travel as patches against the rebuilt frame: the bytes the two
// share at the start and at the end are kept, the bytes between them are
// carried.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevane {

struct FramePatch {
    uint64_t frame = 0;     // index of the frame in the file
    uint32_t prefix = 0;    // bytes taken from the start of the rebuilt frame
    uint32_t suffix = 0;    // bytes taken from its end
    std::vector<uint8_t> middle;  // the original's bytes between them
};

// The patch that turns rebuilt into original. False when they are equal
// (no patch is needed).
bool make_patch(const uint8_t* rebuilt, size_t rebuilt_size, const uint8_t* original, size_t original_size,
                FramePatch& patch);

// original = rebuilt[0, prefix) + middle + rebuilt[size - suffix, size),
// appended to out. False when the patch does not fit the rebuilt frame.
bool apply_patch(const FramePatch& patch, const uint8_t* rebuilt, size_t rebuilt_size, std::vector<uint8_t>& out);

// The patches of a file, in frame order, as the bytes of a side-data
// section (before compression): their count, then per patch the distance
// to the previous patch's frame, prefix, suffix and middle size as
// variable-length numbers, and the middle bytes.
std::vector<uint8_t> encode_patches(const std::vector<FramePatch>& patches);
// False when the bytes are not such a list.
bool decode_patches(const uint8_t* bytes, size_t n, std::vector<FramePatch>& patches);

// A rising list of frame indexes: its count, then the distances from one to
// the next (the first from 0), as variable-length numbers.
std::vector<uint8_t> encode_frame_list(const std::vector<uint64_t>& frames);
bool decode_frame_list(const uint8_t* bytes, size_t n, std::vector<uint64_t>& frames);

}  // namespace brevane
