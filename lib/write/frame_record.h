#pragma once
#include <cstdint>

#include "common/error.h"
#include "syntax/adts_header.h"

namespace brevane {

// Codewords of one channel's spectral data, collected band by band and then
// written in one pass. A channel of 1024 lines needs at most 512 tuple
// codewords (each with its sign bits) and 1024 escape sequences.
struct CodewordList {
    static constexpr int kCapacity = 2048;
    uint32_t code[kCapacity];
    uint8_t length[kCapacity];
    int count = 0;
};

// The writing side's picture of one frame. Fields that a frame does not
// rewrite keep the previous frame's values (static mode relies on this).
struct FrameRecord {
    // ADTS header (its crc_check is not kept: the word is copied through).
    AdtsHeader adts;

    // Element.
    int32_t element_id = 0;
    int32_t element_instance_tag = 0;
    int32_t common_window = 0;
    int32_t ms_mask_present = 0;
    int32_t ms_used[8][51] = {};

    // Channel (one set, used by each channel of an element in turn).
    int32_t global_gain = 0;
    int32_t window_sequence = 0;
    int32_t window_shape = 0;
    int32_t max_sfb = 0;
    int32_t scale_factor_grouping = 0;
    int32_t predictor_data_present = 0;
    int32_t num_windows = 0;
    int32_t num_window_groups = 0;
    int32_t window_group_length[8] = {};
    int32_t num_swb = 0;
    int32_t swb_offset[52] = {};
    int32_t sect_sfb_offset[8][120] = {};
    int32_t sect_cb[8][120] = {};
    int32_t sect_start[8][120] = {};
    int32_t sect_end[8][120] = {};
    int32_t sfb_cb[8][120] = {};
    int32_t num_sec[8] = {};

    // Spectrum of the channel being written, in bitstream order, and the
    // spectral writer's codeword list.
    int32_t spectrum[1024] = {};
    CodewordList codewords;

    // Set by the first writer that meets damaged data; the frame is then
    // not usable and the run stops.
    ErrorCode error = kErrNone;
};

inline void fail_frame(FrameRecord& rec, ErrorCode e) {
    if (rec.error == kErrNone) rec.error = e;
}

}  // namespace brevane
