#pragma once
#include <cstdint>

#include "parse/bit_reader.h"
#include "parse/decoder.h"

namespace brevane {

struct RunContext;

// Parses one raw data block; sets info.error on the first failure.
void raw_data_block(RunContext& ctx, DecoderState& state, FrameInfo& info, BitReader& br);

// Reads a program_config_element; returns 0 or 22 (more than 64 channels).
ErrorCode program_config_element(ProgramConfig& pce, BitReader& br);

}  // namespace brevane
