#pragma once
#include <cstdint>

#include "syntax/frame_syntax.h"
#include "parse/bit_reader.h"

namespace brevane {

struct RunContext;

// Reads the TNS data of one individual channel stream into tns. With push
// set every field goes to TNS in the order read; otherwise the fields are
// read to stay aligned and dropped.
void tns_data(RunContext& ctx, const IcStream& ics, TnsInfo& tns, BitReader& br, bool push);

}  // namespace brevane
