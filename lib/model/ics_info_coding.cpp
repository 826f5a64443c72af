#include <algorithm>

#include "model/element_coding.h"
#include "model/tree_coding.h"

namespace brevane {

namespace {

// Model rows chosen by a value of the previous list hold four entries; the
// value at that position is 0..3 whenever the previous list had the same
// form, but after a fallback list (or in static mode, where the list has no
// reserved-bit placeholder) it can be anything. Both sides take its low two
// bits, which keeps them identical and the index in range.
inline uint32_t row_of(int32_t previous_value) { return static_cast<uint32_t>(previous_value) & 3u; }

inline uint32_t as_unsigned(int32_t v) { return static_cast<uint32_t>(v); }

// Number of used flags in a prediction block for max_sfb: one per band below
// min(max_sfb, 40), and at least one.
inline int used_flag_count(uint32_t max_sfb) { return std::max(static_cast<int>(std::min(max_sfb, 40u)), 1); }

struct FormTest {
    bool structured = false;
    int same = 0;  // prediction form: the second block repeats the first
};

// Encoder only: does the list have one of the three structured forms?
//   short:      [0, 2, shape, max_sfb < 16, grouping < 128]
//   plain long: [0, ws != 2, shape, max_sfb < 64, 0]
//   prediction: [0, ws != 2, shape, max_sfb < 64, 1, block, block], each block
//               [flag < 2, lag < 2048, coef < 8, used flags < 2 ...]
FormTest test_form(const int32_t* L, int count) {
    FormTest r;
    if (count < 5 || L[0] != 0 || as_unsigned(L[1]) >= 4 || as_unsigned(L[2]) >= 2) return r;
    if (L[1] == 2) {
        r.structured = as_unsigned(L[3]) < 16 && as_unsigned(L[4]) < 128 && count == 5;
        return r;
    }
    if (as_unsigned(L[3]) >= 64) return r;
    if (L[4] == 0) {
        r.structured = count == 5;
        return r;
    }
    if (L[4] != 1) return r;
    const int block = 3 + used_flag_count(as_unsigned(L[3]));
    if (count != 5 + 2 * block) return r;
    for (int s = 5; s < count; s += block) {
        if (as_unsigned(L[s]) >= 2 || as_unsigned(L[s + 1]) >= 2048 || as_unsigned(L[s + 2]) >= 8) return r;
        for (int q = s + 3; q < s + block; ++q)
            if (as_unsigned(L[q]) >= 2) return r;
    }
    r.structured = true;
    r.same = std::equal(L + 5, L + 5 + block, L + 5 + block);
    return r;
}

// One prediction block starting at position s: presence flag, lag relative
// to the previous list's lag at the same position, coefficient, used flags.
void code_prediction_block(ElementModels& em, const RateTables& rt, RangeCoder& rc, int32_t* values,
                           const int32_t* history, int s, int flags) {
    const bool encoding = !rc.decoding;

    int present = encoding && values[s] != 0;
    code_with_model(rc, em.icsi_ltp_present, present, rt.rate128, 16);
    values[s] = present;

    // The lag difference is folded so that small steps either way give
    // small codes: D -> 2D below 1024, 4095 - 2D above.
    const uint32_t base = as_unsigned(history[s + 1]);
    uint32_t folded = 0;
    if (encoding) {
        const uint32_t d = (as_unsigned(values[s + 1]) - base) & 2047u;
        folded = d < 1024 ? 2 * d : 4095 - 2 * d;
    }
    folded = code_tree(rc, em.icsi_lag, 11, folded, rt.rate1400, 4096);
    const uint32_t d = (folded & 1u) ? (4095 - folded) / 2 : folded / 2;
    values[s + 1] = static_cast<int32_t>((d + base) & 2047u);

    values[s + 2] = static_cast<int32_t>(code_tree(rc, em.icsi_coef, 3, as_unsigned(values[s + 2]), rt.rate128, 16));

    uint32_t h = 0;
    for (int k = 0; k < flags; ++k) {
        const int q = s + 3 + k;
        int used = encoding && values[q] != 0;
        code_with_row(rc, em.icsi_used[k][h & 3u], em.icsi_used_rows[row_of(history[q])], used, rt.rate460, 2730,
                      rt.rate3200);
        values[q] = used;
        h = 2 * h + static_cast<uint32_t>(used);
    }
}

}  // namespace

// ics_info lists of the three usual shapes are coded field by field with
// models of their own; any other list falls back to a predicted list.
int code_ics_info(ElementModels& em, CodingState& cs, RangeCoder& rc, int32_t* values, int count,
                  const int32_t* history) {
    const RateTables& rt = rate_tables();
    const bool encoding = !rc.decoding;

    const FormTest form = encoding ? test_form(values, count) : FormTest{};
    int structured = form.structured;
    code_with_model(rc, em.icsi_form, structured, rt.rate128, 16);
    if (!structured) return code_predicted_list(em, cs, rc, values, count, history, 11, ICSI);

    values[0] = 0;  // the reserved bit is not coded
    const uint32_t prev_ws = row_of(history[1]);
    values[1] = static_cast<int32_t>(code_tree(rc, em.icsi_window_sequence[prev_ws][cs.icsi_prev_window_sequence & 3],
                                               2, as_unsigned(values[1]), rt.rate1400, 16));
    cs.icsi_prev_window_sequence = static_cast<int32_t>(prev_ws);

    int shape = encoding && values[2] != 0;
    code_with_model(rc, em.icsi_window_shape, shape, rt.rate128, 16);
    values[2] = shape;

    if (values[1] == 2) {
        values[3] =
            static_cast<int32_t>(code_tree(rc, em.icsi_max_sfb_short, 4, as_unsigned(values[3]), rt.rate100, 16));
        values[4] = static_cast<int32_t>(code_tree(rc, em.icsi_grouping, 7, as_unsigned(values[4]), rt.rate100, 16));
        return 5;
    }
    values[3] = static_cast<int32_t>(code_tree(rc, em.icsi_max_sfb_long, 6, as_unsigned(values[3]), rt.rate100, 16));
    int predictor = encoding && values[4] != 0;
    code_with_model(rc, em.icsi_predictor, predictor, rt.rate100, 163);
    values[4] = predictor;
    if (!predictor) return 5;

    int same = form.same;
    code_with_model(rc, em.icsi_same_blocks, same, rt.rate100, 16);
    const int flags = used_flag_count(as_unsigned(values[3]));
    const int block = 3 + flags;
    code_prediction_block(em, rt, rc, values, history, 5, flags);
    if (same)
        std::copy(values + 5, values + 5 + block, values + 5 + block);
    else
        code_prediction_block(em, rt, rc, values, history, 5 + block, flags);
    return 5 + 2 * block;
}

}  // namespace brevane
