#include "model/element_coding.h"
#include "model/tree_coding.h"

namespace brevane {

namespace {

template <bool kDecoding>
int code_bit_string_as(ElementModels& em, RangeCoder& rc, int32_t* values, int count) {
    const RateTables& rt = rate_tables();
    constexpr bool encoding = !kDecoding;

    const int m = code_nonempty_length(rc, em.list_count_tree[SCF], count, rt.rate128, 163);
    uint32_t h = 0;
    for (int i = 0; i < m; ++i) {
        int bit = encoding && values[i] != 0;
        code_with_row_as<kDecoding>(rc, em.scf_bits[i / 58][h & 4095u], em.scf_rows[h & 31u], bit, rt.rate800, 16, rt.rate3200);
        // Both sides keep the bit itself, so the lists stay identical.
        values[i] = bit;
        h = 2 * h + static_cast<uint32_t>(bit);
    }
    return m;
}

}  // namespace

// A list of single bits (scalefactor codeword bits). Each bit is predicted
// from the bits before it in the same list: a primary model per block of 58
// positions and the last twelve bits, refined by a row for the last five.
int code_bit_string(ElementModels& em, RangeCoder& rc, int32_t* values, int count) {
    return rc.decoding ? code_bit_string_as<true>(em, rc, values, count)
                       : code_bit_string_as<false>(em, rc, values, count);
}

}  // namespace brevane
