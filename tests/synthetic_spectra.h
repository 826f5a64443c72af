#pragma once
// Synthetic quantised spectra for the spectral model's tests and benchmark:
// AAC-like lists (small values decaying with frequency, tonal peaks that
// persist from frame to frame, sparse and then empty high bands) and random
// sparse lists over the whole magnitude range.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace brevane::test {

using SpectrumList = std::vector<int32_t>;

// A source of AAC-like spectra for one channel or a channel pair. Successive
// frames share the spectral envelope and the tonal peaks, as real music does.
struct AacLikeSpectra {
    std::mt19937 rng;
    int bandwidth;               // lines above this are zero (encoder low-pass)
    double level;                // mean magnitude at line 0
    double decay;                // envelope falls by e every `decay` lines
    std::vector<int> peaks;      // tonal lines
    std::vector<double> peak_level;

    explicit AacLikeSpectra(uint32_t seed, int bandwidth_lines = 660, double level_at_0 = 4.0,
                            double decay_lines = 140.0)
        : rng(seed), bandwidth(bandwidth_lines), level(level_at_0), decay(decay_lines) {
        std::uniform_int_distribution<int> pos(2, bandwidth_lines - 1);
        std::uniform_real_distribution<double> lvl(3.0, 40.0);
        for (int i = 0; i < 12; ++i) {
            peaks.push_back(pos(rng));
            peak_level.push_back(lvl(rng));
        }
    }

    // One channel's list; `gain` scales the envelope (the second channel of a
    // pair is quieter, as a side channel would be).
    SpectrumList frame(double gain = 1.0) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const double frame_gain = gain * (0.6 + 0.8 * u(rng));
        SpectrumList v(1024, 0);
        for (int k = 0; k < bandwidth; ++k) {
            const double mean = frame_gain * level * std::exp(-k / decay);
            // Quantised Laplacian: P(m) falls geometrically with ratio r.
            const double r = mean / (1.0 + mean);
            const double p0 = 1.0 - r * 1.35 > 0.05 ? 1.0 - r * 1.35 : 0.05;  // extra zeros from the dead zone
            if (u(rng) < p0) continue;
            int m = 1;
            while (u(rng) < r && m < 8206) ++m;
            v[k] = u(rng) < 0.5 ? -m : m;
        }
        for (size_t i = 0; i < peaks.size(); ++i) {
            const int k = peaks[i];
            const int m = static_cast<int>(frame_gain * peak_level[i] * (0.8 + 0.4 * u(rng)));
            if (m > 0) v[k] = u(rng) < 0.5 ? -m : m;
        }
        return v;
    }
};

// Random sparse list of `count` values: mostly zeros, magnitudes drawn from
// all coding paths (1, 2, 3, 4..8, 9..511, 512..8206).
inline SpectrumList random_sparse_list(std::mt19937& rng, int count, double density) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    SpectrumList v(count, 0);
    for (int k = 0; k < count; ++k) {
        if (u(rng) >= density) continue;
        const double c = u(rng);
        int m;
        if (c < 0.45) m = 1;
        else if (c < 0.65) m = 2;
        else if (c < 0.75) m = 3;
        else if (c < 0.87) m = 4 + static_cast<int>(rng() % 5);
        else if (c < 0.95) m = 9 + static_cast<int>(rng() % 503);
        else m = 512 + static_cast<int>(rng() % (8206 - 512 + 1));
        v[k] = u(rng) < 0.5 ? -m : m;
    }
    return v;
}

}  // namespace brevane::test
