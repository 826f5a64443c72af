#include "syntax/channel_layout.h"

namespace brevane {

const char* layout_name(int configuration) {
    switch (configuration) {
        case 0: return "PCE (layout in a program config element)";
        case 1: return "mono";
        case 2: return "stereo";
        case 3: return "3.0 (3 channels)";
        case 4: return "4.0 (4 channels)";
        case 5: return "5.0 (5 channels)";
        case 6: return "5.1 (6 channels)";
        case 7: return "7.1 (8 channels)";
        default: return "unknown layout";
    }
}

}  // namespace brevane
