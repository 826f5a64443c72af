#pragma once
#include <cstdint>

#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// SBR element index of a fill element that stands alone in its block.
constexpr uint8_t kNoSbrElement = 255;

// Parses a fill element (its id already read). The first fill element of the
// run goes to FAACStr whole: 6, count, [esc_count,] then the extension type,
// the next four bits and the cnt - 1 following bytes as they stand in the
// bit stream; a first fill element with SBR data leaves FAACStr empty.
// An SBR payload with the element index kNoSbrElement returns 24.
ErrorCode fill_element(RunContext& ctx, DecoderState& state, BitReader& br, uint8_t sbr_element_index);

// A fill element met by the raw data block itself: SBR data is an error.
ErrorCode standalone_fill_element(RunContext& ctx, DecoderState& state, BitReader& br);

// Parses one extension payload of a fill element with cnt bytes left (the
// type's byte included); returns the bytes it took.
uint32_t extension_payload(BitReader& br, DrcInfo& drc, uint32_t cnt);

// Reads dynamic range control data; returns the bytes it took.
uint32_t dynamic_range_info(BitReader& br, DrcInfo& drc);

}  // namespace brevane
