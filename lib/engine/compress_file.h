#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "engine/standard_input.h"

namespace brevane {

struct RunContext;
struct RunOptions;

// What one compression run found, for callers that want more than the status.
struct CompressSummary {
    int header_type = -1;           // 0 raw, 1 ADTS, 2 ADIF; -1 before the stream type was known
    float length_seconds = 0.0f;    // as shown in the file information line
    int bitrate_kbps = 0;
    uint32_t sample_rate = 0;
    uint8_t channels = 0;
    int frames_parsed = 0;          // frames decode_frame parsed without error
    ErrorCode last_error = kErrNone;  // why the run stopped (kErrNone after a clean run)
    bool sbr_present = false;       // SBR data was met (and is not carried)
    std::vector<std::string> outputs;  // files written (empty when nothing was written)
    // The self-describing form.
    bool stored = false;            // the input was stored whole (general-purpose compressor)
    bool verify_failed = false;     // the check found the rebuild differing: stored instead
    uint64_t side_bytes = 0;        // bytes of the side-data sections (compressed)
    uint64_t patched_frames = 0;    // frames carried as patches
    uint64_t container_bytes = 0;   // size of the container written
    uint64_t input_bytes = 0;       // size of the input
    uint64_t output_bytes = 0;      // bytes written (container or stream files)
    // The output was checked by rebuilding the input from it (lossless
    // self-describing form with the check on): the input may be removed.
    bool verified = false;
};


// Runs one compression of the named input. Errors, warnings and progress go
// to stderr; nothing is printed on stdout.
// Every output is written under a temporary name beside its final name and
// renamed only when complete; an output name that is the input itself is
// refused before anything is written.
// The input "-" is standard input (read whole first); options.to_stdout
// writes the output to standard output; an existing output file is
// replaced only with options.force.
// Returns the process exit status:
//   0  the whole input was parsed and the output written;
//   1  the input could not be opened, is empty or MP4, an output could not be
//      created or written (no partial file is left), a frame failed
//      ("Error: ..."; the output of the frames before it is still written),
//      or the input was refused (ADIF/raw input, an unsupported rate or
//      layout; no output is left behind);
//      Static mode meeting stereo input is such a refusal.
//   2  a warning: the check found that the container would not rebuild the
//      input, so the input was stored whole instead; or a lossy option made
//      an output that will not rebuild the original.
int compress_file(RunContext& ctx, const std::string& input_name, CompressSummary* summary = nullptr);

// The output a compression of input_name writes (with -m: the first of the
// ten stream files): the -o name, or the input's stem with ".swp".
std::string compressed_output_name(const RunOptions& options, const std::string& input_name);

// The same run over streams the caller provides, for running the driver in
// memory (fmemopen / open_memstream): input is read from its
// start to its end; outputs holds the container or, with dump_blocks, the
// ten per-stream files. input_name is used in messages only. The caller owns
// and closes every stream; nothing is named, created or removed here.
struct CompressIo {
    std::FILE* input = nullptr;
    std::vector<std::FILE*> outputs;
};
int compress_stream(RunContext& ctx, const std::string& input_name, CompressIo& io,
                    CompressSummary* summary = nullptr);

}  // namespace brevane
