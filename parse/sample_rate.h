#pragma once
#include <cstdint>

namespace brevane {

// Sampling rate of a sampling frequency index (0 for index 12 and above).
inline uint32_t sample_rate_of(uint32_t sf_index) {
    static constexpr uint32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                            24000, 22050, 16000, 12000, 11025, 8000};
    return sf_index < 12 ? kRates[sf_index] : 0;
}

// Sampling frequency index of a rate, by the midpoints between the rates.
inline uint8_t sf_index_of_rate(uint32_t rate) {
    static constexpr uint32_t kAbove[11] = {92016, 75131, 55425, 46008, 37565, 27712,
                                            23003, 18782, 13855, 11501, 9390};
    for (uint8_t i = 0; i < 11; ++i)
        if (rate > kAbove[i]) return i;
    return 11;
}

}  // namespace brevane
