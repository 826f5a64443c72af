#include "parse/raw_data_block.h"

#include "common/run_context.h"

namespace brevane {

// Placeholder until the element parsers land: steps over the frame's raw
// data by the aac_frame_length of its ADTS header.
void raw_data_block(RunContext&, DecoderState& state, FrameInfo&, BitReader& br) {
    const uint32_t end_bits = uint32_t(state.adts.aac_frame_length) * 8;
    uint32_t pos = bits_consumed(br);
    while (pos < end_bits && !br.overrun) {
        const uint32_t step = end_bits - pos < 32 ? end_bits - pos : 32;
        skip_bits(br, step);
        pos = bits_consumed(br);
    }
    state.channel_count = state.channel_configuration ? state.channel_configuration : 1;
}

uint8_t program_config_element(ProgramConfig&, BitReader&) { return 0; }

}  // namespace brevane
