#pragma once
#include <cstdint>

namespace brevane {

// SBR state of one channel element, created on the first SBR payload for its
// element index. The payload itself is stepped over, not coded.
struct SbrState {
    uint32_t sample_rate = 0;       // twice the AAC sampling rate
    uint8_t element_kind = 0;       // syntax id of the channel element
    uint8_t time_slots = 16;        // 15 for 960-line frames
    uint8_t time_slots_rate = 32;   // 30 for 960-line frames
    uint8_t headers_received = 0;
    uint8_t last_result = 0;
};

}  // namespace brevane
