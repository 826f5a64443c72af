#include "container/stream_files.h"

namespace brevane {

std::string stream_file_name(const std::string& stem, int stream) {
    return stem + "_" + kStreamNames[stream] + ".csv";
}

// Each file holds exactly one stream section (length and coded bytes); the
// GG file starts with the gain count.
Error parse_stream_files(const std::vector<std::vector<uint8_t>>& files, const std::string& stem,
                         ContainerData& out) {
    if (files.size() != size_t(kNumStreams)) return Error(kErrCorruptInput, stem);
    for (int s = 0; s < kNumStreams; ++s) {
        const std::string name = stream_file_name(stem, s);
        const std::vector<uint8_t>& bytes = files[size_t(s)];
        bool ok = true;
        size_t pos = 0;
        if (ok && s == GG) {
            ok = bytes.size() >= 4;
            if (ok) {
                out.gain_count = static_cast<int32_t>(get_u32le(bytes.data()));
                ok = out.gain_count >= 0;
            }
            pos = 4;
        }
        if (!ok || !take_stream_section(bytes, pos, out.streams[s]) || pos != bytes.size())
            return Error(kErrCorruptInput, name);
    }
    return {};
}

}  // namespace brevane
