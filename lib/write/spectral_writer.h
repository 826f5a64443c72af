#pragma once
#include <cstdint>

#include "write/bit_writer.h"
#include "write/frame_record.h"

namespace brevane {

struct RunContext;


// Largest magnitude a spectral codebook can carry (codebook 11 with escapes
// up to 8191); 0 for codebooks that carry no values.
int codebook_max_magnitude(int cb);

// Decodes one channel's spectrum from QMDCT_0 or QMDCT_1 into the record, in
// bitstream order. When the run was given a low cut-off, the carried lines
// are put back at the line where the compression side's band began.
void decode_channel_spectrum(RunContext& ctx, FrameRecord& rec, int stream);

// Raises the codebook of every section whose values no longer fit it (the
// input's pulses are folded into the spectrum and not written back). Returns
// the number of sections raised; marks the record when a value is beyond
// every codebook.
int fit_section_codebooks(FrameRecord& rec);

// Appends the codewords (with sign bits and escapes) of one band of the
// current group to the list; returns their total length in bits.
int encode_band(const FrameRecord& rec, int cb, int first_line, int num_lines, CodewordList& list);

// Huffman-codes the record's spectrum by its section codebooks and writes it;
// returns the bits written.
int write_spectral_data(BitWriter& bw, FrameRecord& rec);

}  // namespace brevane
