#include "parse/window_grouping.h"

#include "parse/standard_tables.h"

namespace brevane {

uint8_t compute_window_grouping(const DecoderState& state, IcStream& ics) {
    const int sfi = state.sf_index;
    const uint16_t frame_length = state.frame_length;
    switch (ics.window_sequence) {
        case 0:
        case 1:
        case 3: {
            const bool full = frame_length == 1024;
            ics.num_windows = 1;
            ics.num_window_groups = 1;
            ics.window_group_length[0] = 1;
            ics.num_swb = full ? kNumSwbLong1024[sfi] : kNumSwbLong960[sfi];
            const uint16_t* offsets = full ? kSwbOffsetLong1024[sfi] : kSwbOffsetLong960[sfi];
            for (int i = 0; i < ics.num_swb; ++i) {
                ics.swb_offset[i] = offsets[i];
                ics.sect_sfb_offset[0][i] = offsets[i];
            }
            ics.swb_offset[ics.num_swb] = frame_length;
            ics.sect_sfb_offset[0][ics.num_swb] = frame_length;
            return 0;
        }
        case 2: {
            const uint16_t window_length = frame_length / 8;
            const uint16_t* offsets = kSwbOffsetShort128[sfi];
            ics.num_windows = 8;
            ics.num_window_groups = 1;
            ics.window_group_length[0] = 1;
            ics.num_swb = kNumSwbShort128[sfi];
            for (int i = 0; i < ics.num_swb; ++i) ics.swb_offset[i] = offsets[i];
            ics.swb_offset[ics.num_swb] = window_length;
            for (int i = 0; i < 7; ++i) {
                if (ics.scale_factor_grouping & (1u << (6 - i))) {
                    ++ics.window_group_length[ics.num_window_groups - 1];
                } else {
                    ++ics.num_window_groups;
                    ics.window_group_length[ics.num_window_groups - 1] = 1;
                }
            }
            for (int g = 0; g < ics.num_window_groups; ++g) {
                uint16_t offset = 0;
                for (int i = 0; i < ics.num_swb; ++i) {
                    const uint16_t end = i + 1 < ics.num_swb ? offsets[i + 1] : window_length;
                    ics.sect_sfb_offset[g][i] = offset;
                    offset = uint16_t(offset + (end - offsets[i]) * ics.window_group_length[g]);
                }
                ics.sect_sfb_offset[g][ics.num_swb] = offset;
            }
            return 0;
        }
        default:
            return 1;
    }
}

}  // namespace brevane
