#pragma once
#include <cstdint>

namespace brevane {

// What a carrier says of a stream's raw data blocks, once, where an ADTS
// header says it per frame (an MP4 track's audio configuration).
struct BlockConfig {
    uint8_t object_type = 2;  // audio object type: 1 Main, 2 LC, 4 LTP
    uint8_t sf_index = 4;
    uint8_t channel_configuration = 2;
};

}  // namespace brevane
