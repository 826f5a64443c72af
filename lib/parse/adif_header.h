#pragma once
#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

// Reads an ADIF header with its program configurations; pushes nothing.
void get_adif_header(AdifHeader& adif, BitReader& br);

}  // namespace brevane
