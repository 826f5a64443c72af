#include "syntax/huffman_decode_tables.h"

#include <cstdlib>

#include "syntax/standard_tables.h"

namespace brevane {

SpectralEntry spectral_entry_values(int codebook, int index) {
    SpectralEntry e{};
    switch (codebook) {
        case 1:
        case 2:
            e.values[0] = int8_t(index / 27 - 1);
            e.values[1] = int8_t(index / 9 % 3 - 1);
            e.values[2] = int8_t(index / 3 % 3 - 1);
            e.values[3] = int8_t(index % 3 - 1);
            break;
        case 3:
        case 4:
            e.values[0] = int8_t(index / 27);
            e.values[1] = int8_t(index / 9 % 3);
            e.values[2] = int8_t(index / 3 % 3);
            e.values[3] = int8_t(index % 3);
            break;
        case 5:
        case 6:
            e.values[0] = int8_t(index / 9 - 4);
            e.values[1] = int8_t(index % 9 - 4);
            break;
        default: {
            const int mod = codebook <= 8 ? 8 : codebook <= 10 ? 13 : 17;
            e.values[0] = int8_t(index / mod);
            e.values[1] = int8_t(index % mod);
            break;
        }
    }
    return e;
}

namespace {

// Index of the codeword that is a prefix of the top `bits` bits of `word`
// (no longer than `bits`), or -1.
int find_prefix_codeword(const HuffmanCodebook& book, uint32_t word, int bits) {
    for (int i = 0; i < book.size; ++i) {
        const int len = book.lengths[i];
        if (len <= bits && (word >> (bits - len)) == book.codes[i]) return i;
    }
    return -1;
}

// Written as a loop on purpose: GCC 12 at -O2 and above turns the sum of the
// four comparisons into a vector sum of their -1 masks and returns -count.
uint8_t count_nonzero(const SpectralEntry& e) {
    int n = 0;
    for (int k = 0; k < 4; ++k)
        if (e.values[k] != 0) ++n;
    return uint8_t(n);
}

TwoStepTable build_two_step(int cb, int first_bits) {
    const HuffmanCodebook& book = kSpectralCodebooks[cb];
    TwoStepTable t;
    t.first_bits = uint8_t(first_bits);
    t.first.resize(size_t(1) << first_bits);
    for (uint32_t p = 0; p < (1u << first_bits); ++p) {
        const int direct = find_prefix_codeword(book, p, first_bits);
        if (direct >= 0) {
            SpectralEntry e = spectral_entry_values(cb, direct);
            e.length = book.lengths[direct];
            e.nonzero = count_nonzero(e);
            t.first[p] = {e, 0, 0};
            continue;
        }
        int extra = 0;
        for (int i = 0; i < book.size; ++i) {
            const int len = book.lengths[i];
            if (len > first_bits && (book.codes[i] >> (len - first_bits)) == p && len - first_bits > extra)
                extra = len - first_bits;
        }
        if (extra == 0) {
            t.first[p] = {SpectralEntry{}, 0, 0};  // no codeword starts with these bits
            continue;
        }
        // Offsets are 16 bits wide; the standard codebooks stay far below.
        if (t.second.size() + (size_t(1) << extra) > 65536) std::abort();
        const size_t base = t.second.size();
        t.first[p] = {SpectralEntry{}, uint8_t(extra), uint16_t(base)};
        // Each longer codeword under p fills the slots its bits prefix;
        // slots no codeword reaches keep length 0.
        t.second.resize(base + (size_t(1) << extra));
        const int total = first_bits + extra;
        for (int i = 0; i < book.size; ++i) {
            const int len = book.lengths[i];
            if (len <= first_bits || (book.codes[i] >> (len - first_bits)) != p) continue;
            const uint32_t low = (book.codes[i] << (total - len)) - (p << extra);
            SpectralEntry e = spectral_entry_values(cb, i);
            e.length = uint8_t(len);
            e.nonzero = count_nonzero(e);
            for (uint32_t s = 0; s < (1u << (total - len)); ++s) t.second[base + low + s] = e;
        }
    }
    return t;
}

SpectralDecodeTables build_spectral_tables() {
    SpectralDecodeTables t;
    for (int cb = 1; cb <= 11; ++cb) t.two_step[cb] = build_two_step(cb, 8);
    return t;
}

int build_sf_node(ScalefactorTree& t, int& used, uint32_t prefix, int depth) {
    const HuffmanCodebook& book = kScalefactorCodebook;
    const int here = used++;
    // The codebook is a complete prefix code of at most 19 bits.
    if (here >= kScalefactorTreeNodes || depth > 19) std::abort();
    for (int i = 0; i < book.size; ++i) {
        if (book.lengths[i] == depth && book.codes[i] == prefix) {
            t.node[here][0] = uint8_t(i);
            t.node[here][1] = 0;
            return here;
        }
    }
    for (uint32_t bit = 0; bit < 2; ++bit) {
        const int child = build_sf_node(t, used, (prefix << 1) | bit, depth + 1);
        t.node[here][bit] = uint8_t(child - here);
    }
    return here;
}

ScalefactorTree build_scalefactor_tree() {
    ScalefactorTree t{};
    int used = 0;
    build_sf_node(t, used, 0, 0);
    if (used != kScalefactorTreeNodes) std::abort();
    return t;
}

}  // namespace

const SpectralDecodeTables& spectral_decode_tables() {
    static const SpectralDecodeTables tables = build_spectral_tables();
    return tables;
}

const ScalefactorTree& scalefactor_tree() {
    static const ScalefactorTree tree = build_scalefactor_tree();
    return tree;
}

}  // namespace brevane
