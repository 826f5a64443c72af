#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "api/streams.h"
#include "brevane/brevane.hpp"
#include "container/format.h"
#include "engine/compress.h"
#include "stage/run_context.h"

namespace brevane {

namespace {

RunOptions run_options(const CompressOptions& o) {
    RunOptions r;
    r.headerless = o.form.headerless;
    r.static_mode = o.form.static_mode;
    r.tns_in_static = o.form.tns_in_static;
    r.lo_cutoff = o.form.lo_cutoff;
    r.hi_cutoff = o.form.hi_cutoff;
    r.generation = o.form.generation;
    r.level = o.form.level >= kLevelStrong ? kLevelStrong : o.form.level >= kLevelMiddle ? kLevelMiddle : kLevelDefault;
    r.verify = o.verify;
    r.threads = o.threads > 0 ? o.threads : 1;
    r.segment_frames = o.segment_frames > 0 ? o.segment_frames : 0;
    r.callbacks = &o.callbacks;
    return r;
}

void fill_report(const CompressSummary& s, uint64_t bytes_out, CompressReport& r) {
    r = CompressReport{};
    r.input_kind = s.input_kind;
    r.sample_rate = s.sample_rate;
    r.channels = s.channels;
    r.length_seconds = s.length_seconds;
    r.bitrate_kbps = s.bitrate_kbps;
    r.format_version = s.format_version;
    r.self_describing = s.self_describing;
    r.stored = s.stored;
    r.check_failed = s.verify_failed;
    r.layout_form = s.layout;
    r.independent_segments = s.independent;
    r.tracks = s.tracks;
    r.lossy = s.lossy;
    r.sbr_present = s.sbr_present;
    r.frames = uint64_t(s.frames_parsed > 0 ? s.frames_parsed : 0);
    r.patched_frames = s.patched_frames;
    r.side_bytes = s.side_bytes;
    r.bytes_in = s.input_bytes;
    r.bytes_out = bytes_out;
    r.verified = s.verified;
    r.incomplete = s.incomplete;
}

// The container made in the scratch stream, from its start to where it
// was left, into out.
bool copy_scratch(std::FILE* scratch, std::FILE* out) {
    const long end = std::ftell(scratch);
    if (end < 0 || std::fflush(scratch) != 0 || std::fseek(scratch, 0, SEEK_SET) != 0) return false;
    std::vector<uint8_t> chunk(size_t(1) << 16);
    for (uint64_t left = uint64_t(end); left > 0;) {
        const size_t want = size_t(std::min<uint64_t>(left, chunk.size()));
        if (std::fread(chunk.data(), 1, want, scratch) != want || std::fwrite(chunk.data(), 1, want, out) != want)
            return false;
        left -= want;
    }
    return true;
}

Error run(const Source& source, const std::vector<Sink>& sinks, const CompressOptions& options, bool streams,
          CompressReport* report) {
    auto ctx = std::make_unique<RunContext>(kModelsLater);
    ctx->options = run_options(options);
    ctx->options.dump_blocks = streams;
    api::OwnedStream in = api::open_source(source);
    if (!in.get()) return Error(kErrReadInput, options.name);
    std::vector<api::SinkStream> outs;
    CompressIo io;
    io.input = in.get();
    for (const Sink& s : sinks) {
        outs.push_back(api::open_sink(s));
        if (!outs.back().stream.get()) return Error(kErrCreateOutput);
        io.outputs.push_back(outs.back().stream.get());
    }
    io.seekable_output = !streams && outs.size() == 1 && outs[0].seekable;
    // A sink that cannot seek gets the container made in the scratch
    // stream, then copied.
    const bool through_scratch = !streams && !io.seekable_output && options.scratch;
    if (through_scratch) {
        io.outputs[0] = options.scratch;
        io.seekable_output = true;
    }
    CompressSummary sum;
    Error e = compress_stream(*ctx, options.name, io, sum);
    if (through_scratch && (!e || sum.incomplete) && !copy_scratch(options.scratch, outs[0].stream.get()))
        e = Error(kErrWriteOutput);
    bool closed = true;
    for (api::SinkStream& o : outs) {
        if (o.stream.get() && std::fflush(o.stream.get()) != 0) closed = false;
        closed = o.stream.close() && closed;
    }
    if (!e && !closed) e = Error(kErrWriteOutput);
    uint64_t bytes_out = 0;
    for (const api::SinkStream& o : outs) bytes_out += *o.written;
    if (bytes_out == 0) bytes_out = sum.self_describing ? sum.container_bytes : sum.output_bytes;
    if (report) fill_report(sum, bytes_out, *report);
    return e;
}

}  // namespace

Error compress(const Source& source, const Sink& sink, const CompressOptions& options, CompressReport* report) {
    return run(source, {sink}, options, false, report);
}

Error compress_to_streams(const Source& source, const std::vector<Sink>& sinks, const CompressOptions& options,
                          CompressReport* report) {
    if (sinks.size() != size_t(kStreamCount)) return Error(kErrCreateOutput);
    return run(source, sinks, options, true, report);
}

const char* stream_name(int stream) { return stream >= 0 && stream < kNumStreams ? kStreamNames[stream] : ""; }

}  // namespace brevane
