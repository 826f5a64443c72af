#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "common/error.h"

namespace brevane {

struct RunContext;

// What one compression run found and decided.
struct CompressSummary {
    InputKind input_kind = InputKind::unknown;  // raw, ADTS, ADIF or MP4, once known
    float length_seconds = 0.0f;    // as shown in the file information note
    int bitrate_kbps = 0;
    uint32_t sample_rate = 0;
    uint8_t channels = 0;
    int frames_parsed = 0;          // frames decode_frame parsed without error
    ErrorCode last_error = kErrNone;  // why the run stopped (kErrNone after a clean run)
    bool sbr_present = false;       // SBR data was met
    bool written = false;           // the outputs hold a complete container or stream files
    bool incomplete = false;        // a frame error ended the frames; the outputs hold those before it
    bool lossy = false;             // made with a lossy option
    // The self-describing form.
    bool self_describing = false;
    int format_version = 0;
    bool layout = false;
    bool independent = false;
    int tracks = 0;
    bool stored = false;            // the input was stored whole (general-purpose compressor)
    bool verify_failed = false;     // the check found the rebuild differing: stored instead
    uint64_t side_bytes = 0;        // bytes of the side-data sections (compressed)
    uint64_t patched_frames = 0;    // frames carried as patches
    uint64_t container_bytes = 0;   // size of the container written
    uint64_t input_bytes = 0;       // size of the input
    uint64_t output_bytes = 0;      // bytes written (container or stream files)
    // The output was checked by rebuilding the input from it (lossless
    // self-describing form with the check on).
    bool verified = false;
};

// The streams of one run: the input, read from its start to its end (it is
// read twice and seeked in), and the outputs: the container, or with
// dump_blocks the ten per-stream files. seekable_output: the container's
// stream can be rewound and truncated (a regular file), so the container is
// written straight into it; otherwise it is gathered in memory and written
// at the end. The caller owns and closes every stream.
struct CompressIo {
    std::FILE* input = nullptr;
    std::vector<std::FILE*> outputs;
    bool seekable_output = false;
};

// Compresses io.input into io.outputs with ctx.options. name is recorded in
// the header (without its folder) and used in messages. An error means the
// outputs hold nothing usable, except a frame error with
// summary.incomplete: the outputs hold the frames before it.
Error compress_stream(RunContext& ctx, const std::string& name, CompressIo& io, CompressSummary& summary);

}  // namespace brevane
