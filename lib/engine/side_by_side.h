#pragma once
// Independent segments of one input coded side by side on -T N threads (in
// turn on one), written strictly in order, as the input's carrier cuts them.
// The container is the same whatever the thread count.
#include <cstddef>

namespace brevane {

struct CompressJob;

// Independent segments of a lossless run with the frame check, as the
// job's carrier cuts them: true when every frame was coded; otherwise the
// frames in turn go on where the segments written end (the carrier stands
// there).
bool code_segments_side_by_side(CompressJob& job);

}  // namespace brevane
