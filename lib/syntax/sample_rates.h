#pragma once
#include <cstdint>

#include "syntax/standard_tables.h"

namespace brevane {

// Sampling rate of a sampling frequency index (0 for index 12 and above,
// which have no rate and no band tables).
inline uint32_t sample_rate_of(uint32_t sf_index) {
    return sf_index < kNumSampleRateIndexes ? kSampleRates[sf_index] : 0;
}

// Sampling frequency index of a rate, by the midpoints between the rates.
inline uint8_t sf_index_of_rate(uint32_t rate) {
    for (uint8_t i = 0; i + 1 < kNumSampleRateIndexes; ++i)
        if (uint64_t(rate) * 2 > uint64_t(kSampleRates[i]) + kSampleRates[i + 1]) return i;
    return kNumSampleRateIndexes - 1;
}

}  // namespace brevane
