#pragma once
// Independent segments of one input coded side by side on -T N threads,
// written strictly in order: the segments of an ADTS file as a walk of its
// frame headers finds them, those of an MP4 file's AAC track as its sample
// loop would cut them. The container is the same whatever the thread count.
#include <cstddef>

namespace brevane {

struct CompressJob;

// Lossless ADTS input of independent segments: true when every frame was
// coded; otherwise the frame loop goes on where the segments written end
// (the input buffer is set there).
bool code_segments_side_by_side(CompressJob& job);

// MP4 input of one coded track in independent segments: the samples coded;
// the sample loop goes on behind them.
size_t code_mp4_side_by_side(CompressJob& job);

}  // namespace brevane
