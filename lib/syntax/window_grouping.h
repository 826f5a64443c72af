#pragma once
#include <cstdint>

namespace brevane {

// The window layout of one individual channel stream, as both the parser
// and the writer need it: window count, window groups, scalefactor bands and
// the band offsets within each group's interleaved lines.
// The arrays are left uninitialised: window_grouping sets what a layout
// uses, and nothing reads past it.
struct WindowGrouping {
    int num_windows = 1;
    int num_window_groups = 1;
    int window_group_length[8];
    int num_swb = 0;
    int swb_offset[52];           // num_swb + 1 entries, the last the window length
    int sect_sfb_offset[8][120];  // per group: num_swb + 1 entries
};

constexpr int kEightShortSequence = 2;

// Fills g (the entries up to num_swb of the first num_window_groups
// groups) from the sampling frequency index, window_sequence and
// scale_factor_grouping (used for eight short windows only). False, with g
// left without bands, when the index has no band tables (12 and above) or the
// window sequence is not one of 0..3.
bool window_grouping(int sf_index, int window_sequence, int scale_factor_grouping, WindowGrouping& g);

}  // namespace brevane
