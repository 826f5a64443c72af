#pragma once
#include <cstdint>
#include <vector>

namespace brevane {

// Decoding structures of the spectrum and scalefactor codebooks, derived once
// from the generated standard tables.

// One decoded spectrum codeword: its full length in bits and its values
// (four for codebooks 1..4, two for 5..11; magnitudes for the unsigned books).
struct SpectralEntry {
    uint8_t length;  // 0: no codeword (bitstream error)
    int8_t values[4];
    uint8_t nonzero;  // values that are not 0 (sign bits that follow, unsigned books)
};

// Two-step lookup: the first step takes first_bits bits and gives either the
// entry itself (extra_bits 0; length 0 if no codeword starts so) or the base
// of a block of 2^extra_bits entries of the second step, indexed by the bits
// that follow. The first step is wide enough to end most lookups.
struct FirstStepEntry {
    SpectralEntry direct;
    uint8_t extra_bits;
    uint16_t offset;
};

struct TwoStepTable {
    uint8_t first_bits = 0;
    std::vector<FirstStepEntry> first;
    std::vector<SpectralEntry> second;
};

struct SpectralDecodeTables {
    TwoStepTable two_step[12];  // codebooks 1..11
};

// Scalefactor codebook as a tree of 241 nodes of two bytes: a node whose
// second byte is 0 is a leaf holding the index 0..120 (difference + 60);
// otherwise bit 0 moves on by the first byte and bit 1 by the second.
constexpr int kScalefactorTreeNodes = 241;
struct ScalefactorTree {
    uint8_t node[kScalefactorTreeNodes][2];
};

// Built on first use and kept for the whole process (constant afterwards).
const SpectralDecodeTables& spectral_decode_tables();
const ScalefactorTree& scalefactor_tree();

// Values of the codebook entry with the given index (the standard's index
// formulas); four values for codebooks 1..4, two for 5..11.
SpectralEntry spectral_entry_values(int codebook, int index);

// True for the codebooks that carry magnitudes followed by sign bits.
constexpr bool codebook_unsigned(int cb) { return cb == 3 || cb == 4 || cb >= 7; }
constexpr int codebook_dimension(int cb) { return cb < 5 ? 4 : 2; }

}  // namespace brevane
