#include "driver/decompress_file.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/file_names.h"
#include "common/output_file.h"
#include "container/container.h"
#include "container/stream_files.h"
#include "driver/report.h"
#include "stage/run_context.h"
#include "syntax/adts_header.h"
#include "write/frame_writer.h"

namespace brevane {

namespace {

constexpr uint32_t kProgressIntervalMs = 500;

uint32_t tick_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A valid decompression ends with every stream read exactly to its end.
bool streams_consumed(const RunContext& ctx) {
    for (int s = 0; s < kNumStreams; ++s) {
        const RangeCoder& rc = ctx.streams[s].coder;
        if (rc.in != rc.in_end || rc.reads_past_end != 0) return false;
    }
    return true;
}

// Everything one decompression run works with, step by step.
struct DecompressJob {
    RunContext& ctx;
    const std::string& input_name;

    DecompressJob(RunContext& c, const std::string& name) : ctx(c), input_name(name) {}

    bool per_stream_files = false;  // -m without -v: the ten stream files of a stem
    std::string source;             // the container, or the stem of the stream files
    std::string output_name;
    ContainerData data;
    OutputFile out;
    int64_t bytes_written = 0;
    int64_t frames_written = 0;
};

// Step 1: the inputs (the per-stream files of a stem with -m, or a
// container: the stem + ".swp" with -m -v, otherwise the file named by the
// argument) and the output name; an output that is one of the inputs is
// refused before anything is read or written.
Error resolve_names(DecompressJob& job) {
    const RunOptions& o = job.ctx.options;
    job.per_stream_files = o.dump_blocks && !o.read_container;
    job.source = job.per_stream_files ? job.input_name : o.dump_blocks ? job.input_name + ".swp" : job.input_name;
    job.output_name = o.output_name_set ? o.output_name
                      : o.dump_blocks   ? job.input_name + "_rec.aac"
                                        : file_stem(job.input_name) + "_rec.aac";
    bool output_is_input = !job.per_stream_files && same_existing_file(job.output_name, job.source);
    for (int s = 0; job.per_stream_files && s < kNumStreams; ++s)
        output_is_input = output_is_input || same_existing_file(job.output_name, stream_file_name(job.source, s));
    if (output_is_input) return Error(kErrCreateOutput, job.output_name);
    return {};
}

// Step 2: reads the coded streams and primes a decoder on each.
Error read_streams(DecompressJob& job) {
    note(job.ctx.options, "\tDecompress AAC audio file from %s%s\n\n", job.source.c_str(),
         job.per_stream_files ? "_*.csv (ten stream files)" : "");
    const Error e =
        job.per_stream_files ? read_stream_files(job.source, job.data) : read_container(job.source, job.data);
    if (e) return e;
    for (int s = 0; s < kNumStreams; ++s)
        init_decoder(job.ctx.streams[s].coder, job.data.streams[s].data(), job.data.streams[s].size());
    job.ctx.coding.global_gain_count = -job.data.gain_count;
    return {};
}

// Step 3: rebuilds frame after frame into the output until every global
// gain is used; returns why it stopped early (kErrNone when it did not).
ErrorCode frame_loop(DecompressJob& job, Error& write_error) {
    RunContext& ctx = job.ctx;
    auto frame = std::make_unique<uint8_t[]>(kMaxAdtsFrameBytes);
    auto rec = std::make_unique<FrameRecord>();
    bool first_frame = true;
    uint32_t next_progress_ms = tick_ms();
    while (ctx.coding.global_gain_count < 0) {
        const uint32_t now = tick_ms();
        if (static_cast<int32_t>(now - next_progress_ms) >= 0) {
            next_progress_ms = now + kProgressIntervalMs;
            note(job.ctx.options, "\rWritten: %lld bytes.", static_cast<long long>(job.bytes_written));
        }
        rec->adts.aac_frame_length = 0;
        std::memset(rec->spectrum, 0, sizeof rec->spectrum);
        BitWriter bw = make_bit_writer(frame.get(), kMaxAdtsFrameBytes);
        const ErrorCode damage = write_adts_frame(ctx, bw, *rec, first_frame);
        if (damage) return damage;
        first_frame = false;
        const size_t bytes = static_cast<size_t>(bw.bit_pos / 8);
        if (std::fwrite(frame.get(), 1, bytes, job.out.file) != bytes) {
            write_error = Error(kErrWriteOutput, job.output_name);
            return kErrNone;
        }
        job.bytes_written += int64_t(bytes);
        ++job.frames_written;
    }
    if (ctx.coding.global_gain_count != 0 || !streams_consumed(ctx)) return kErrCorruptStreams;
    return kErrNone;
}

}  // namespace

int decompress_file(RunContext& ctx, const std::string& input_name) {
    DecompressJob job(ctx, input_name);
    Error e = resolve_names(job);
    if (!e) e = read_streams(job);
    if (!e && !open_output(job.out, job.output_name)) e = Error(kErrCreateOutput, job.output_name);
    if (e) {
        report(ctx.options, e);
        return 1;
    }

    Error write_error;
    const ErrorCode damage = frame_loop(job, write_error);
    if (write_error) {
        discard_output(job.out);
        note(ctx.options, "\n");
        report(ctx.options, write_error);
        return 1;
    }
    // A damaged input (or one whose compression stopped on a frame error)
    // keeps the frames rebuilt before the damage, reported as incomplete.
    if (damage && job.frames_written == 0) {
        discard_output(job.out);
        note(ctx.options, "\n");
        report(ctx.options, Error(kErrCorruptInput, job.source));
        return 1;
    }
    if (!commit_output(job.out)) {
        note(ctx.options, "\n");
        report(ctx.options, Error(kErrWriteOutput, job.output_name));
        return 1;
    }
    if (damage) {
        note(ctx.options, "\n");
        report(ctx.options, Error(kErrCorruptInput, job.source));
        note(ctx.options, "Incomplete output %s: %lld frames (%lld bytes) rebuilt before the damage.\n", job.output_name.c_str(),
             static_cast<long long>(job.frames_written), static_cast<long long>(job.bytes_written));
        return 1;
    }
    note(ctx.options, "\r");
    if (ctx.options.verbosity >= 0) std::printf("Written: %lld bytes.\n", static_cast<long long>(job.bytes_written));
    return 0;
}

}  // namespace brevane
