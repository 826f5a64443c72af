#include "engine/side_by_side.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "container/format.h"
#include "engine/compress_job.h"
#include "engine/messages.h"
#include "engine/ordered_pipeline.h"
#include "engine/segment_coder.h"
#include "stage/model_priors.h"

namespace brevane {

namespace {

// Writes one segment coded on its own: its patches and repeats, then its
// coded streams, and counts its frames.
void write_coded_segment(CompressJob& job, const CodedSegment& seg, int64_t frames) {
    for (const auto& [tag, payload] :
         {std::pair{kSectionFramePatches, &seg.patches}, std::pair{kSectionIdRepeats, &seg.repeats}}) {
        if (payload->empty()) continue;
        job.writer->section(tag, payload->data(), payload->size());
        job.sum.side_bytes += payload->size() + kSectionOverhead;
    }
    job.writer->section(kSectionCodedStreams, seg.streams.data(), seg.streams.size());
    job.sum.patched_frames += seg.patched_frames;
    job.sum.sbr_present = job.sum.sbr_present || seg.sbr_present;
    job.segments_in_step = job.segments_in_step && seg.in_step;
    job.sum.frames_parsed += int(frames);
    job.segment_start = job.sum.frames_parsed;
}

// Codes `count` segments side by side, ctx.options.threads at a time (one
// at a time on this thread for 1): input(j) gives segment j's input, on this
// thread, when it is started; write(j, seg) writes it, strictly in order.
// At most that many are in flight. Stops at the first segment not taken;
// returns how many were written.
size_t code_side_by_side(CompressJob& job, const SegmentStart& start, size_t count,
                         const std::function<SegmentInput(size_t)>& input,
                         const std::function<void(size_t, const CodedSegment&)>& write) {
    const size_t threads = size_t(std::max(1, job.ctx.options.threads));
    OrderedPipeline<CodedSegment> in_flight(threads > 1);
    size_t taken = 0;
    bool stopped = false;
    // Writes the oldest segment's sections; false when it was not taken.
    const auto write_oldest = [&] {
        const CodedSegment seg = in_flight.take();
        if (!seg.taken) return false;
        write(taken++, seg);
        return true;
    };
    for (size_t j = 0; j < count && !stopped; ++j) {
        while (in_flight.size() >= threads && !stopped) stopped = !write_oldest();
        if (stopped) break;
        SegmentInput in = input(j);
        if (in.frames == 0) break;  // its bytes could not be read
        in_flight.start(code_segment, std::cref(start), std::move(in));
    }
    while (!in_flight.empty() && !stopped) stopped = !write_oldest();
    in_flight.clear();  // (waits for segments no longer wanted)
    return taken;
}

// Behind the segments coded side by side, the run goes on in turn from the
// state a segment starts with.
void continue_behind_segments(CompressJob& job, const SegmentStart& start, const DecoderState& later_state) {
    RunContext& ctx = job.ctx;
    ctx.flags.fill_captured = true;
    ctx.flags.fill_flushed = true;
    ctx.flags.id_string = start.id_string;
    *job.segment_state = later_state;
    *job.state = later_state;
    code_segment_identification(ctx);
    job.check->continue_at(uint64_t(job.sum.frames_parsed));
    job.check->start_segment();
}

// What every segment starts from: the run's options and the first frame's
// identification element (its list in start, its bits in later_state, the
// parse state every later segment starts with), from a parse of that frame
// alone by parse(scratch run, parse state). False when it does not parse:
// the run's own loop then meets it.
bool identify_first_frame(CompressJob& job, SegmentStart& start, DecoderState& later_state,
                          const std::function<bool(RunContext&, DecoderState&)>& parse) {
    start.options = job.ctx.options;
    start.prior_override = job.ctx.prior_override;
    later_state = *job.segment_state;
    start.state = &later_state;
    DecoderState first_state = *job.segment_state;
    auto scratch = std::make_unique<RunContext>();
    scratch->options = job.ctx.options;
    for (int s = 0; s < kNumStreams; ++s) init_encoder(scratch->streams[s].coder);
    scratch->flags.fill_captured = scratch->options.layout;
    if (!parse(*scratch, first_state)) return false;
    const ElementStream& faac = scratch->streams[FAACStr];
    start.id_string.assign(faac.values, faac.values + faac.count);
    later_state.id_fill_bits = first_state.id_fill_bits;
    later_state.id_fill_nbits = first_state.id_fill_nbits;
    return true;
}

}  // namespace

// Lossless ADTS input of independent segments: the segments the pre-scan of
// the frame headers found are coded side by side, ctx.options.threads at a
// time (one at a time on this thread for 1), and written strictly in order;
// at most that many are in flight. The last one is among them when the walk
// ended where the audio does. A segment whose parse does not go as the
// pre-scan said (junk, a resync, a frame that fails) stops this: the frame
// loop takes over at its start, as it does behind the segments otherwise.
// Each segment is coded exactly as the frame loop codes it, so the output is
// the same whatever the thread count. True when every frame was coded.
bool code_segments_side_by_side(CompressJob& job) {
    RunContext& ctx = job.ctx;
    const StreamInfo& walk = job.info;
    const std::vector<int64_t>& starts = walk.segment_starts;
    if (!job.independent || !job.check || job.mp4 || job.kind != InputKind::adts || starts.empty() ||
        ctx.stream_log)
        return false;
    // Where each segment ends, and its frames.
    std::vector<int64_t> ends = starts;
    if (walk.clean_end) ends.push_back(walk.walk_end);
    const int64_t frames = ctx.options.segment_frames;
    const auto frames_of = [&](size_t j) {
        return j < starts.size() ? frames : walk.walk_frames - int64_t(starts.size()) * frames;
    };
    SegmentStart start;
    DecoderState later_state;
    const bool identified = identify_first_frame(job, start, later_state, [&](RunContext& scratch, DecoderState& st) {
        const std::vector<uint8_t> bytes =
            read_range(job.in, job.audio_start, std::min<int64_t>(job.file_size, job.audio_start + kFrameWindowBytes));
        FrameInfo frame;
        return !bytes.empty() && decode_frame(scratch, st, frame, bytes.data(), uint32_t(bytes.size()));
    });

    Progress progress(ctx.options, Stage::compressing, job.file_size);
    const size_t taken = !identified ? 0
        : code_side_by_side(job, start, ends.size(),
              [&](size_t j) {
                  SegmentInput in;
                  in.index = int64_t(j);
                  in.first_frame = int64_t(j) * frames;
                  in.frames = frames_of(j);
                  in.last = j == starts.size();
                  const int64_t from = j == 0 ? job.audio_start : ends[j - 1];
                  const int64_t to = std::min<int64_t>(ends[j] + kFrameWindowBytes, job.file_size);
                  in.bytes = read_range(job.in, from, to);
                  in.length = ends[j] - from;
                  in.reaches_end = to == job.file_size;
                  return in;
              },
              [&](size_t j, const CodedSegment& seg) {
                  write_coded_segment(job, seg, frames_of(j));
                  progress.update(ends[j]);
              });

    if (taken == ends.size() && walk.clean_end) {
        // Every frame is coded: what follows is carried as it is.
        job.trailing_start = walk.walk_end;
        return true;
    }
    // The frame loop goes on behind the segments written, from the state a
    // segment starts with.
    const int64_t resume = taken == 0 ? job.audio_start : ends[taken - 1];
    if (taken > 0) continue_behind_segments(job, start, later_state);
    std::fseek(job.in, static_cast<long>(resume), SEEK_SET);
    fill_buffer(job.buf, resume);
    return false;
}

// MP4 input of one coded track in independent segments, with -T N: the
// segments the sample loop cuts (Mp4Input::segment_ends) are coded side by
// side like an ADTS file's, each written behind its gaps and skeleton. The same container comes out as from the sample loop. Returns
// the samples coded; the sample loop goes on behind them.
size_t code_mp4_side_by_side(CompressJob& job) {
    RunContext& ctx = job.ctx;
    Mp4Input& m = *job.mp4;
    if (!job.independent || !job.check || job.tracks.size() != 1 || ctx.stream_log || m.samples() == 0) return 0;
    const std::vector<size_t> ends = m.segment_ends(ctx.options.segment_frames);
    const auto first_of = [&](size_t j) { return j == 0 ? size_t(0) : ends[j - 1]; };

    SegmentStart start;
    DecoderState later_state;
    const bool identified = identify_first_frame(job, start, later_state, [&](RunContext& scratch, DecoderState& st) {
        size_t n = 0;
        const uint8_t* bytes = m.sample(0, n);
        if (!bytes) return false;
        FrameInfo info;
        return decode_sample(scratch, st, info, bytes, n);
    });
    if (!identified) return 0;

    Progress progress(ctx.options, Stage::compressing, job.file_size);
    const BlockConfig& block = m.config(0);
    const size_t taken = code_side_by_side(
        job, start, ends.size(),
        [&](size_t j) {
            SegmentInput in;
            in.index = int64_t(j);
            in.first_frame = int64_t(first_of(j));
            in.block = &block;
            for (size_t i = first_of(j); i < ends[j]; ++i) {
                size_t n = 0;
                const uint8_t* bytes = m.sample(i, n);
                if (!bytes) return SegmentInput{};
                in.bytes.insert(in.bytes.end(), bytes, bytes + n);
                in.sample_sizes.push_back(uint32_t(n));
            }
            in.frames = int64_t(ends[j] - first_of(j));
            in.length = int64_t(in.bytes.size());
            return in;
        },
        [&](size_t j, const CodedSegment& seg) {
            m.segment_side(first_of(j), ends[j], side_writer(job));
            write_coded_segment(job, seg, int64_t(ends[j] - first_of(j)));
            job.tracks[0].frames = job.sum.frames_parsed;
            m.done_through(ends[j] - 1);
            progress.update(int64_t(m.sample_offset(ends[j] - 1)));
        });
    if (taken > 0 && taken < ends.size()) continue_behind_segments(job, start, later_state);
    return taken == 0 ? 0 : ends[taken - 1];
}

}  // namespace brevane
