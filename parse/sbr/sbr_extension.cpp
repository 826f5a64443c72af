#include "parse/sbr/sbr_extension.h"

#include <memory>

#include "parse/standard_tables.h"

namespace brevane {

SbrState& sbr_state_for(DecoderState& state, uint8_t element_index) {
    std::unique_ptr<SbrState>& slot = state.sbr[element_index];
    if (!slot) {
        slot = std::make_unique<SbrState>();
        slot->sample_rate = state.sf_index < kNumSampleRateIndexes ? 2 * kSampleRates[state.sf_index] : 0;
        slot->element_kind = state.element_id[element_index];
        if (state.frame_length == 960) {
            slot->time_slots = 15;
            slot->time_slots_rate = 30;
        }
    }
    return *slot;
}

uint8_t sbr_extension_data(BitReader& br, SbrState&, uint32_t cnt) {
    uint32_t bits = 8 * cnt;
    while (bits > 0) {
        const uint32_t step = bits < 32 ? bits : 32;
        skip_bits(br, step);
        bits -= step;
    }
    return 0;
}

}  // namespace brevane
