#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

namespace brevane {

// 768 bytes for each of 64 channels.
constexpr int32_t kInputBufferSize = 49152;

// The sliding window over the input file: kInputBufferSize bytes (fewer at
// the end of the file) starting at unread(buf). The window slides through a
// store of twice that size and is moved back to the front only when the
// store's end is reached, not at every step.
struct InputBuffer {
    std::vector<uint8_t> data;    // 2 * kInputBufferSize bytes
    int32_t start = 0;            // offset in data of the first unread byte
    int32_t bytes_in_buffer = 0;  // valid bytes from start on
    int32_t bytes_consumed = 0;   // bytes used by the last step, not yet replaced
    int64_t file_offset = 0;      // input position of data[0]
    bool at_eof = false;          // a read returned fewer bytes than asked for
    std::FILE* file = nullptr;
};

// The next unread byte.
inline const uint8_t* unread(const InputBuffer& buf) { return buf.data.data() + buf.start; }

// Clears the buffer and fills it from the file's current position, which is
// taken to be file offset `offset`.
void fill_buffer(InputBuffer& buf, int64_t offset);

// Moves past n bytes (at most the bytes in hand); refill replaces them.
void advance(InputBuffer& buf, int32_t n);

// True when the n bytes in hand (more than 3) start with an ID3v1 ("TAG"),
// Lyrics3 ("LYRICSBEGIN") or APE ("APETAGEX") tag: the audio ends there.
bool at_end_tag(const uint8_t* bytes, int64_t n);

// Reads as many bytes as the last step consumed behind the remaining ones; then, when more than 3 bytes are in hand, ends the audio at an
// ID3v1 ("TAG"), Lyrics3 ("LYRICSBEGIN") or APE ("APETAGEX") tag. Does
// nothing when the last step consumed nothing.
void refill(InputBuffer& buf);

}  // namespace brevane
