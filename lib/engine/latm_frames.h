#pragma once
// A LOAS file's frames read one after another through a window of the file
// (never the whole of it): each frame's mux head read with the config in
// force, its PayloadLengthInfo, payload, other data and alignment taken
// apart; what it gives as ADTS (header of the config's core, then the
// payload) and what it leaves to the skeleton (its mux head, other data and
// alignment bits, a whole number of bytes). The compression side walks the
// file with it once, and reads it again from a kept place wherever the run
// asks for bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "syntax/latm_mux.h"

namespace brevane {

// Where a walk can start again: a frame's offset in the file, its index
// among the coded frames, the config in force in front of it and the
// offset of its ADTS frame in the stream of payloads.
struct LatmPlace {
    int64_t at = 0;
    uint64_t index = 0;
    int64_t es_offset = 0;
    LatmConfig config;
};

class LatmFrames {
public:
    enum class Step { ok, end, no_sync, cut, unsupported, head_cut, payload };

    LatmFrames(std::FILE* in, int64_t file_size);

    void seek(const LatmPlace& p) { place_ = p; }
    const LatmPlace& place() const { return place_; }

    // The LOAS frame at the place (sync and length only; 0 when there is
    // none or it runs past the end), and whether it carries a mux config.
    size_t frame_size_here();
    bool config_here();
    // Steps over the frame at the place as it is (frames in front of the
    // first config).
    void skip(size_t size) { place_.at += int64_t(size); }

    // Reads the frame at the place; on ok the place moves behind it (its
    // ADTS frame counted into es_offset). why: the config of another form.
    Step next(std::string& why);

    // The frame read last: its ADTS frame, its skeleton bytes.
    void append_adts(std::vector<uint8_t>& out) const;
    void append_skeleton(std::vector<uint8_t>& out) const;
    size_t adts_size() const { return 7 + payload_; }
    bool read_failed() const { return failed_; }

private:
    // n bytes at offset `at` (fewer at the end of the file), in the window.
    const uint8_t* view(int64_t at, size_t n, size_t& got);

    std::FILE* in_;
    int64_t size_;
    std::vector<uint8_t> window_;
    int64_t window_at_ = 0;
    size_t window_n_ = 0;
    bool failed_ = false;
    LatmPlace place_;
    // The frame read last.
    const uint8_t* body_ = nullptr;  // its bytes behind the sync and length
    size_t bits_ = 0;                // of the body
    size_t head_end_ = 0;            // bits
    size_t payload_at_ = 0;          // bits
    size_t payload_ = 0;             // bytes
    LatmConfig config_;              // in force for it
};

}  // namespace brevane
