#include "tool/decompress_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "tool/file_names.h"
#include "tool/output_file.h"
#include "tool/report.h"
#include "tool/standard_input.h"

namespace brevane {

namespace {

// Everything one decompression run works with, step by step.
struct DecompressJob {
    const ToolOptions& o;
    const std::string& input_name;

    DecompressJob(const ToolOptions& opts, const std::string& name, bool test)
        : o(opts), input_name(name), test_only(test) {}

    bool test_only;           // --test: rebuild and check, write nothing
    bool from_stdin = false;  // the container comes on standard input
    bool to_stdout = false;   // the rebuilt file goes to standard output
    bool per_stream_files = false;  // -m without -v: the ten stream files of a stem
    std::string source;             // the container, or the stem of the stream files
    std::string output_name;
    std::string failed_file;  // the file a step's error concerns
    std::FILE* container = nullptr;      // the container
    std::vector<std::FILE*> stream_files;  // or the ten stream files

    ~DecompressJob() {
        if (container) std::fclose(container);
        for (std::FILE* f : stream_files)
            if (f) std::fclose(f);
    }
    OutputFile out;
    DecompressReport report;
};

// Step 1: the inputs (the per-stream files of a stem with -m, or a
// container: the stem + ".swp" with -m -v, otherwise the file named by the
// argument) and the output name; an output that is one of the inputs is
// refused before anything is read or written.
Error resolve_names(DecompressJob& job) {
    const ToolOptions& o = job.o;
    job.per_stream_files = o.dump_blocks && !o.read_container;
    job.from_stdin = job.input_name == kStdinName && !o.dump_blocks;
    job.to_stdout = o.to_stdout && !job.test_only;
    job.source = job.per_stream_files ? job.input_name : o.dump_blocks ? job.input_name + ".swp" : job.input_name;
    job.output_name = job.to_stdout ? std::string(kStdoutLabel) : rebuilt_output_name(o, job.input_name);
    if (job.from_stdin) job.source = kStdinLabel;
    if (job.test_only || job.to_stdout) return {};
    bool output_is_input = !job.per_stream_files && same_existing_file(job.output_name, job.source);
    for (int s = 0; job.per_stream_files && s < kStreamCount; ++s)
        output_is_input = output_is_input || same_existing_file(job.output_name, stream_file(job.source, s));
    job.failed_file = job.output_name;
    if (output_is_input) return Error(kErrCreateOutput, job.output_name + ": it is the input");
    return {};
}

// Step 2: opens the container, or the ten stream files.
Error open_input(DecompressJob& job) {
    note(job.o, "\tDecompress AAC audio file from %s%s\n\n", job.source.c_str(),
         job.per_stream_files ? "_*.csv (ten stream files)" : "");
    if (job.per_stream_files) {
        for (int s = 0; s < kStreamCount; ++s) {
            const std::string name = stream_file(job.source, s);
            job.stream_files.push_back(std::fopen(name.c_str(), "rb"));
            job.failed_file = name;
            if (!job.stream_files.back()) return Error(kErrOpenInput, name + ": " + std::strerror(errno));
        }
        return {};
    }
    Error spool_error(kErrReadInput, job.source);
    job.container = job.from_stdin ? spool_stdin(&spool_error) : std::fopen(job.source.c_str(), "rb");
    job.failed_file = job.source;
    if (!job.container)
        return job.from_stdin ? spool_error : Error(kErrOpenInput, job.source + ": " + std::strerror(errno));
    return {};
}

// Step 3: rebuilds into the output (or nothing), with a progress line.
Error rebuild(DecompressJob& job) {
    ProgressLine line(job.o, job.source);
    DecompressOptions options;
    options.threads = job.o.threads;
    options.name = job.source;
    options.form = job.o.form;
    options.callbacks = tool_callbacks(job.o, &line);
    if (job.per_stream_files) {
        std::vector<Source> sources;
        for (std::FILE* f : job.stream_files) sources.push_back(Source::file(f));
        return decompress_streams(sources, Sink::file(job.out.file), options, &job.report);
    }
    if (job.test_only) return test_container(Source::file(job.container), options, &job.report);
    return decompress(Source::file(job.container), Sink::file(job.out.file), options, &job.report);
}

// One run: rebuild into the output, or (test_only) into nothing.
int run_decompression(const ToolOptions& options, const std::string& input_name, bool test_only,
                      DecompressSummary* summary) {
    ToolOptions o = options;
    if (o.subject.empty()) o.subject = input_name == kStdinName ? std::string(kStdinLabel) : input_name;
    DecompressJob job(o, input_name, test_only);
    Error e = resolve_names(job);
    if (!e) e = open_input(job);
    if (!e && job.to_stdout) {
        job.out.file = stdout;
        job.out.in_place = true;
    } else if (!e && !test_only) {
        OutputPolicy policy;
        policy.force = o.force;
        policy.named = o.output_name_set;
        policy.cleanup = o.cleanup;
        if (!job.from_stdin && !job.per_stream_files) policy.attributes_of = job.source;
        job.failed_file = job.output_name;
        if (!open_output(job.out, job.output_name, policy)) e = output_error(job.out, job.output_name);
    }
    if (e) {
        report(o, job.failed_file, e);
        return 1;
    }

    Error damage = rebuild(job);
    int write_errno = errno;  // the failed write's reason
    // A file without the magic whose bytes are no headerless container
    // either is no container at all.
    if (damage.code == kErrCorruptInput && !job.per_stream_files && job.container && !job.report.self_describing &&
        job.report.frames == 0)
        damage = Error(kErrNotContainer, job.source);
    bool write_failed = damage.code == kErrWriteOutput;
    if (job.to_stdout && !damage && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        write_failed = true;
        write_errno = errno;
    }
    if (summary) {
        summary->input_bytes = job.report.bytes_in;
        summary->output_bytes = job.report.bytes_out;
        summary->output = job.to_stdout || test_only ? std::string() : job.output_name;
        summary->verified = !damage && job.report.verified;
        summary->headerless = !job.report.self_describing;
    }
    if (write_failed) {
        if (!job.to_stdout) discard_output(job.out);
        const std::string why = write_errno ? std::string(": ") + std::strerror(write_errno) : std::string();
        report(o, job.output_name, Error(kErrWriteOutput, job.output_name + why));
        return 1;
    }
    if (test_only) {
        if (damage) {
            report(o, job.source, damage);
            return 1;
        }
        note(o, "%s: OK, %lld bytes rebuilt%s.\n", job.source.c_str(), static_cast<long long>(job.report.bytes_out),
             job.report.verified ? " and checked against the original's checksum" : " (headerless form: no checksum)");
        return 0;
    }
    if (job.to_stdout) {
        if (damage) {
            report(o, job.source, damage);
            return 1;
        }
        return 0;
    }
    // Damage: nothing is kept under the final name, unless --salvage asks
    // for what was rebuilt before it: of a sealed container only the bytes
    // proven to be the original's.
    const bool sealed = job.report.sealed;
    bool keep = !damage || (o.salvage && (sealed ? job.report.proven_bytes > 0 : job.report.frames > 0));
    if (keep && damage && sealed &&
        (std::fflush(job.out.file) != 0 || ::ftruncate(::fileno(job.out.file), off_t(job.report.proven_bytes)) != 0))
        keep = false;
    if (!keep) {
        discard_output(job.out);
        report(o, job.source, damage);
        return 1;
    }
    if (!commit_output(job.out)) {
        report(o, job.output_name, output_error(job.out, job.output_name, kErrWriteOutput));
        return 1;
    }
    if (summary) summary->durable = job.out.durable;
    if (damage) {
        report(o, job.source, damage);
        if (sealed)
            warn(o, "Incomplete output %s: the original's first %lld bytes, each segment checked, rebuilt before the "
                 "damage.\n", job.output_name.c_str(), static_cast<long long>(job.report.proven_bytes));
        else
            warn(o, "Incomplete output %s: %lld frames (%lld bytes) rebuilt before the damage, unchecked (the "
                 "container has no segment checks).\n", job.output_name.c_str(),
                 static_cast<long long>(job.report.frames), static_cast<long long>(job.report.bytes_out));
        return 1;
    }
    note(o, "Written: %lld bytes.\n", static_cast<long long>(job.report.bytes_out));
    return 0;
}

}  // namespace

std::string rebuilt_output_name(const ToolOptions& o, const std::string& input_name) {
    if (o.output_name_set) return o.output_name;
    if (o.dump_blocks) return input_name + "_rec.aac";
    ContainerInfo header;
    if (std::FILE* f = input_name == kStdinName ? nullptr : std::fopen(input_name.c_str(), "rb")) {
        if (inspect_header(Source::file(f), header)) header = ContainerInfo{};
        std::fclose(f);
    }
    return rebuilt_name_for(input_name, header.original_name);
}

int decompress_file(const ToolOptions& o, const std::string& input_name, DecompressSummary* summary) {
    return run_decompression(o, input_name, false, summary);
}

int test_file(const ToolOptions& o, const std::string& input_name, DecompressSummary* summary) {
    return run_decompression(o, input_name, true, summary);
}

}  // namespace brevane
