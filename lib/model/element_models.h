#pragma once
#include <cstdint>

#include "model/bit_model.h"
#include "model/stream_kinds.h"

namespace brevane {

// Model sets of the non-spectral element streams. Every model starts in its
// initial state and adapts over the whole run.
struct ElementModels {
    BitModel list_same_count[kNumListStreams];
    BitModel list_count_tree[kNumListStreams][512];
    BitModel list_equal[kNumListStreams][256];
    BitModel list_value_bits[kNumListStreams][256][16];
    BitModel gg_tree[2][256];
    BitModel sbn_unary[128][32];
    SseRow<7> sbn_rows[1024];
    BitModel scf_bits[9][4096];
    SseRow<6> scf_rows[32];
    BitModel icsi_form;
    BitModel icsi_window_sequence[4][4][4];
    BitModel icsi_window_shape;
    BitModel icsi_max_sfb_long[64];
    BitModel icsi_max_sfb_short[16];
    BitModel icsi_grouping[128];
    BitModel icsi_predictor;
    BitModel icsi_same_blocks;
    BitModel icsi_ltp_present;
    BitModel icsi_lag[2048];
    BitModel icsi_coef[8];
    BitModel icsi_used[40][4];
    SseRow<8> icsi_used_rows[4];
};

// Counters and histories of the element coding procedures.
struct CodingState {
    int32_t list_prev_count[kNumListStreams] = {};
    int32_t gg_parity = 0;
    int32_t global_gain_count = 0;
    int32_t icsi_prev_window_sequence = 0;
};

}  // namespace brevane
