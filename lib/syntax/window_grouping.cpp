#include "syntax/window_grouping.h"

#include "syntax/frame_syntax.h"
#include "syntax/standard_tables.h"

namespace brevane {

bool window_grouping(int sf_index, int window_sequence, int scale_factor_grouping, WindowGrouping& g) {
    // Only the fields a layout uses are set; the arrays past them keep what
    // they held.
    g.num_windows = 1;
    g.num_window_groups = 1;
    g.window_group_length[0] = 1;
    g.num_swb = 0;
    if (sf_index < 0 || sf_index >= kNumSampleRateIndexes || window_sequence < 0 || window_sequence > 3)
        return false;
    if (window_sequence != kEightShortSequence) {
        g.num_swb = kNumSwbLong1024[sf_index];
        const uint16_t* offsets = kSwbOffsetLong1024[sf_index];
        for (int i = 0; i < g.num_swb; ++i) g.swb_offset[i] = g.sect_sfb_offset[0][i] = offsets[i];
        g.swb_offset[g.num_swb] = g.sect_sfb_offset[0][g.num_swb] = kFrameLines;
        return true;
    }
    constexpr int kWindowLines = kFrameLines / 8;
    g.num_windows = 8;
    g.num_swb = kNumSwbShort128[sf_index];
    const uint16_t* offsets = kSwbOffsetShort128[sf_index];
    for (int i = 0; i < g.num_swb; ++i) g.swb_offset[i] = offsets[i];
    g.swb_offset[g.num_swb] = kWindowLines;
    // Bit 6 - i of the grouping set: window i + 1 joins the group of window i.
    for (int i = 0; i < 7; ++i) {
        if (scale_factor_grouping & (1 << (6 - i))) {
            ++g.window_group_length[g.num_window_groups - 1];
        } else {
            g.window_group_length[g.num_window_groups] = 1;
            ++g.num_window_groups;
        }
    }
    for (int w = 0; w < g.num_window_groups; ++w) {
        int offset = 0;
        for (int i = 0; i < g.num_swb; ++i) {
            g.sect_sfb_offset[w][i] = offset;
            offset += (g.swb_offset[i + 1] - g.swb_offset[i]) * g.window_group_length[w];
        }
        g.sect_sfb_offset[w][g.num_swb] = offset;
    }
    return true;
}

}  // namespace brevane
