#pragma once
// MP4-family files for the tests: the AAC of a fixture muxed by ffmpeg (or
// GStreamer) into containers of several shapes.
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace brevane::test {

struct Mp4Shape {
    std::string name;       // used in test and file names
    std::string extension;  // "m4a", "mp4", "3gp", "mov"
    // ffmpeg arguments around the audio input ("" parts are left out):
    // inputs in front of it, and output options.
    std::string inputs;
    std::string options;
    bool gstreamer = false;  // made by GStreamer's voaacenc and the muxer in options instead
};

// The shapes: moov at the end, moov first (faststart), fragmented (empty
// moov; default base at the moof), cover art and tags, a video track in
// front of the audio, 3GP, QuickTime, and GStreamer's mp4mux and qtmux.
std::vector<Mp4Shape> mp4_shapes();
void PrintTo(const Mp4Shape& s, std::ostream* os);

// The fixture's AAC (as make_aac makes it) muxed into the shape; for a
// GStreamer shape the fixture gives only rate and channels. On failure a
// recorded test failure and "".
std::string make_mp4_shape(const Mp4Shape& shape, const AacFixture& audio);

// ffprobe's sizes and offsets of the packets of the first audio stream, in
// its order ("size,pos" lines: ffprobe prints its fields in its own order); "" on failure.
std::string ffprobe_audio_packets(const std::string& path);

}  // namespace brevane::test

namespace brevane::test {

// Hand-built boxes, for layouts no muxer writes.
using Bytes = std::vector<uint8_t>;
Bytes mp4_box(const std::string& type, const Bytes& payload);
// A full box: version, 24-bit flags, payload.
Bytes mp4_full_box(const std::string& type, uint8_t version, uint32_t flags, const Bytes& payload);
Bytes be32_bytes(uint32_t v);
Bytes cat_bytes(std::initializer_list<Bytes> parts);

// A movie of one AAC-LC sound track (44.1 kHz stereo configuration) whose
// sample table lists the given samples (offset, size), one per chunk.
struct HandSample {
    uint32_t offset;
    uint32_t size;
};
Bytes hand_movie(const std::vector<HandSample>& samples);
// A movie of such tracks, with ids 1, 2, ...
Bytes hand_movie(const std::vector<std::vector<HandSample>>& tracks);

}  // namespace brevane::test
