#pragma once
#include <cstdint>

#include "syntax/frame_syntax.h"
#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

// Reads the spectral data of one individual channel stream into quant_spec
// (bitstream order; zero, noise and intensity sections stay 0).
ErrorCode spectral_data(const IcStream& ics, BitReader& br, QuantSpec& quant_spec);

// Decodes one codeword of the codebook with its sign bits and escapes into
// values (four for codebooks 1..4, two otherwise). Returns an error code.
ErrorCode decode_spectral_codeword(int codebook, BitReader& br, int32_t* values);

// Replaces a value of magnitude 16 by the escape sequence that follows
// (sign kept). Returns kErrEscapeRange for a prefix of more than 8 ones.
ErrorCode decode_escape(BitReader& br, int32_t& value);

}  // namespace brevane
