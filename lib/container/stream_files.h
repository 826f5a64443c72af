#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "container/container.h"

namespace brevane {

// Name of the per-stream file of a stream: stem + "_ADTS.csv" etc.
std::string stream_file_name(const std::string& stem, int stream);

// Takes the ten per-stream files' bytes, in stream order (the gain count at
// the start of the GG file). Fails with kErrCorruptInput when one is
// truncated or inconsistent, naming its file by the stem.
Error parse_stream_files(const std::vector<std::vector<uint8_t>>& files, const std::string& stem,
                         ContainerData& out);

}  // namespace brevane
