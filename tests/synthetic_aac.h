#pragma once
// Hand-built AAC-LC ADTS files, written field by field with the writer's
// bit writer and codebook tables: the only way to get frames that carry
// pulse data, which no encoder at hand writes.
#include <cstdint>
#include <vector>

namespace brevane::test {

struct SyntheticAacOptions {
    int frames = 40;
    int max_sfb = 30;           // long windows, 44.1 kHz
    int global_gain = 100;
    bool pulses = true;         // pulse data in most frames
    bool pulses_overflow = true; // some pulses push values beyond their section's codebook
    uint32_t seed = 1;
};

// Returns the bytes of a mono ADTS file of long-window frames with random
// spectra in sections of codebooks 1..11, scalefactors equal to the global
// gain and, as asked, pulse data.
std::vector<uint8_t> make_synthetic_aac(const SyntheticAacOptions& options);

}  // namespace brevane::test
