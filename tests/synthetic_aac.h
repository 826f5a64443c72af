#pragma once
// Hand-built AAC-LC ADTS files, written field by field with the writer's
// bit writer and codebook tables: the only way to get frames that carry
// pulse data, which no encoder at hand writes, and to place data stream,
// SBR and fill elements where a test wants them.
#include <cstdint>
#include <vector>

namespace brevane::test {

struct SyntheticAacOptions {
    int frames = 40;
    int max_sfb = 30;           // long windows
    int sf_index = 4;           // 44.1 kHz; 7 (22.05 kHz) is an HE-AAC core rate
    int global_gain = 100;
    bool pulses = true;         // pulse data in most frames
    bool pulses_overflow = true; // some pulses push values beyond their section's codebook
    uint32_t seed = 1;
    // Further elements, every n-th frame from the first (0: none). Their
    // sizes and bytes come from a random sequence of their own, so the
    // spectra and pulses stay those of the same seed without them.
    // A data stream element of random bytes in front of the single channel
    // element, and one behind it (behind the SBR element, when there is one).
    int dse_before_every = 0;
    int dse_after_every = 0;
    // A fill element of padding (EXT_FILL_DATA and EXT_FILL in turn, some of
    // them empty or long enough for an escape count) last in the frame.
    int fill_every = 0;
    // An SBR fill element (EXT_SBR_DATA) right behind the single channel
    // element in every frame, of random bytes, as HE-AAC carries it.
    bool sbr = false;
    // The channel elements of every frame, in order (element ids: 0 single
    // channel, 1 channel pair, 3 low-frequency), and the header's
    // channel_configuration. Channel pairs have no common window; only the
    // first channel carries pulses, data stream and SBR elements.
    std::vector<int> elements = {0};
    int channel_configuration = 1;
    // A coupling channel element behind the channel elements, every n-th
    // frame from the first (0: none): two targets, a single channel and
    // both channels of a pair, one gain list common and two per band.
    int cce_every = 0;
};

// Returns the bytes of a mono ADTS file of long-window frames with random
// spectra in sections of codebooks 1..11, scalefactors equal to the global
// gain and, as asked, pulse data and further elements.
std::vector<uint8_t> make_synthetic_aac(const SyntheticAacOptions& options);

}  // namespace brevane::test
