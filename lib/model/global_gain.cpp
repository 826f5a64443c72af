#include "model/element_coding.h"
#include "model/tree_coding.h"

namespace brevane {

// One global_gain (0..255) as an 8-bit tree. Two trees alternate over the
// whole run, so that the two channels of a pair each get their own.
int code_global_gain(ElementModels& em, CodingState& cs, RangeCoder& rc, int32_t* values, int count) {
    const uint32_t v = code_tree(rc, em.gg_tree[cs.gg_parity & 1], 8, static_cast<uint32_t>(values[0]),
                                 rate_tables().rate200b, 16);
    values[0] = static_cast<int32_t>(v);
    cs.gg_parity ^= 1;
    cs.global_gain_count += 1;
    // A decoded list always holds exactly the one value.
    return rc.decoding ? 1 : count;
}

}  // namespace brevane
