/*
 * Tells input formats apart by their signature bytes, with raw as the fallback, and computes the
 * full length of a leading ID3 tag.
 */
#include "driver/input_kind.h"

#include <cstring>

namespace brevane {

int64_t leading_tag_size(const uint8_t* d, size_t n) {
    if (n < 10 || std::memcmp(d, "ID3", 3) != 0) return 0;
    // Seven bits per byte: 0, 0, 2, 1 give 257, plus the 10-byte header 267.
    int64_t size = ((int64_t(d[6]) << 21) | (int64_t(d[7]) << 14) | (int64_t(d[8]) << 7) | int64_t(d[9])) + 10;
    if (d[5] & 0x10) size += 10;
    return size;
}

InputKind detect_input_kind(const uint8_t* file_head, size_t head_n, const uint8_t* audio, size_t audio_n) {
    if (head_n >= 8 && std::memcmp(file_head + 4, "ftyp", 4) == 0) return InputKind::mp4;
    if (audio_n == 0) return InputKind::empty;
    if (at_adts_sync(audio, audio_n)) return InputKind::adts;
    if (audio_n >= 4 && std::memcmp(audio, "ADIF", 4) == 0) return InputKind::adif;
    return InputKind::raw;
}

}  // namespace brevane
