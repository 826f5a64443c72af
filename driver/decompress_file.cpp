#include "driver/decompress_file.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "stage/element_stream.h"
#include "common/file_names.h"
#include "common/output_file.h"
#include "stage/run_context.h"
#include "container/container.h"
#include "container/stream_files.h"
#include "write/adts_writer.h"
#include "write/bit_writer.h"
#include "write/channel_pair_writer.h"
#include "write/channel_writers.h"
#include "write/frame_record.h"
#include "syntax/frame_syntax.h"

namespace brevane {

namespace {

// The largest frame an ADTS header can describe (13-bit aac_frame_length).
constexpr int kFrameBufferBytes = 8191;
constexpr uint32_t kProgressIntervalMs = 500;

uint32_t tick_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Writes one frame into the record's writer; returns false when the streams
// turned out to be damaged.
bool write_frame(RunContext& ctx, BitWriter& bw, FrameRecord& rec, bool first_frame) {
    write_adts_header(ctx, bw, rec);
    if (first_frame) write_id_string_element(ctx, bw, rec);
    switch (rec.adts.channel_configuration) {
        case 1:
            write_sce_start(ctx, bw, rec);
            write_global_gain(ctx, bw, rec);
            write_ics_info(ctx, bw, rec);
            if (ctx.options.static_mode) ctx.first_element_pending = false;
            write_channel_body(ctx, bw, rec, QMDCT_0);
            break;
        case 2:
            write_channel_pair(ctx, bw, rec);
            break;
        default:
            // The compression side refuses every other configuration.
            fail_frame(rec, WriteError::bad_element);
            break;
    }
    // No later fill elements are rebuilt: the identification element is the
    // only one.
    put_bits(bw, kIdEnd, 3);
    align_writer(bw);
    if (bw.overflow) fail_frame(rec, WriteError::frame_too_large);
    if (rec.error != WriteError::none || ctx.stream_corrupt) return false;
    for (int s = 0; s < kNumStreams; ++s)
        if (ctx.streams[s].coder.reads_past_end != 0) return false;
    return true;
}

// A valid decompression ends with every stream read exactly to its end.
bool streams_consumed(const RunContext& ctx) {
    for (int s = 0; s < kNumStreams; ++s) {
        const RangeCoder& rc = ctx.streams[s].coder;
        if (rc.in != rc.in_end || rc.reads_past_end != 0) return false;
    }
    return true;
}

}  // namespace

int decompress_file(RunContext& ctx, const std::string& input_name) {
    const RunOptions& options = ctx.options;
    std::printf("\tDecompress AAC audio file from CSV data files\n\n");

    // Inputs: the per-stream files of a stem (-m), or a container: the stem +
    // ".swp" with -m -v, otherwise the file named by the argument.
    const bool per_stream_files = options.dump_blocks && !options.read_container;
    const std::string source = per_stream_files      ? input_name
                               : options.dump_blocks ? input_name + ".swp"
                                                     : input_name;
    const std::string output_name = options.output_name_set ? options.output_name
                                    : options.dump_blocks   ? input_name + "_rec.aac"
                                                            : file_stem(input_name) + "_rec.aac";

    // An output that is one of the inputs itself is refused before anything
    // is read or written.
    bool output_is_input = !per_stream_files && same_existing_file(output_name, source);
    for (int s = 0; per_stream_files && s < kNumStreams; ++s)
        output_is_input = output_is_input || same_existing_file(output_name, stream_file_name(source, s));
    if (output_is_input) {
        std::printf("Couldn't create output file %s\n", output_name.c_str());
        return 1;
    }

    ContainerData data;
    std::string error;
    const bool read_ok =
        per_stream_files ? read_stream_files(source, data, error) : read_container(source, data, error);
    if (!read_ok) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    const int32_t gain_count = data.gain_count;
    if (gain_count < 0) {
        std::printf("Corrupt or truncated input file %s\n", source.c_str());
        return 1;
    }
    std::printf("Decoding %i frames.\n", gain_count);
    for (int s = 0; s < kNumStreams; ++s) init_decoder(ctx.streams[s].coder, data.streams[s].data(), data.streams[s].size());
    ctx.coding.global_gain_count = -gain_count;

    // The output is written under a temporary name and renamed at the end, so
    // an interrupted run never leaves a file that looks complete.
    const std::string partial_name = output_name + ".part";
    std::FILE* out = std::fopen(partial_name.c_str(), "wb");
    if (!out) {
        std::printf("Couldn't create output file %s\n", output_name.c_str());
        return 1;
    }

    auto frame = std::make_unique<uint8_t[]>(kFrameBufferBytes);
    auto rec = std::make_unique<FrameRecord>();
    int64_t frame_bytes_total = 0;
    int32_t frames_written = 0;
    bool first_frame = true;
    bool corrupt = false;
    bool write_failed = false;
    uint32_t next_progress_ms = tick_ms();

    while (ctx.coding.global_gain_count < 0) {
        const uint32_t now = tick_ms();
        if (static_cast<int32_t>(now - next_progress_ms) >= 0) {
            next_progress_ms = now + kProgressIntervalMs;
            std::printf("\rWritten: %i bytes.", static_cast<int>(frame_bytes_total));
            std::fflush(stdout);
        }

        rec->adts.aac_frame_length = 0;
        std::memset(rec->spectrum, 0, sizeof rec->spectrum);
        BitWriter bw = make_bit_writer(frame.get(), kFrameBufferBytes);
        if (!write_frame(ctx, bw, *rec, first_frame)) {
            corrupt = true;
            break;
        }
        first_frame = false;

        const int bytes = bw.bit_pos / 8;
        if (bytes != rec->adts.aac_frame_length) {
            // The rebuilt frame's size differs from the stored one (dropped fill
            // elements, raised codebooks): correct the header in place. A CRC
            // word after the header is left as it was.
            rec->adts.aac_frame_length = bytes;
            BitWriter header = make_bit_writer(frame.get(), kFrameBufferBytes);
            rewrite_adts_header(header, *rec);
        }
        if (std::fwrite(frame.get(), 1, static_cast<size_t>(bytes), out) != static_cast<size_t>(bytes)) {
            write_failed = true;
            break;
        }
        frame_bytes_total += bytes;
        ++frames_written;
    }
    if (!corrupt && !write_failed && (ctx.coding.global_gain_count != 0 || !streams_consumed(ctx))) corrupt = true;

    if (std::fclose(out) != 0) write_failed = true;
    if (write_failed) {
        std::remove(partial_name.c_str());
        std::printf("\nCouldn't write output file %s\n", output_name.c_str());
        return 1;
    }
    // A damaged input (or one whose compression stopped on a frame error)
    // keeps the frames rebuilt before the damage, reported as incomplete.
    if (corrupt && frames_written == 0) {
        std::remove(partial_name.c_str());
        std::printf("\nCorrupt or truncated input file %s\n", source.c_str());
        return 1;
    }
    if (std::rename(partial_name.c_str(), output_name.c_str()) != 0) {
        std::remove(partial_name.c_str());
        std::printf("\nCouldn't create output file %s\n", output_name.c_str());
        return 1;
    }
    if (corrupt) {
        std::printf("\nCorrupt or truncated input file %s\n", source.c_str());
        std::printf("Incomplete output %s: %i frames (%i bytes) rebuilt before the damage.\n", output_name.c_str(),
                    frames_written, static_cast<int>(frame_bytes_total));
        return 1;
    }
    std::printf("\rWritten: %i bytes.\n", static_cast<int>(frame_bytes_total));
    return 0;
}

}  // namespace brevane
