#pragma once
#include <string>

#include "container/container.h"

namespace brevane {

// Name of the per-stream file of a stream: stem + "_ADTS.csv" etc.
std::string stream_file_name(const std::string& stem, int stream);

// Reads the ten per-stream files of a stem (the gain count at the start of
// the GG file). Fails with kErrOpenInput when a file cannot be opened,
// kErrCorruptInput when one is truncated or inconsistent (naming the file).
Error read_stream_files(const std::string& stem, ContainerData& out);

}  // namespace brevane
