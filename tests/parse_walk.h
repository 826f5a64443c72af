#pragma once
// Test-side helpers for the syntax parser: a small MSB-first bit writer for
// hand-built frames, and a frame walker that runs every frame of a file
// through decode_frame as the compression driver does.
#include <cstdint>
#include <memory>
#include <vector>

#include "stage/run_context.h"
#include "parse/bit_reader.h"
#include "parse/decoder.h"
#include "syntax/standard_tables.h"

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

// The values pushed to a stream since its last flush.
std::vector<int32_t> stream_list(const RunContext& ctx, int stream);

// A reader over the bits written so far (zero-padded to a byte).
BitReader reader_over(const BitString& s);
BitReader reader_over(const std::vector<uint8_t>& bytes);

// An ADTS frame (no CRC) around the given raw data block bits.
std::vector<uint8_t> adts_frame(const BitString& raw, int profile, int sf_index, int channel_configuration);

// A decoder set up on the stream header at the start of `bytes`, as the
// compression driver does; null when decoder_init refuses it.
std::unique_ptr<DecoderState> open_decoder(RunContext& ctx, const std::vector<uint8_t>& bytes);

struct FrameParse {
    ErrorCode error = kErrNone;
    uint32_t bytes_consumed = 0;
};

// decode_frame over `n` bytes from `bytes` (the frame and whatever follows).
FrameParse parse_frame(RunContext& ctx, DecoderState& state, const uint8_t* bytes, size_t n);
FrameParse parse_frame(RunContext& ctx, DecoderState& state, const std::vector<uint8_t>& frame);

struct WalkResult {
    int frames = 0;             // frames parsed without error
    int length_mismatches = 0;  // frames whose parse did not end at aac_frame_length
    ErrorCode error = kErrNone;          // first error
    int error_frame = -1;
    int64_t channels = 0;  // channels over all parsed frames
    int short_window_frames = 0;
};

// Walks every frame of an ADTS file through decode_frame, each given the
// rest of the file as the driver gives it.
WalkResult walk_adts(RunContext& ctx, DecoderState& state, const std::vector<uint8_t>& file);

}  // namespace brevane::test
