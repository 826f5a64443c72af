#pragma once
#include <cstdint>

#include "model/bit_model.h"
#include "model/range_coder.h"

namespace brevane {

struct RunContext;

// Per-position state, decision histories and model sets of the spectral
// coefficient model, shared by both spectral streams.
struct SpectrumModel {
    int32_t placeholder = 0;
};

// Codes the count values of one channel's spectrum (or, decoding, fills all
// 1024 entries). first_channel is 1 for QMDCT_0, 0 for QMDCT_1.
void code_spectrum(RunContext& ctx, RangeCoder& rc, int32_t* values, int count, int first_channel);

}  // namespace brevane
