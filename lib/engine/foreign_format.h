#pragma once
#include <cstddef>
#include <cstdint>

#include "common/error.h"

namespace brevane {

// What a file that holds no AAC is, told by its first bytes, so that a
// refusal names it: WAV, FLAC, Ogg, MPEG audio (MP3 and its layers I and
// II: two frame headers in a row, or one ending the bytes), Matroska/WebM,
// FLV, a gzip, xz or zstd file, text. file_head is the start of the file,
// audio the bytes past any leading ID3v2 tag. kErrNone when none of them.
ErrorCode foreign_format(const uint8_t* file_head, size_t head_n, const uint8_t* audio, size_t audio_n);

// Whether the bytes start with an MPEG audio frame header of layer I, II or
// III (not ADTS) that the next header follows where the frame ends.
bool mpeg_audio_frames(const uint8_t* bytes, size_t n);

}  // namespace brevane
