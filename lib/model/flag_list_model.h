#pragma once
// The element-level flags of the second model generation (the STC list of a
// frame: element tags, common_window, ms_mask_present and the M/S flag of
// every band, ...). Each value is predicted from the same position of the
// previous list and from the value before it in this list, mixed; a value
// that differs from the previous list's is coded as a 4-bit tree.
#include <cstdint>

#include "model/bit_model.h"
#include "model/mixing.h"
#include "model/range_coder.h"

namespace brevane {

struct FlagListModel {
    int32_t previous_count = 0;
    BitModel same_count;
    BitModel count_tree[512];
    BitModel equal_by_position[256][3];  // [position][the value before: equal to its last / not / none]
    BitModel equal_by_values[16][17][3];  // [last value here][the value before][as above]
    BitModel equal_by_run[9][16];         // [values equal to their last in a row][last value here]
    MixWeights<4> equal_weights[3];
    SseRow<9> equal_rows[16][3];
    BitModel value_by_last[16][16];    // [last value here][node]
    BitModel value_by_before[17][16];  // [the value before][node]
    MixWeights<3> value_weights[16];
    SseRow<9> value_rows[16][16];
};

// Codes one list of 4-bit values against the previous list (history).
// Encoding: count values (at most 511). Decoding: values receives the list
// (the buffer holds 1024 entries). Returns the list's length.
int code_flag_list(FlagListModel& m, RangeCoder& rc, int32_t* values, int count, const int32_t* history);

}  // namespace brevane
