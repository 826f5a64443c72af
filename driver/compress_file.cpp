#include "driver/compress_file.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/file_names.h"
#include "common/output_file.h"
#include "stage/run_context.h"
#include "container/container.h"
#include "parse/decoder.h"
#include "driver/input_buffer.h"
#include "syntax/sample_rates.h"
#include "container/stream_files.h"

namespace brevane {

namespace {

constexpr int kHeaderRaw = 0;
constexpr int kHeaderAdts = 1;
constexpr int kHeaderAdif = 2;

struct StreamInfo {
    float length_seconds = 0.0f;
    int bitrate_kbps = 0;
};

bool at_adts_sync(const InputBuffer& buf) {
    return buf.bytes_in_buffer >= 2 && unread(buf)[0] == 0xFF && (unread(buf)[1] & 0xF6) == 0xF0;
}

// Walks the ADTS frames of the whole stream by their frame lengths to find
// the play time and the mean bit rate.
StreamInfo adts_scan(InputBuffer& buf) {
    int32_t frames = 0;
    int64_t total = 0;
    uint32_t sample_rate_scan = 0;
    while (buf.bytes_in_buffer > 7 && at_adts_sync(buf)) {
        const uint8_t* d = unread(buf);
        if (frames == 0) sample_rate_scan = sample_rate_of((d[2] & 0x3C) >> 2);
        const int32_t frame_length = ((d[3] & 0x03) << 11) | (d[4] << 3) | (d[5] >> 5);
        // A length that does not even cover its own header cannot lead on.
        const int32_t header_length = (d[1] & 0x01) ? 7 : 9;
        if (frame_length < header_length) break;
        total += frame_length;
        if (frame_length > buf.bytes_in_buffer) break;
        advance(buf, frame_length);
        ++frames;
        refill(buf);
    }
    const float frames_per_sec = static_cast<float>(sample_rate_scan * 0.0009765625);
    const double bytes_per_frame = frames > 0 ? double(total) / double(int64_t(frames) * 1000) : 0.0;
    StreamInfo info;
    info.bitrate_kbps = static_cast<int>(8.0 * bytes_per_frame * frames_per_sec + 0.5);
    info.length_seconds = frames_per_sec != 0.0f ? float(frames) / frames_per_sec : 1.0f;
    return info;
}

// Play time and bit rate from the bitrate field of an ADIF header.
StreamInfo adif_info(const InputBuffer& buf, int64_t file_size) {
    const uint8_t* d = unread(buf);
    const int skip = (d[4] & 0x80) ? 9 : 0;
    const uint32_t bitrate = (uint32_t(d[4 + skip] & 0x0F) << 19) | (uint32_t(d[5 + skip]) << 11) |
                             (uint32_t(d[6 + skip]) << 3) | (uint32_t(d[7 + skip]) >> 5);
    StreamInfo info;
    info.length_seconds = static_cast<float>(file_size);
    if (info.length_seconds != 0.0f && bitrate != 0)
        info.length_seconds = static_cast<float>(double(file_size) * 8 / bitrate + 0.5);
    info.bitrate_kbps = static_cast<int>(bitrate / 1000.0 + 0.5);
    return info;
}

uint32_t tick_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void discard_outputs(std::vector<OutputFile>& outs) {
    for (OutputFile& o : outs) discard_output(o);
}

// Creates the temporaries of the named outputs. An output that is the input
// itself, or one that cannot be created, stops the run with nothing left.
bool open_output_files(const std::vector<std::string>& names, const std::string& input_name,
                       std::vector<OutputFile>& outs) {
    outs.assign(names.size(), OutputFile{});
    for (size_t i = 0; i < names.size(); ++i) {
        if (same_existing_file(names[i], input_name) || !open_output(outs[i], names[i])) {
            std::printf("Couldn't create output file %s\n", names[i].c_str());
            discard_outputs(outs);
            return false;
        }
    }
    return true;
}

// Moves every complete temporary to its final name. After a failure no
// output of this run stays, neither a temporary nor a renamed file; an
// output written in place (a device, a FIFO) is never removed.
bool commit_output_files(std::vector<OutputFile>& outs) {
    for (size_t i = 0; i < outs.size(); ++i) {
        if (commit_output(outs[i])) continue;
        std::printf("Error writing output file %s\n", outs[i].name.c_str());
        for (size_t j = 0; j < i; ++j)
            if (!outs[j].in_place) std::remove(outs[j].path.c_str());
        for (size_t j = i + 1; j < outs.size(); ++j) discard_output(outs[j]);
        return false;
    }
    return true;
}

// One run over an open input. Without io the outputs are the named files,
// written through temporaries; with io they are the caller's streams.
int run_compression(RunContext& ctx, const std::string& input_name, std::FILE* in, CompressIo* io,
                    CompressSummary& sum) {
    sum = CompressSummary{};
    std::fseek(in, 0, SEEK_END);
    const int64_t file_size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);

    InputBuffer buf;
    buf.file = in;
    fill_buffer(buf, 0);

    // A leading ID3v2 tag: 10-byte header (plus a 10-byte footer when its
    // flag is set) around a size of four 7-bit bytes.
    int64_t tag_size = 0;
    if (buf.bytes_in_buffer >= 10 && std::memcmp(unread(buf), "ID3", 3) == 0) {
        const uint8_t* d = unread(buf);
        tag_size = ((int64_t(d[6]) << 21) | (int64_t(d[7]) << 14) | (int64_t(d[8]) << 7) | int64_t(d[9])) + 10;
        if (d[5] & 0x10) tag_size += 10;
        if (tag_size <= buf.bytes_in_buffer) {
            advance(buf, static_cast<int32_t>(tag_size));
            refill(buf);
        } else {
            // Longer than the first fill: start reading behind it.
            std::fseek(in, static_cast<long>(tag_size), SEEK_SET);
            fill_buffer(buf, tag_size);
        }
    }

    std::unique_ptr<DecoderState> state = decoder_open();

    int header_type = kHeaderRaw;
    StreamInfo info;
    if (at_adts_sync(buf)) {
        info = adts_scan(buf);
        std::fseek(in, static_cast<long>(tag_size), SEEK_SET);
        fill_buffer(buf, tag_size);
        header_type = kHeaderAdts;
    } else if (buf.bytes_in_buffer >= 4 && std::memcmp(unread(buf), "ADIF", 4) == 0) {
        info = adif_info(buf, file_size);
        header_type = kHeaderAdif;
    }
    sum.header_type = header_type;

    uint32_t sample_rate = 0;
    uint8_t channels = 0;
    const int32_t header_bytes =
        decoder_init(ctx, *state, unread(buf), uint32_t(buf.bytes_in_buffer), sample_rate, channels);
    if (header_bytes < 0) {
        const bool stop = state->static_stereo_stop != 0;
        decoder_close(state);
        if (stop) {
            std::printf("\n\n\tSTOP!!! Can't work with stereo file in -s mode.\n\n");
            return -1;
        }
        std::printf("Error initializing decoder library.\n");
        return 1;
    }
    advance(buf, header_bytes);
    refill(buf);

    sum.length_seconds = info.length_seconds;
    sum.bitrate_kbps = info.bitrate_kbps;
    sum.sample_rate = sample_rate;
    sum.channels = channels;

    std::printf("%s file info:\n", input_name.c_str());
    if (header_type == kHeaderAdts)
        std::printf("ADTS, %.3f sec, %d kbps, %d Hz, %s\n\n", double(info.length_seconds), info.bitrate_kbps,
                    int(sample_rate), channels == 1 ? "mono" : "stereo");
    else if (header_type == kHeaderAdif)
        std::printf("ADIF, %.3f sec, %d kbps, %d Hz\n\n", double(info.length_seconds), info.bitrate_kbps,
                    int(sample_rate));
    else
        std::printf("RAW\n\n");

    // Refusals before any output exists. ADIF and raw input could be parsed,
    // but the coded form keeps no header values and the rebuilt file is ADTS.
    uint8_t refusal = 0;
    if (!state->adts_header_present) {
        std::printf("Error: %s input cannot be rebuilt: only ADTS streams are supported\n",
                    header_type == kHeaderAdif ? "ADIF" : "Raw AAC");
        refusal = 1;
    } else if (state->sf_index >= 12) {
        std::printf("Error: %s\n", kErrorMessages[kErrUnsupportedRate]);
        refusal = kErrUnsupportedRate;
    }
    if (refusal) {
        std::printf("The input is refused; no output file was written.\n");
        decoder_close(state);
        sum.last_error = refusal;
        return 1;
    }

    std::printf(ctx.options.dump_blocks ? "Write data blocks to .csv files\n\n" : "Write data blocks to .swp file\n\n");
    uint32_t next_progress_ms = tick_ms();

    // Outputs: the container, or one file per element stream.
    const bool name_given = ctx.options.output_name_set && !ctx.options.output_name.empty();
    const std::string stem = name_given ? ctx.options.output_name : file_stem(input_name);
    std::vector<std::string> out_names;
    if (ctx.options.dump_blocks) {
        for (int s = 0; s < kNumStreams; ++s) out_names.push_back(stream_file_name(stem, s));
    } else {
        out_names.push_back(name_given ? ctx.options.output_name : stem + ".swp");
    }
    std::vector<OutputFile> files;
    std::vector<std::FILE*> outs;
    if (io) {
        if (io->outputs.size() != out_names.size()) {
            std::printf("Couldn't create output file %s\n", out_names[0].c_str());
            decoder_close(state);
            return 1;
        }
        outs = io->outputs;
    } else {
        if (!open_output_files(out_names, input_name, files)) {
            decoder_close(state);
            return 1;
        }
        for (const OutputFile& f : files) outs.push_back(f.file);
    }
    for (int s = 0; s < kNumStreams; ++s) init_encoder(ctx.streams[s].coder);

    ctx.fill_captured = false;

    // Frame loop.
    FrameInfo frame;
    for (;;) {
        const bool parsed = decode_frame(ctx, *state, frame, unread(buf), uint32_t(buf.bytes_in_buffer));
        if (parsed) ++sum.frames_parsed;
        advance(buf, static_cast<int32_t>(frame.bytes_consumed));
        if (frame.error > 0 && !state->static_stereo_stop) std::printf("Error: %s\n", kErrorMessages[frame.error]);

        const uint32_t tick = tick_ms();
        bool report = buf.file_offset == file_size;
        if (int32_t(tick - next_progress_ms) >= 0) {
            next_progress_ms = tick + 500;
            report = true;
        }
        if (report) {
            int64_t percent = file_size > 0 ? buf.file_offset * 100 / file_size : 100;
            if (percent > 100) percent = 100;
            std::printf("%d%% decoding %s.\r", int(percent), input_name.c_str());
            std::fflush(stdout);
        }

        refill(buf);
        if (buf.bytes_in_buffer == 0 || !parsed) break;
        // A parsed frame always takes bytes; this guards the loop regardless.
        if (frame.bytes_consumed == 0) break;
    }
    sum.last_error = frame.error;
    sum.sbr_present = state->sbr_present != 0;
    const bool stop = state->static_stereo_stop != 0;
    decoder_close(state);

    if (stop) {
        std::printf("\n\n\tSTOP!!! Can't work with stereo file in -s mode.\n\n");
        discard_outputs(files);
        return -1;
    }
    if (frame.error >= kFirstRefusalCode) {
        discard_outputs(files);
        std::printf("The input is refused; no output file was written.\n");
        return 1;
    }

    // Written also after a frame error: the output holds the frames before it.
    if (write_container(ctx, outs.data(), int(outs.size())) != 0) {
        size_t failed = 0;
        while (failed + 1 < outs.size() && !std::ferror(outs[failed])) ++failed;
        if (!std::ferror(outs[failed])) failed = 0;
        std::printf("Error writing output file %s\n", out_names[failed].c_str());
        discard_outputs(files);
        return 1;
    }
    if (!commit_output_files(files)) return 1;
    sum.outputs = out_names;

    if (sum.sbr_present)
        std::printf("\nWarning: the input carries SBR (HE-AAC) data, which is not kept: "
                    "the rebuilt file will hold the AAC core only.\n");
    return frame.error == 0 ? 0 : 1;
}

}  // namespace

int compress_file(RunContext& ctx, const std::string& input_name, CompressSummary* summary) {
    CompressSummary local;
    std::FILE* in = std::fopen(input_name.c_str(), "rb");
    if (!in) {
        std::printf("Error opening file: %s\n", input_name.c_str());
        return 1;
    }
    const int status = run_compression(ctx, input_name, in, nullptr, summary ? *summary : local);
    std::fclose(in);
    return status;
}

int compress_stream(RunContext& ctx, const std::string& input_name, CompressIo& io, CompressSummary* summary) {
    CompressSummary local;
    if (!io.input) {
        std::printf("Error opening file: %s\n", input_name.c_str());
        return 1;
    }
    return run_compression(ctx, input_name, io.input, &io, summary ? *summary : local);
}

}  // namespace brevane

