#pragma once
// Test-side helpers for the syntax parser: a small MSB-first bit writer for
// hand-built frames, ADTS frame splitting, and a frame walker that runs the
// raw data block parser over every frame of a file.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/run_context.h"
#include "parse/bit_reader.h"
#include "parse/decoder.h"
#include "parse/standard_tables.h"

namespace brevane::test {

struct BitString {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;

    BitString& put(uint32_t value, int n);
    // The codeword of `index` in a codebook.
    BitString& put_code(const HuffmanCodebook& book, int index);
    BitString& append(const BitString& other);
    // Zero bits up to the next byte boundary.
    BitString& align();
};

// A run context whose ten stream coders are ready to encode.
std::unique_ptr<RunContext> make_parse_context();

// A reader over the bits written so far (zero-padded to a byte).
BitReader reader_over(const BitString& s);
BitReader reader_over(const std::vector<uint8_t>& bytes);

struct AdtsFrame {
    size_t offset = 0;
    uint32_t length = 0;        // aac_frame_length
    uint32_t header_bytes = 7;  // 9 with CRC
    AdtsHeader header{};
};

// Splits an ADTS file into frames by their aac_frame_length; stops at the
// first position without a syncword or at a frame running past the end.
std::vector<AdtsFrame> split_adts(const std::vector<uint8_t>& file);

// An ADTS frame (no CRC) around the given raw data block bits.
std::vector<uint8_t> adts_frame(const BitString& raw, int profile, int sf_index, int channel_configuration);

// Sets the decoder fields that the header of the frame gives.
void apply_header(DecoderState& state, const AdtsHeader& h);

struct FrameParse {
    uint8_t error = 0;
    uint32_t bits = 0;  // bits consumed, header included
    bool overrun = false;
};

// Parses one frame of `bytes` (header and raw data block) whose header is h,
// over exactly those bytes.
FrameParse parse_frame(RunContext& ctx, DecoderState& state, const AdtsHeader& h, const uint8_t* bytes, uint32_t n);

struct WalkResult {
    int frames = 0;             // frames parsed without error
    int length_mismatches = 0;  // frames whose parse did not end at aac_frame_length
    uint8_t error = 0;          // first error
    int error_frame = -1;
    int64_t channels = 0;  // channels over all parsed frames
    int short_window_frames = 0;
};

// Walks every frame of an ADTS file through the raw data block parser.
WalkResult walk_adts(RunContext& ctx, DecoderState& state, const std::vector<uint8_t>& file);

}  // namespace brevane::test
