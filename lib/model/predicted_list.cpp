#include "model/element_coding.h"
#include "model/tree_coding.h"

namespace brevane {

// A list predicted from the stream's previous list: one decision for "same
// length as last time", the length itself when it changed, then per position
// one decision for "same value as at this position last time" and, when it
// changed, the value's low `width` bits (width <= 1: the value flips).
int code_predicted_list(ElementModels& em, CodingState& cs, RangeCoder& rc, int32_t* values, int count,
                        const int32_t* history, int width, int stream) {
    const RateTables& rt = rate_tables();
    const bool encoding = !rc.decoding;

    int same_count = encoding && count == cs.list_prev_count[stream];
    code_with_model(rc, em.list_same_count[stream], same_count, rt.rate128, 16);
    int m = cs.list_prev_count[stream];
    if (!same_count)
        m = static_cast<int>(
            code_tree(rc, em.list_count_tree[stream], 9, static_cast<uint32_t>(count), rt.rate128, 163));
    cs.list_prev_count[stream] = m;

    if (width > 16) width = 16;  // the model set holds 16 bit models per position
    const uint32_t mask = (1u << width) - 1u;
    for (int i = 0; i < m; ++i) {
        BitModel* const bits = em.list_value_bits[stream][i & 255];
        // The encoder codes the value as it will come back: reduced to its
        // low width bits, or flipped when width 1 cannot say more.
        const uint32_t value = encoding ? static_cast<uint32_t>(values[i]) & (width <= 1 ? 0xFFFFFFFFu : mask) : 0;
        int equal = encoding && static_cast<int32_t>(value) == history[i];
        code_with_model(rc, em.list_equal[stream][i & 255], equal, rt.rate128, 16);
        if (equal) {
            values[i] = history[i];
        } else if (width <= 1) {
            values[i] = history[i] ^ 1;
        } else {
            uint32_t v = 0;
            for (int b = width - 1; b >= 0; --b) {
                int bit = static_cast<int>((value >> b) & 1u);
                code_with_model(rc, bits[b], bit, rt.rate460, 16);
                v |= static_cast<uint32_t>(bit) << b;
            }
            values[i] = static_cast<int32_t>(v);
        }
    }
    return m;
}

}  // namespace brevane
