#pragma once
// The decoder configuration of an AAC track: the 'esds' box of its sample
// entry holds descriptors, the innermost of which is the audio configuration
// (object type, sampling frequency index, channel configuration...).
#include <cstddef>
#include <cstdint>

namespace brevane::mp4 {

struct AudioConfig {
    uint8_t object_type_indication = 0;  // of the decoder descriptor: 0x40 MPEG-4 audio, 0x66..0x68 MPEG-2 AAC
    uint8_t object_type = 0;             // audio object type of the core (behind an explicit SBR or PS signal)
    uint8_t sf_index = 0;                // 0..12, or 15 when the rate is given explicitly
    uint32_t sample_rate = 0;            // from the index, or the explicit 24-bit rate
    uint8_t channel_configuration = 0;
    bool explicit_sbr = false;           // object type 5 or 29 in front of the core's
    bool short_frames = false;           // frame length flag: 960 lines
    bool depends_on_core = false;
    // The decoder descriptor holds no audio configuration at all (a muxer
    // that wrote the movie before it knew it).
    bool specific_info_missing = false;
};

// Reads the payload of an 'esds' box (version and flags, then the
// elementary stream descriptor). False when it is not well formed or holds
// no audio configuration.
bool read_esds(const uint8_t* p, size_t n, AudioConfig& config);

// Reads an audio configuration: the object type (31 escapes to 32 + 6
// bits), the sampling frequency index (15 escapes to a 24-bit rate), the
// channel configuration, and for AAC object types the frame length and
// core flags.
bool read_audio_specific_config(const uint8_t* p, size_t n, AudioConfig& config);

}  // namespace brevane::mp4
