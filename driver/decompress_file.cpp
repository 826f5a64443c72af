#include "driver/decompress_file.h"

#include <chrono>
#include <cstdio>

#include "common/file_names.h"
#include "common/output_file.h"
#include "container/container.h"
#include "container/stream_files.h"
#include "driver/rebuild.h"
#include "driver/report.h"
#include "stage/run_context.h"

namespace brevane {

namespace {


// Everything one decompression run works with, step by step.
struct DecompressJob {
    RunContext& ctx;
    const std::string& input_name;

    DecompressJob(RunContext& c, const std::string& name) : ctx(c), input_name(name) {}

    bool per_stream_files = false;  // -m without -v: the ten stream files of a stem
    std::string source;             // the container, or the stem of the stream files
    std::string output_name;
    std::FILE* container = nullptr;  // the container
    ContainerData streams;           // or the ten stream files

    ~DecompressJob() {
        if (container) std::fclose(container);
    }
    OutputFile out;
    RebuildResult result;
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

// Step 2: opens the container (read section by section later), or reads
// the ten stream files.
Error read_input(DecompressJob& job) {
    note(job.ctx.options, "\tDecompress AAC audio file from %s%s\n\n", job.source.c_str(),
         job.per_stream_files ? "_*.csv (ten stream files)" : "");
    if (job.per_stream_files) return read_stream_files(job.source, job.streams);
    job.container = std::fopen(job.source.c_str(), "rb");
    if (!job.container) return Error(kErrOpenInput, job.source);
    return {};
}

// Step 3: rebuilds into the output, with a progress line.
Error rebuild(DecompressJob& job) {
    uint32_t next_progress_ms = tick_ms();
    int64_t written = 0;
    const ByteSink sink = [&](const uint8_t* data, size_t n) {
        if (std::fwrite(data, 1, n, job.out.file) != n) return false;
        written += int64_t(n);
        const uint32_t now = tick_ms();
        if (static_cast<int32_t>(now - next_progress_ms) >= 0) {
            next_progress_ms = now + kProgressIntervalMs;
            note(job.ctx.options, "\rWritten: %lld bytes.", static_cast<long long>(written));
        }
        return true;
    };
    if (job.per_stream_files) return rebuild_streams(job.ctx, job.streams, job.source, sink, job.result);
    return rebuild_container_file(job.ctx, job.container, job.source, sink, job.result);
}

}  // namespace

int decompress_file(RunContext& ctx, const std::string& input_name) {
    const RunOptions& o = ctx.options;
    DecompressJob job(ctx, input_name);
    Error e = resolve_names(job);
    if (!e) e = read_input(job);
    if (!e && !open_output(job.out, job.output_name)) e = Error(kErrCreateOutput, job.output_name);
    if (e) {
        report(o, e);
        return 1;
    }

    const Error damage = rebuild(job);
    if (job.result.write_error) {
        discard_output(job.out);
        note(o, "\n");
        report(o, Error(kErrWriteOutput, job.output_name));
        return 1;
    }
    // Damage: nothing is kept under the final name, unless --salvage asks
    // for the frames rebuilt before it.
    const bool keep = !damage || (o.salvage && job.result.frames > 0);
    if (!keep) {
        discard_output(job.out);
        note(o, "\n");
        report(o, damage);
        return 1;
    }
    if (!commit_output(job.out)) {
        note(o, "\n");
        report(o, Error(kErrWriteOutput, job.output_name));
        return 1;
    }
    if (damage) {
        note(o, "\n");
        report(o, damage);
        note(o, "Incomplete output %s: %lld frames (%lld bytes) rebuilt before the damage.\n", job.output_name.c_str(),
             static_cast<long long>(job.result.frames), static_cast<long long>(job.result.bytes));
        return 1;
    }
    note(o, "\r");
    if (o.verbosity >= 0) std::printf("Written: %lld bytes.\n", static_cast<long long>(job.result.bytes));
    return 0;
}

}  // namespace brevane
