/*
 * Builds the scalefactor decoding tree on the first call, walking each codeword from the root and
 * adding missing nodes, then hands out that same instance.
 */
#include "write/scalefactor_tree.h"

#include "parse/standard_tables.h"

namespace brevane {

namespace {

ScalefactorCodeTree build_tree() {
    ScalefactorCodeTree t{};
    int used = 1;
    for (int n = 0; n < ScalefactorCodeTree::kNodes; ++n) {
        t.child[n][0] = t.child[n][1] = 0;
        t.index[n] = -1;
    }
    const HuffmanCodebook& book = kScalefactorCodebook;
    for (int i = 0; i < book.size; ++i) {
        int node = 0;
        for (int b = book.lengths[i] - 1; b >= 0; --b) {
            const int bit = (book.codes[i] >> b) & 1;
            // A child of 0 can mean "none" because the root, node 0, is never a child; new nodes
            // are numbered from 1.
            if (t.child[node][bit] == 0) t.child[node][bit] = static_cast<int16_t>(used++);
            node = t.child[node][bit];
        }
        t.index[node] = static_cast<int16_t>(i);
    }
    return t;
}

}  // namespace

const ScalefactorCodeTree& scalefactor_code_tree() {
    static const ScalefactorCodeTree tree = build_tree();
    return tree;
}

}  // namespace brevane
