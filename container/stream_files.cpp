/*
 * Names the ten per-stream files and reads them back into one ContainerData. Reading stops at the
 * first bad file with a message in error, and the streams read before it stay in out.
 */
#include "container/stream_files.h"

namespace brevane {

// Stem "song" and stream 0 give "song_ADTS.csv".
std::string stream_file_name(const std::string& stem, int stream) {
    return stem + "_" + kStreamNames[stream] + ".csv";
}

// Each file holds exactly one stream section (length and coded bytes); the
// GG file starts with the gain count.
bool read_stream_files(const std::string& stem, ContainerData& out, std::string& error) {
    std::vector<uint8_t> bytes;
    for (int s = 0; s < kNumStreams; ++s) {
        const std::string name = stream_file_name(stem, s);
        const FileRead read = read_whole_file(name, bytes);
        if (read == FileRead::cannot_open) {
            error = "Couldn't open input file " + name;
            return false;
        }
        bool ok = read == FileRead::ok;
        size_t pos = 0;
        if (ok && s == GG) {
            ok = bytes.size() >= 4;
            if (ok) {
                out.gain_count = static_cast<int32_t>(get_u32le(bytes.data()));
                ok = out.gain_count >= 0;
            }
            // The section begins behind the four-byte gain count.
            pos = 4;
        }
        // ok is tested first, so a failed read or a short GG file is never parsed; leftover bytes
        // also count as corrupt.
        if (!ok || !take_stream_section(bytes, pos, out.streams[s]) || pos != bytes.size()) {
            error = "Corrupt or truncated input file " + name;
            return false;
        }
    }
    return true;
}

}  // namespace brevane
