#pragma once
#include <cstdint>

#include "parse/bit_reader.h"
#include "parse/decoder.h"
#include "parse/sbr/sbr_state.h"

namespace brevane {

// The SBR state of a channel element, created with its start values on
// first use.
SbrState& sbr_state_for(DecoderState& state, uint8_t element_index);

// Steps over one SBR payload of cnt bytes (its extension type not yet read):
// the reader ends exactly 8 * cnt bits further on. Nothing of it is coded.
// Returns the parse result kept in the state (0).
uint8_t sbr_extension_data(BitReader& br, SbrState& sbr, uint32_t cnt);

}  // namespace brevane
