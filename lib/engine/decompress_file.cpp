#include "engine/decompress_file.h"

#include <chrono>
#include <cstdio>

#include "common/file_names.h"
#include "common/output_file.h"
#include "container/container.h"
#include "container/stream_files.h"
#include "engine/rebuild.h"
#include "engine/report.h"
#include "engine/standard_input.h"
#include "stage/run_context.h"

namespace brevane {

namespace {


// Everything one decompression run works with, step by step.
struct DecompressJob {
    RunContext& ctx;
    const std::string& input_name;

    DecompressJob(RunContext& c, const std::string& name, bool test) : ctx(c), input_name(name), test_only(test) {}

    bool test_only;           // --test: rebuild and check, write nothing
    bool from_stdin = false;  // the container comes on standard input
    bool to_stdout = false;   // the rebuilt file goes to standard output
    int64_t container_size = 0;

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
    job.from_stdin = job.input_name == kStdinName && !o.dump_blocks;
    job.to_stdout = o.to_stdout && !job.test_only;
    job.source = job.per_stream_files ? job.input_name : o.dump_blocks ? job.input_name + ".swp" : job.input_name;
    job.output_name = job.to_stdout ? std::string("(stdout)") : rebuilt_output_name(o, job.input_name);
    if (job.from_stdin) job.source = kStdinLabel;
    if (job.test_only || job.to_stdout) return {};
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
    job.container = job.from_stdin ? spool_stdin() : std::fopen(job.source.c_str(), "rb");
    if (!job.container) return Error(job.from_stdin ? kErrReadInput : kErrOpenInput, job.source);
    if (std::fseek(job.container, 0, SEEK_END) == 0) job.container_size = std::ftell(job.container);
    std::rewind(job.container);
    return {};
}

// Step 3: rebuilds into the output, with a progress line.
Error rebuild(DecompressJob& job) {
    Progress progress(job.ctx.options, job.source, job.container_size);
    std::FILE* out = job.out.file;
    const ByteSink sink = [&](const uint8_t* data, size_t n) {
        if (out && std::fwrite(data, 1, n, out) != n) return false;
        if (job.container && progress.enabled()) progress.update(std::ftell(job.container));
        return true;
    };
    if (job.per_stream_files) return rebuild_streams(job.ctx, job.streams, job.source, sink, job.result);
    return rebuild_container_file(job.ctx, job.container, job.source, sink, job.result);
}

// One run: rebuild into the output, or (test_only) into nothing.
int run_decompression(RunContext& ctx, const std::string& input_name, bool test_only, DecompressSummary* summary) {
    const RunOptions& o = ctx.options;
    DecompressJob job(ctx, input_name, test_only);
    Error e = resolve_names(job);
    if (!e) e = read_input(job);
    if (!e && job.to_stdout) {
        job.out.file = stdout;
        job.out.in_place = true;
    } else if (!e && !test_only) {
        OutputPolicy policy;
        policy.replace_existing = o.force;
        policy.cleanup = o.cleanup;
        if (!open_output(job.out, job.output_name, policy))
            e = Error(job.out.exists ? kErrOutputExists : kErrCreateOutput, job.output_name);
        else if (!job.from_stdin && !job.per_stream_files)
            keep_attributes_of(job.out, job.source);
    }
    if (e) {
        report(o, e);
        return 1;
    }

    const Error damage = rebuild(job);
    if (summary) {
        summary->input_bytes = uint64_t(job.container_size);
        summary->output_bytes = uint64_t(job.result.bytes);
        summary->output = job.to_stdout || test_only ? std::string() : job.output_name;
        summary->verified = !damage && job.result.exact;
        summary->headerless = !job.result.self_describing;
    }
    if (job.to_stdout && !damage && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        job.result.write_error = Error(kErrWriteOutput, job.output_name);
    if (job.result.write_error) {
        if (!job.to_stdout) discard_output(job.out);
        report(o, Error(kErrWriteOutput, job.output_name));
        return 1;
    }
    if (test_only) {
        if (damage) {
            report(o, damage);
            return 1;
        }
        note(o, "%s: OK, %lld bytes rebuilt%s.\n", job.source.c_str(), static_cast<long long>(job.result.bytes),
             job.result.exact ? " and checked against the original's checksum" : " (headerless form: no checksum)");
        return 0;
    }
    if (job.to_stdout) {
        if (damage) {
            report(o, damage);
            return 1;
        }
        return 0;
    }
    // Damage: nothing is kept under the final name, unless --salvage asks
    // for the frames rebuilt before it.
    const bool keep = !damage || (o.salvage && job.result.frames > 0);
    if (!keep) {
        discard_output(job.out);
        report(o, damage);
        return 1;
    }
    if (!commit_output(job.out)) {
        report(o, Error(kErrWriteOutput, job.output_name));
        return 1;
    }
    if (damage) {
        report(o, damage);
        warn(o, "Incomplete output %s: %lld frames (%lld bytes) rebuilt before the damage.\n", job.output_name.c_str(),
             static_cast<long long>(job.result.frames), static_cast<long long>(job.result.bytes));
        return 1;
    }
    note(o, "Written: %lld bytes.\n", static_cast<long long>(job.result.bytes));
    return 0;
}

}  // namespace

std::string rebuilt_output_name(const RunOptions& o, const std::string& input_name) {
    if (o.output_name_set) return o.output_name;
    return o.dump_blocks ? input_name + "_rec.aac" : file_stem(input_name) + "_rec.aac";
}

int decompress_file(RunContext& ctx, const std::string& input_name, DecompressSummary* summary) {
    return run_decompression(ctx, input_name, false, summary);
}

int test_container(RunContext& ctx, const std::string& input_name, DecompressSummary* summary) {
    return run_decompression(ctx, input_name, true, summary);
}

}  // namespace brevane
