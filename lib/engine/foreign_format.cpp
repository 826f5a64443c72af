#include "engine/foreign_format.h"

#include <cstring>

namespace brevane {

namespace {

bool starts(const uint8_t* b, size_t n, const char* magic, size_t m, size_t at = 0) {
    return n >= at + m && std::memcmp(b + at, magic, m) == 0;
}

// The length of the MPEG audio frame whose header is at b (layer I, II or
// III of MPEG-1, 2 or 2.5), or 0 when it is no such header.
size_t mpeg_frame_length(const uint8_t* b, size_t n) {
    if (n < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return 0;
    const int version = (b[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layer = (b[1] >> 1) & 3;    // 1: III, 2: II, 3: I; 0 is ADTS's
    const int bitrate_index = b[2] >> 4;
    const int rate_index = (b[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return 0;
    static const int kBitrates[2][3][15] = {
        // MPEG-1: layers I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        // MPEG-2 and 2.5: layer I, then II and III alike
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int rate = kRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int kbps = kBitrates[mpeg1 ? 0 : 1][3 - layer][bitrate_index];
    const int padding = (b[2] >> 1) & 1;
    if (layer == 3) return size_t((12 * kbps * 1000 / rate + padding) * 4);
    const int per_frame = layer == 1 && !mpeg1 ? 72 : 144;
    return size_t(per_frame * kbps * 1000 / rate + padding);
}

// Mostly printable text (UTF-8 allowed) in the first bytes, no NUL.
bool text_like(const uint8_t* b, size_t n) {
    if (n == 0) return false;
    const size_t m = n < 4096 ? n : 4096;
    size_t odd = 0;
    for (size_t i = 0; i < m; ++i) {
        const uint8_t c = b[i];
        if (c == 0) return false;
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') ++odd;
    }
    return odd * 100 < m;  // fewer than one control character in a hundred
}

}  // namespace

bool mpeg_audio_frames(const uint8_t* b, size_t n) {
    const size_t length = mpeg_frame_length(b, n);
    if (length == 0 || length > n) return false;
    if (length == n) return true;
    const size_t next = mpeg_frame_length(b + length, n - length);
    // The next frame of one stream: the same version and layer.
    return next > 0 && (b[1] & 0xFE) == (b[length + 1] & 0xFE);
}

ErrorCode foreign_format(const uint8_t* head, size_t head_n, const uint8_t* audio, size_t audio_n) {
    if (starts(head, head_n, "RIFF", 4) && starts(head, head_n, "WAVE", 4, 8)) return kErrWavInput;
    if (starts(head, head_n, "fLaC", 4)) return kErrFlacInput;
    if (starts(head, head_n, "OggS", 4)) return kErrOggInput;
    if (starts(head, head_n, "\x1A\x45\xDF\xA3", 4)) return kErrMatroskaInput;
    if (starts(head, head_n, "FLV\x01", 4)) return kErrFlvInput;
    if (starts(head, head_n, "\x1F\x8B", 2)) return kErrGzipInput;
    if (starts(head, head_n, "\xFD" "7zXZ\x00", 6)) return kErrXzInput;
    if (starts(head, head_n, "\x28\xB5\x2F\xFD", 4)) return kErrZstdInput;
    if (mpeg_audio_frames(audio, audio_n)) return kErrMp3Input;
    // A FLAC file behind an ID3v2 tag.
    if (starts(audio, audio_n, "fLaC", 4)) return kErrFlacInput;
    if (text_like(audio, audio_n)) return kErrTextInput;
    return kErrNone;
}

}  // namespace brevane
