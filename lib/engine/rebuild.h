#pragma once
// Rebuilding the original file from a container: the decompression run's
// core, and compression's check of what it writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/run_options.h"
#include "container/checksum.h"
#include "container/format.h"
#include "container/frame_patches.h"
#include "engine/ordered_pipeline.h"
#include "write/block_writer.h"

namespace brevane {

struct RunContext;
struct ContainerData;
struct FrameRecord;
struct RebuiltSegment;
class OutputCarrier;
struct SideStep;
struct TrackRebuild;

// Where the rebuilt bytes go, in order. Returns false when they could not
// be taken (a write error).
using ByteSink = std::function<bool(const uint8_t*, size_t)>;

struct RebuildResult {
    int64_t bytes = 0;   // bytes handed to the sink
    int64_t frames = 0;  // frames rebuilt from the coded streams
    bool self_describing = false;  // the container has a header (else: headerless form)
    bool stored = false;           // the container holds its input whole
    bool exact = false;            // the container promises the very original (checked)
    ContainerHeader header;        // the self-describing form's header
    Error write_error;             // the sink refused bytes
    uint64_t checksum = 0;         // of the bytes handed to the sink, once finished
    // A sealed container: the bytes handed on that are proven to be the
    // original's (every section in its place, every segment's frames
    // matched their checksum); the rest may not be.
    int64_t proven_bytes = 0;
};

// Rebuilds a self-describing container section by section, in the order the
// sections come, holding one segment at a time: the header first, then
// each checked section, then finish() after the end section, which compares
// the rebuilt bytes with the original's size and checksum. The header's
// options replace ctx.options' -s, -t, -l and -h. Independent segments are
// rebuilt ctx.options.threads at a time (when more than one), each on its
// own run context, and handed on strictly in order: at most that many
// segments are in flight besides the one being read. For MP4 input the
// side data read meanwhile (the next segments' gaps and skeleton) waits,
// in order, until the samples in front of it are placed.
class SectionRebuild {
public:
    SectionRebuild(RunContext& ctx, const std::string& name, const ByteSink& sink, RebuildResult& result);
    ~SectionRebuild();
    SectionRebuild(const SectionRebuild&) = delete;
    SectionRebuild& operator=(const SectionRebuild&) = delete;

    Error header(const ContainerHeader& h);
    Error section(uint8_t tag, const uint8_t* payload, size_t n);
    Error finish();
    // The container could not be read on: hands on the segments in flight
    // (they come before what could not be read); their damage, if any.
    Error settle() {
        const Error e = settle_all();
        return overflow_ ? overflow_error() : e;
    }

private:
    Error take_section(uint8_t tag, const uint8_t* payload, size_t n);
    // The rebuilt bytes passed the header's bound: what stops the run.
    Error overflow_error() const;
    bool put(const uint8_t* data, size_t n);
    Error segment(const uint8_t* payload, size_t n);
    // Several tracks: a track's configuration, a track's share of the open
    // segment, and the segment's samples once every share is in.
    bool add_track(const uint8_t* payload, size_t n);
    Error track_segment(const uint8_t* payload, size_t n);
    Error rebuild_tracks();
    // Parallel rebuilding: starts the segment on a thread of its own, after
    // handing on the oldest ones until fewer than the thread count are left.
    Error start_segment(const uint8_t* payload, size_t n);
    // Hands on the rebuilt segments, oldest first, until at most `keep` are
    // in flight; the damage of the first damaged one, if any. An MP4
    // segment's samples are placed after the side data that came before it.
    Error hand_on(size_t keep);
    // The carrier's side data (an MP4 segment's gaps, skeleton bytes): taken
    // at once when no segment is in flight, else kept until its turn.
    Error side_step(SideStep step);
    // Every segment handed on and every side step taken.
    Error settle_all();

    RunContext& ctx_;
    const std::string& name_;
    const ByteSink& sink_;
    RebuildResult& result_;
    ContainerHeader header_;
    Checksum64 sum_;
    std::unique_ptr<FrameRecord> rec_;
    std::unique_ptr<uint8_t[]> frame_;
    std::vector<FramePatch> patches_;   // of the next segment
    std::vector<uint64_t> id_repeats_;  // of the next segment
    int stage_ = 0;                     // 0 leading, 1 segments, 2 trailing, 3 stored, 4 after the rebuilt check
    // A sealed container: a coded-streams section is followed by its
    // frames' checksum (exact) and a lossy one ends with its rebuilt file's.
    bool sealed_ = false;
    bool check_due_ = false;            // the next section must be a segment check
    bool rebuilt_checked_ = false;
    Checksum64 segment_sum_;            // the frames of the segment rebuilt in turn
    uint64_t coded_sections_ = 0;       // coded segments (track shares) read
    // Segments in flight: each one's place and the value its check gave, in order.
    struct ExpectedCheck {
        uint64_t ordinal = 0;
        uint64_t bytes = 0;
        uint64_t value = 0;
    };
    std::deque<ExpectedCheck> expected_sums_;
    // Several tracks: the track whose share came last.
    TrackRebuild* last_share_ = nullptr;
    Error segment_check(const uint8_t* payload, size_t n);
    Error rebuilt_check(const uint8_t* payload, size_t n);
    bool independent_ = false;          // every segment starts from fresh models
    int64_t segments_ = 0;              // coded segments seen
    size_t threads_ = 1;                // segments rebuilt at once (independent segments)
    OrderedPipeline<std::unique_ptr<RebuiltSegment>> in_flight_{true};
    // MP4: per segment in flight, the side data read before it; and the
    // side data read since the newest one started (with its size).
    std::deque<std::vector<SideStep>> side_before_;
    std::vector<SideStep> side_waiting_;
    size_t side_waiting_bytes_ = 0;
    size_t limit_ = 0;                  // most bytes a side section may give
    size_t chunk_limit_ = 0;            // most bytes a leading, trailing or skeleton section may give
    // Most bytes the whole rebuild may give (the header's size, for an
    // exact container); passing it stops the rebuild before the bytes go.
    uint64_t bound_ = UINT64_MAX;
    bool overflow_ = false;
    // MP4 input: the coded track's configuration.
    bool mp4_ = false;
    bool have_config_ = false;
    // A transport stream or LOAS input, and its layout section's tag.
    bool ts_ = false;
    uint8_t layout_tag_ = 0;
    BlockConfig config_;
    std::function<bool(const uint8_t*, size_t)> put_fn_;
    // The input's carrier: takes the rebuilt frames and its side data, in
    // file order, and hands the file's bytes to put_fn_.
    std::unique_ptr<OutputCarrier> out_;
    // MP4 input of several coded tracks, or a transport stream's PIDs as
    // tracks (header flag): each track's run, and the track of each sample
    // (frame) of the open segment.
    bool several_ = false;
    // A transport stream whose PIDs are tracks (of ADTS frames).
    bool ts_tracks_ = false;
    // LOAS or transport stream input whose skeleton comes with the segments
    // (header flag).
    bool woven_ = false;
    std::vector<std::unique_ptr<TrackRebuild>> tracks_;
    std::vector<uint8_t> sample_tracks_;
};

// The run options a container's header gives: -s, -t, -l, -h, the layout
// form and the model generation.
void take_header_options(const ContainerHeader& h, RunOptions& o);

// Rebuilds one independent segment on its own (flag bit 3): its coded
// segment's payload and the patches and repeats read in front of it; the
// first segment writes the identification element. The frames (ADTS, or
// with block an MP4 track's raw data blocks of that configuration, one
// call each) go to sink as they are made, never more than max_bytes;
// exact: the lengths are kept as coded.
Error rebuild_segment_alone(const RunOptions& options, const std::string& name, const uint8_t* payload, size_t n,
                            const std::vector<FramePatch>& patches, const std::vector<uint64_t>& id_repeats,
                            bool first_segment, bool exact, uint64_t max_bytes, const ByteSink& sink,
                            const BlockConfig* block = nullptr);

// Rebuilds from a container in memory, of either form (the headerless form
// takes the run's own options). name is used in messages. On damage the
// bytes handed to the sink so far are the frames before it.
Error rebuild_container(RunContext& ctx, const uint8_t* bytes, size_t n, const std::string& name,
                        const ByteSink& sink, RebuildResult& result);

// The same from an open file: the self-describing form is read section by
// section (memory bounded by a segment), the headerless form whole.
Error rebuild_container_file(RunContext& ctx, std::FILE* in, const std::string& name, const ByteSink& sink,
                             RebuildResult& result);

// Rebuilds from the coded streams alone (the ten -m files).
Error rebuild_streams(RunContext& ctx, ContainerData& data, const std::string& name, const ByteSink& sink,
                      RebuildResult& result);

}  // namespace brevane
