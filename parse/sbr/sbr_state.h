#pragma once
#include <cstdint>

namespace brevane {

// SBR state of one channel element, created on the first SBR payload for its
// element index. The payload itself is stepped over, not coded; the header
// fields keep their start values.
struct SbrState {
    uint32_t sample_rate = 0;      // twice the AAC sampling rate
    uint8_t element_kind = 0;      // syntax id of the channel element
    uint8_t time_slots = 16;       // 15 for 960-line frames
    uint8_t time_slots_rate = 32;  // 30 for 960-line frames
    uint8_t time_slot_offset = 8;  // bounds of envelope borders
    uint8_t time_slot_offset2 = 2;
    uint8_t bs_amp_res = 1;
    uint8_t bs_start_freq = 5;
    uint8_t bs_stop_freq = 0;
    uint8_t bs_xover_band = 0;
    uint8_t bs_freq_scale = 2;
    uint8_t bs_alter_scale = 1;
    uint8_t bs_noise_bands = 2;
    uint8_t bs_limiter_bands = 2;
    uint8_t bs_limiter_gains = 2;
    uint8_t bs_interpol_freq = 1;
    uint8_t bs_smoothing_mode = 1;
    uint8_t dual_rate = 1;
    uint8_t prev_bs_start_freq = 255;
    uint8_t headers_received = 0;
    uint8_t last_result = 0;
};

}  // namespace brevane
