#include "model/element_coding.h"
#include "model/tree_coding.h"

namespace brevane {

namespace {

template <bool kDecoding>
int code_section_list_as(ElementModels& em, RangeCoder& rc, int32_t* values, int count) {
    const RateTables& rt = rate_tables();
    constexpr bool encoding = !kDecoding;

    const int m = code_nonempty_length(rc, em.list_count_tree[SBN], count, rt.rate128, 163);
    for (int j = 0; j < m; ++j) {
        const uint32_t w = (j & 1) ? 8 : 0;
        const uint32_t e = j >= 1 ? static_cast<uint32_t>(values[j - 1]) & 7u : 0;
        const uint32_t f = j >= 2 ? static_cast<uint32_t>(values[j - 2]) & 7u : 0;
        const uint32_t g = j >= 3 ? static_cast<uint32_t>(values[j - 3]) & 7u : 0;
        SseRow<7>& row = em.sbn_rows[((w + e) * 8 + f) * 8 + g];
        BitModel* const steps = em.sbn_unary[j & 127];
        const uint32_t value = encoding ? static_cast<uint32_t>(values[j]) : 0;
        // After 32 "not yet" decisions the position ends without a value
        // (nothing above 31 can be carried; the decoder keeps what it had).
        for (uint32_t i = 0; i < 32; ++i) {
            int stop = encoding && value == i;
            code_with_row_as<kDecoding>(rc, steps[i], row, stop, rt.rate460, 32, rt.rate1400);
            if (stop) {
                values[j] = static_cast<int32_t>(i);
                break;
            }
        }
    }
    return m;
}

}  // namespace

// Section data: values 0..31 in unary, each decision through a primary model
// per position and step, refined by a secondary row chosen by the position's
// parity and the low three bits of the three values before it.
int code_section_list(ElementModels& em, RangeCoder& rc, int32_t* values, int count) {
    return rc.decoding ? code_section_list_as<true>(em, rc, values, count)
                       : code_section_list_as<false>(em, rc, values, count);
}

}  // namespace brevane
