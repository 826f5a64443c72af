#pragma once
// The layout form: frames of any sequence of channel elements (and of the
// elements the models do not cover), for streams that are not one single
// channel or one channel pair element per frame. Both directions take its
// rules from here.
#include <cstdint>

namespace brevane {

// Most channels, and most elements, one frame of the layout form may hold.
constexpr int kMaxLayoutChannels = 48;

// Elements the models do not cover (coupling, data stream, program config
// and fill elements) travel whole in the STC list: their id, their length
// in bits past the id as kRawLengthValues values of 4 bits (most
// significant first), then those bits in values of 4 bits, the last one
// padded with zero bits.
constexpr int kRawValueBits = 4;
constexpr int kRawLengthValues = 4;
// The longest element that can be carried so (a frame is shorter).
constexpr uint32_t kMaxRawElementBits = (1u << (kRawValueBits * kRawLengthValues)) - 1u;

// A stream whose first ADTS header has this channel_configuration is coded
// in the layout form; so is one whose frames the plain form refuses.
constexpr bool configuration_needs_layout(int configuration) { return configuration != 1 && configuration != 2; }

// The name of a channel_configuration's layout for the file information
// line ("mono", "stereo", "5.1 (6 channels)", ...).
const char* layout_name(int configuration);

}  // namespace brevane
