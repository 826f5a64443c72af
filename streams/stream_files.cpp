#include "streams/stream_files.h"

namespace brevane {

std::string stream_file_name(const std::string& stem, int stream) {
    return stem + "_" + kStreamNames[stream] + ".csv";
}

// Placeholder until the per-stream reader lands.
bool read_stream_files(const std::string& stem, ContainerData&, std::string& error) {
    error = "Couldn't open input file " + stream_file_name(stem, 0);
    return false;
}

}  // namespace brevane
