#include "model/flag_list_model.h"

#include "model/tree_coding.h"

namespace brevane {

namespace {

constexpr int kNoValue = 16;

template <bool kDecoding>
int code_list_as(FlagListModel& m, RangeCoder& rc, int32_t* values, int count, const int32_t* history) {
    const RateTables& rt = rate_tables();
    int same_count = !kDecoding && count == m.previous_count;
    code_with_model_as<kDecoding>(rc, m.same_count, same_count, rt.rate128, 16);
    int n = m.previous_count;
    if (!same_count) n = int(code_tree(rc, m.count_tree, 9, uint32_t(count), rt.rate128, 163));
    m.previous_count = n;

    int before = kNoValue;  // the value before in this list
    int before_equal = 2;   // whether it equalled its last value (2: no value before)
    int run = 0;
    for (int i = 0; i < n; ++i) {
        const int last = history[i] & 15;
        const int value = kDecoding ? 0 : values[i] & 15;
        int equal = value == last;
        {
            BitModel* const models[3] = {&m.equal_by_position[i & 255][before_equal],
                                         &m.equal_by_values[last][before][before_equal],
                                         &m.equal_by_run[run < 8 ? run : 8][last]};
            code_mixed_as<kDecoding>(rc, models, m.equal_weights[before_equal], m.equal_rows[last][before_equal],
                                     equal, rt.rate460);
        }
        int v = last;
        if (!equal) {
            int node = 1;
            for (int b = 3; b >= 0; --b) {
                int bit = (value >> b) & 1;
                BitModel* const models[2] = {&m.value_by_last[last][node], &m.value_by_before[before][node]};
                code_mixed_as<kDecoding>(rc, models, m.value_weights[node], m.value_rows[last][node], bit, rt.rate460);
                node = 2 * node + bit;
            }
            v = node - 16;
        }
        values[i] = v;
        run = equal ? run + 1 : 0;
        before_equal = equal;
        before = v;
    }
    return n;
}

}  // namespace

int code_flag_list(FlagListModel& m, RangeCoder& rc, int32_t* values, int count, const int32_t* history) {
    return rc.decoding ? code_list_as<true>(m, rc, values, count, history)
                       : code_list_as<false>(m, rc, values, count, history);
}

}  // namespace brevane
