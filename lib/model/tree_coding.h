#pragma once
// Small coding steps shared by the element coding procedures: values coded
// as binary trees of decisions and the list length of the lists that are
// never empty.
#include <cstdint>

#include "model/bit_model.h"
#include "model/range_coder.h"

namespace brevane {

// Codes the low `bits` bits of value as a tree, most significant bit first;
// the model of each bit is the heap node 1 .. 2^bits - 1 reached by the bits
// above it. When decoding, value is ignored. Returns the value coded.
inline uint32_t code_tree(RangeCoder& rc, BitModel* nodes, int bits, uint32_t value, RateTable T, uint32_t margin) {
    uint32_t node = 1;
    for (int b = bits - 1; b >= 0; --b) {
        int bit = static_cast<int>((value >> b) & 1u);
        code_with_model(rc, nodes[node], bit, T, margin);
        node = 2 * node + static_cast<uint32_t>(bit);
    }
    return node - (1u << bits);
}

// Codes a list length as a 9-bit tree (the low nine bits of count) in which
// the last bit is not coded, and is 1, when the upper eight bits are all 0:
// the length is 1 .. 511 and an empty list goes out as a list of one value.
// When decoding, count is ignored. Returns the length coded.
inline int code_nonempty_length(RangeCoder& rc, BitModel* tree, int count, RateTable T, uint32_t margin) {
    const uint32_t v = static_cast<uint32_t>(count) & 511u;
    uint32_t node = 1;
    for (int b = 8; b >= 1; --b) {
        int bit = static_cast<int>((v >> b) & 1u);
        code_with_model(rc, tree[node], bit, T, margin);
        node = 2 * node + static_cast<uint32_t>(bit);
    }
    if (node == 256) return 1;
    int bit = static_cast<int>(v & 1u);
    code_with_model(rc, tree[node], bit, T, margin);
    return static_cast<int>(2 * node + static_cast<uint32_t>(bit) - 512);
}

}  // namespace brevane
