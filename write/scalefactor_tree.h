#pragma once
#include <cstdint>

namespace brevane {

// The scalefactor Huffman codebook as a binary decoding tree of 241 nodes,
// built once from the standard table. Node 0 is the root; an inner node has
// index -1 and two children, a leaf the codeword's index 0..120 (difference
// + 60).
struct ScalefactorCodeTree {
    static constexpr int kNodes = 241;
    int16_t child[kNodes][2];
    int16_t index[kNodes];
};

const ScalefactorCodeTree& scalefactor_code_tree();

}  // namespace brevane
