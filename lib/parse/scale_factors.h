#pragma once
#include <cstdint>

#include "syntax/frame_syntax.h"
#include "common/error.h"
#include "parse/bit_reader.h"

namespace brevane {

struct RunContext;

// Reads the scalefactor data of one individual channel stream into
// ics.scalefactors, pushing every codeword bit (and the nine bits of the
// first noise energy, most significant first) to SCF.
ErrorCode decode_scale_factors(RunContext& ctx, IcStream& ics, BitReader& br);

// Walks the scalefactor tree, pushing each bit read to SCF. Returns the
// index 0..120 (difference + 60), or -1 when the walk leaves the tree.
int decode_sf_codeword(RunContext& ctx, BitReader& br);

}  // namespace brevane
