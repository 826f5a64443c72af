#include "engine/rebuild.h"

#include <algorithm>
#include <cstring>

#include "container/container.h"
#include "container/general_compressor.h"
#include "container/sample_map.h"
#include "engine/output_carrier.h"
#include "stage/model_priors.h"
#include "stage/run_context.h"
#include "syntax/adts_header.h"
#include "write/block_writer.h"
#include "write/frame_record.h"
#include "write/frame_writer.h"

namespace brevane {

namespace {

// Most MP4 side data kept waiting behind segments in flight.
constexpr size_t kMaxSideWaiting = size_t(16) << 20;

// A valid headerless decompression ends with every stream read exactly to
// its end.
bool streams_consumed(const RunContext& ctx) {
    for (int s = 0; s < kNumStreams; ++s) {
        const RangeCoder& rc = ctx.streams[s].coder;
        if (rc.in != rc.in_end || rc.reads_past_end != 0) return false;
    }
    return true;
}

// Where rebuilt frames go (put, or the carrier's place among its side
// data), and what patches and repeats apply to them.
struct FrameTarget {
    const std::function<bool(const uint8_t*, size_t)>* put = nullptr;
    const std::vector<FramePatch>* patches = nullptr;   // indexes within the run of frames
    const std::vector<uint64_t>* id_repeats = nullptr;  // likewise
    bool correct_length = true;
    // MP4: raw data blocks of this configuration, samples of the coded
    // track `track`.
    const BlockConfig* block = nullptr;
    OutputCarrier* out = nullptr;
    size_t track = 0;
    // A sealed container: the frames handed on, for the segment's check.
    Checksum64* sum = nullptr;
};

// Where a run of frames stands: the next patch and repeat due, the frames
// handed on, and room for a patched frame.
struct FrameSteps {
    size_t next_patch = 0;
    size_t next_repeat = 0;
    int64_t frames = 0;
    std::vector<uint8_t> patched;
};

// Rebuilds the next frame of a run from primed decoders and hands it on.
// first: the run's first frame. Returns the damage, if any; refused: the
// sink took no more.
Error rebuild_frame(RunContext& ctx, FrameRecord& rec, uint8_t* frame, const std::string& name,
                    const FrameTarget& target, bool first, FrameSteps& st, bool& refused) {
    rec.adts.aac_frame_length = 0;
    std::memset(rec.spectrum, 0, sizeof rec.spectrum);
    ctx.flags.repeat_id = target.id_repeats && st.next_repeat < target.id_repeats->size() &&
                    (*target.id_repeats)[st.next_repeat] == uint64_t(st.frames);
    if (ctx.flags.repeat_id) ++st.next_repeat;
    BitWriter bw = make_bit_writer(frame, kMaxAdtsFrameBytes);
    const ErrorCode damage = target.block ? write_config_block(ctx, bw, rec, *target.block, first)
                                          : write_adts_frame(ctx, bw, rec, first, target.correct_length);
    if (damage) return Error(damage, name);
    const uint8_t* bytes = frame;
    size_t size = static_cast<size_t>(bw.bit_pos / 8);
    if (target.patches && st.next_patch < target.patches->size() &&
        (*target.patches)[st.next_patch].frame == uint64_t(st.frames)) {
        st.patched.clear();
        if (!apply_patch((*target.patches)[st.next_patch], bytes, size, st.patched)) return Error(kErrCorruptInput, name);
        ++st.next_patch;
        bytes = st.patched.data();
        size = st.patched.size();
    }
    if (target.out) {
        const OutputCarrier::Placed placed = target.out->frame(bytes, size, target.track);
        if (placed == OutputCarrier::Placed::damaged) return Error(kErrCorruptInput, name);
        refused = placed == OutputCarrier::Placed::refused;
    } else {
        refused = !(*target.put)(bytes, size);
    }
    if (refused) return {};
    if (target.sum) target.sum->update(bytes, size);
    ++st.frames;
    return {};
}

// After a run: `limit` frames made (when not negative), every patch and
// repeat used.
Error frames_complete(const FrameTarget& target, const FrameSteps& st, int64_t limit, const std::string& name) {
    if (limit >= 0 && st.frames != limit) return Error(kErrCorruptStreams, name);
    if (target.patches && st.next_patch != target.patches->size()) return Error(kErrCorruptInput, name);
    if (target.id_repeats && st.next_repeat != target.id_repeats->size()) return Error(kErrCorruptInput, name);
    return {};
}

// Rebuilds frames from primed decoders until the global gains run out or,
// with a limit, that many frames are done. first_frame: the run's first
// frame is among them. Returns the damage, if any; frames counts those
// handed on.
Error rebuild_frames(RunContext& ctx, FrameRecord& rec, uint8_t* frame, const std::string& name,
                     const FrameTarget& target, bool first_frame, int64_t limit, int64_t& frames) {
    FrameSteps st;
    frames = 0;
    while (ctx.models.coding.global_gain_count < 0 && (limit < 0 || st.frames < limit)) {
        bool refused = false;
        const Error e = rebuild_frame(ctx, rec, frame, name, target, first_frame && st.frames == 0, st, refused);
        frames = st.frames;
        if (e || refused) return e;
    }
    return frames_complete(target, st, limit, name);
}

void prime_decoders(RunContext& ctx, ContainerData& data) {
    ctx.models.as_started = false;  // the models are about to be used
    for (int s = 0; s < kNumStreams; ++s)
        init_decoder(ctx.streams[s].coder, data.streams[s].data(), data.streams[s].size());
    ctx.models.coding.global_gain_count = -data.gain_count;
}

// The frames of one coded segment, from its streams. An independent segment
// starts from fresh models (those of a run that has just started are), and
// one after the first takes the identification list from its own FAACStr
// stream.
Error decode_segment(RunContext& ctx, FrameRecord& rec, uint8_t* frame, const std::string& name, ContainerData& data,
                     bool independent, bool later_segment, const FrameTarget& target, bool first_frame,
                     int64_t frames, int64_t& done) {
    if (independent && !ctx.models.as_started) restart_models(ctx);
    prime_decoders(ctx, data);
    if (independent && later_segment) decode_segment_identification(ctx);
    return rebuild_frames(ctx, rec, frame, name, target, first_frame, frames, done);
}

// The coded segment section's frame count and streams.
// Every frame (or MP4 sample) rebuilds at least one byte: a segment never
// holds more frames than max_frames, the bytes the rebuilt file may have.
Error read_segment(const uint8_t* payload, size_t n, const std::string& name, uint64_t max_frames, uint64_t& frames,
                   ContainerData& data) {
    if (n < 8) return Error(kErrCorruptInput, name);
    frames = get_u64(payload);
    const Error e = parse_coded_streams(payload + 8, n - 8, name, data);
    if (e) return e;
    if (frames > uint64_t(INT64_MAX) || frames > max_frames) return Error(kErrCorruptInput, name);
    return {};
}

// A segment's gain count is that of its frames, and of at most the one
// frame behind them that failed to parse (its gains were coded before it
// failed): never more gains than one frame can hold are left over.
constexpr int32_t kMaxGainsLeft = 256;
Error gains_used(const RunContext& ctx, const std::string& name) {
    const int32_t left = ctx.models.coding.global_gain_count;
    return left <= 0 && left >= -kMaxGainsLeft ? Error() : Error(kErrCorruptStreams, name);
}

}  // namespace

// What a segment rebuilt on its own thread gives back.
struct RebuiltSegment {
    std::vector<uint8_t> bytes;  // its frames, patched
    int64_t frames = 0;          // frames rebuilt (before the damage, if any)
    Error damage;
    // MP4: the samples' sizes, one after another in bytes, and the count
    // of samples the segment says it holds.
    std::vector<uint32_t> sample_sizes;
    uint64_t declared = 0;
    bool read = false;  // the section's count and streams could be read
    uint64_t frames_checksum = 0;  // of its frames (samples), for a sealed container's check
};

namespace {

// Rebuilds one independent segment on a run context of its own (the
// payload, patches and repeats are the thread's own copies): ADTS frames,
// or with mp4 raw data blocks of the block configuration, kept with their
// sizes for placing among the skeleton.
std::unique_ptr<RebuiltSegment> rebuild_alone(const RunOptions& options, const std::string& name,
                                              const std::vector<uint8_t>& payload,
                                              const std::vector<FramePatch>& patches,
                                              const std::vector<uint64_t>& id_repeats, bool first_segment,
                                              bool exact, bool mp4, BlockConfig block, uint64_t max_bytes) {
    auto out = std::make_unique<RebuiltSegment>();
    uint64_t frames = 0;
    ContainerData data;
    out->damage = read_segment(payload.data(), payload.size(), name, max_bytes, frames, data);
    if (out->damage) return out;
    out->declared = frames;
    out->read = true;
    auto ctx = std::make_unique<RunContext>(kModelsLater);
    ctx->options = options;
    auto rec = std::make_unique<FrameRecord>();
    auto frame = std::make_unique<uint8_t[]>(kMaxAdtsFrameBytes);
    // Never more bytes in memory than the rebuilt file may have.
    bool over = false;
    const std::function<bool(const uint8_t*, size_t)> put = [&out, &over, mp4, max_bytes](const uint8_t* d, size_t k) {
        if (k > max_bytes - out->bytes.size()) {
            over = true;
            return false;
        }
        out->bytes.insert(out->bytes.end(), d, d + k);
        if (mp4) out->sample_sizes.push_back(uint32_t(k));
        return true;
    };
    FrameTarget target{&put, &patches, &id_repeats, !exact};
    if (mp4) target.block = &block;
    out->damage = decode_segment(*ctx, *rec, frame.get(), name, data, true, !first_segment, target, first_segment,
                                 int64_t(frames), out->frames);
    if (over) out->damage = Error(kErrCorruptInput, name);
    if (!out->damage) out->damage = gains_used(*ctx, name);
    out->frames_checksum = checksum64(out->bytes.data(), out->bytes.size());
    return out;
}

}  // namespace

void take_header_options(const ContainerHeader& h, RunOptions& o) {
    o.static_mode = (h.options & kOptionStatic) != 0;
    o.tns_in_static = (h.options & kOptionTns) != 0;
    o.lo_cutoff = h.lo_cutoff;
    o.hi_cutoff = h.hi_cutoff;
    o.layout = (h.flags & kFlagLayout) != 0;
    o.generation = h.version;
    o.level = h.level;
}

Error rebuild_segment_alone(const RunOptions& options, const std::string& name, const uint8_t* payload, size_t n,
                            const std::vector<FramePatch>& patches, const std::vector<uint64_t>& id_repeats,
                            bool first_segment, bool exact, uint64_t max_bytes, const ByteSink& sink,
                            const BlockConfig* block) {
    uint64_t count = 0;
    ContainerData data;
    Error e = read_segment(payload, n, name, max_bytes, count, data);
    if (e) return e;
    auto ctx = std::make_unique<RunContext>(kModelsLater);
    ctx->options = options;
    auto rec = std::make_unique<FrameRecord>();
    auto frame = std::make_unique<uint8_t[]>(kMaxAdtsFrameBytes);
    uint64_t made = 0;
    bool over = false;
    bool refused = false;
    const std::function<bool(const uint8_t*, size_t)> put = [&](const uint8_t* d, size_t k) {
        if (k > max_bytes - made) over = true;
        if (over || !sink(d, k)) return !(refused = true);
        made += k;
        return true;
    };
    FrameTarget target{&put, &patches, &id_repeats, !exact};
    if (block) target.block = block;
    int64_t frames = 0;
    e = decode_segment(*ctx, *rec, frame.get(), name, data, true, !first_segment, target, first_segment,
                       int64_t(count), frames);
    if (over) return Error(kErrCorruptInput, name);
    if (refused) return Error(kErrWriteOutput, name);
    return e ? e : gains_used(*ctx, name);
}

// One coded track of an MP4 input of several: its run (the first track's is
// the rebuild's own context), its configuration, and its share of the open
// segment (its coded streams, patches and repeats) until the segment's
// samples are rebuilt.
struct TrackRebuild {
    std::unique_ptr<RunContext> own;
    RunContext* ctx = nullptr;
    FrameRecord rec;
    BlockConfig block;
    bool adts = false;      // ADTS frames (a transport stream's track), not raw data blocks
    ContainerData data;
    std::vector<FramePatch> patches;
    std::vector<uint64_t> id_repeats;
    uint64_t due = 0;       // its samples in the open segment
    bool primed = false;    // its coded streams of the open segment are in
    int64_t rebuilt = 0;    // its frames rebuilt before the open segment
    // A sealed container: its samples of the open segment, and the check of
    // its share, whichever comes first (the segment is rebuilt once every
    // share is in, which is before the last share's check).
    Checksum64 sum;
    bool checked = false;   // its share's check came (expected holds it)
    bool rebuilt_open = false;  // its share was rebuilt (sum holds it)
    uint64_t expected = 0;
    uint64_t expected_bytes = 0;
    uint64_t ordinal = 0;   // its share's place among the coded segments
};

SectionRebuild::SectionRebuild(RunContext& ctx, const std::string& name, const ByteSink& sink, RebuildResult& result)
    : ctx_(ctx),
      name_(name),
      sink_(sink),
      result_(result),
      rec_(std::make_unique<FrameRecord>()),
      frame_(std::make_unique<uint8_t[]>(kMaxAdtsFrameBytes)) {
    put_fn_ = [this](const uint8_t* d, size_t k) { return this->put(d, k); };
}

SectionRebuild::~SectionRebuild() = default;

bool SectionRebuild::put(const uint8_t* data, size_t n) {
    if (result_.write_error || overflow_) return false;
    if (n == 0) return true;
    // Never past the size the header allows: the rest is not written.
    if (n > bound_ - uint64_t(result_.bytes)) {
        overflow_ = true;
        return false;
    }
    if (!sink_(data, n)) {
        result_.write_error = Error(kErrWriteOutput);
        return false;
    }
    sum_.update(data, n);
    result_.bytes += int64_t(n);
    return true;
}

Error SectionRebuild::header(const ContainerHeader& h) {
    header_ = h;
    result_.header = h;
    result_.self_describing = true;
    result_.stored = (h.flags & kFlagStored) != 0;
    result_.exact = (h.flags & kFlagLossy) == 0;
    // An exact container rebuilds the original's size; a lossy one writes
    // frames of their true lengths, never twice the original's.
    bound_ = result_.exact ? h.original_size : h.original_size > (UINT64_MAX >> 2) ? UINT64_MAX
                                                                                    : 2 * h.original_size + 65536;
    // A side section holds at most one chunk of the original; a leading,
    // trailing or skeleton section of a sealed container no more than its
    // writer makes.
    limit_ = h.original_size < kMaxSectionPayload ? size_t(h.original_size) : size_t(kMaxSectionPayload);
    chunk_limit_ = (h.flags & kFlagSealed) ? std::min(limit_, size_t(kMaxRawChunk)) : limit_;
    out_ = make_output_carrier(h.input_kind, put_fn_, (h.flags & kFlagTracks) != 0);
    if (result_.stored) {
        stage_ = 3;
        return {};
    }
    mp4_ = h.input_kind == InputKindCode::mp4;
    // (A transport stream and LOAS frames alike: a stream woven back.)
    ts_ = h.input_kind == InputKindCode::mpeg_ts || h.input_kind == InputKindCode::latm;
    layout_tag_ = h.input_kind == InputKindCode::mpeg_ts ? kSectionTsLayout : kSectionLatmLayout;
    several_ = (h.flags & kFlagTracks) != 0;
    ts_tracks_ = several_ && h.input_kind == InputKindCode::mpeg_ts;
    woven_ = (h.flags & kFlagWoven) != 0;
    sealed_ = (h.flags & kFlagSealed) != 0;
    if (woven_ && h.input_kind != InputKindCode::latm && (h.input_kind != InputKindCode::mpeg_ts || several_))
        return Error(kErrCorruptInput, name_);
    if ((h.input_kind != InputKindCode::adts && !mp4_ && !ts_) || (several_ && !mp4_ && !ts_tracks_))
        return Error(kErrCorruptInput, name_);
    // MP4 input and transport streams are only ever coded losslessly.
    if ((mp4_ || ts_) && (h.options != 0 || (h.flags & kFlagLossy) || h.lo_cutoff != 0.0 || h.hi_cutoff != 0.0))
        return Error(kErrCorruptInput, name_);
    RunOptions& o = ctx_.options;
    take_header_options(h, o);
    start_models(ctx_);
    independent_ = (h.flags & kFlagIndependent) != 0;
    // Several tracks' models run on from segment to segment.
    if (independent_ && several_) return Error(kErrCorruptInput, name_);
    if (independent_ && o.threads > 1) threads_ = size_t(o.threads);
    return {};
}

Error SectionRebuild::segment(const uint8_t* payload, size_t n) {
    if (mp4_ && !have_config_) return Error(kErrCorruptInput, name_);
    if (threads_ > 1) return start_segment(payload, n);
    uint64_t frames = 0;
    ContainerData data;
    Error e = read_segment(payload, n, name_, bound_, frames, data);
    if (e) return e;
    if (!out_->expects(frames)) return Error(kErrCorruptInput, name_);
    // Frames of a lossy container get their true lengths; an exact one is
    // written as coded and patched.
    FrameTarget target{nullptr, &patches_, &id_repeats_, !result_.exact};
    target.out = out_.get();
    if (mp4_) target.block = &config_;
    // (Only a sealed exact container checks the frames.)
    segment_sum_.reset();
    if (sealed_ && result_.exact) target.sum = &segment_sum_;
    // The first frame writes the identification element: of the first
    // segment, for independent segments (each segment is rebuilt alike,
    // in turn or on its own thread).
    const bool first_frame = independent_ ? segments_ == 0 : result_.frames == 0;
    int64_t done = 0;
    e = decode_segment(ctx_, *rec_, frame_.get(), name_, data, independent_, segments_ > 0, target, first_frame,
                       int64_t(frames), done);
    if (!e && !overflow_ && !result_.write_error) e = gains_used(ctx_, name_);
    ++segments_;
    result_.frames += done;
    patches_.clear();
    id_repeats_.clear();
    check_due_ = sealed_ && result_.exact;
    return e;
}

bool SectionRebuild::add_track(const uint8_t* payload, size_t n) {
    TrackConfigRecord c;
    if (!(mp4_ || ts_tracks_) || stage_ != 0 || tracks_.size() == kMaxCodedTracks || !decode_track_config(payload, n, c))
        return false;
    auto t = std::make_unique<TrackRebuild>();
    if (tracks_.empty()) {
        t->ctx = &ctx_;
    } else {
        t->own = std::make_unique<RunContext>(kModelsLater);
        t->ctx = t->own.get();
        t->ctx->options = ctx_.options;
        start_models(*t->ctx);
    }
    t->ctx->options.layout = c.layout != 0;
    t->block.object_type = c.object_type;
    t->block.sf_index = c.sf_index;
    t->block.channel_configuration = c.channel_configuration;
    t->adts = ts_tracks_;
    tracks_.push_back(std::move(t));
    have_config_ = true;
    return true;
}

Error SectionRebuild::track_segment(const uint8_t* payload, size_t n) {
    // The first track, in order, whose share of the segment is still due.
    TrackRebuild* t = nullptr;
    for (const auto& candidate : tracks_) {
        if (candidate->due > 0 && !candidate->primed) {
            t = candidate.get();
            break;
        }
    }
    if (!t || n < 8 || get_u64(payload) != t->due || t->due > bound_) return Error(kErrCorruptInput, name_);
    const Error e = parse_coded_streams(payload + 8, n - 8, name_, t->data);
    if (e) return e;
    prime_decoders(*t->ctx, t->data);
    t->patches = std::move(patches_);
    t->id_repeats = std::move(id_repeats_);
    patches_.clear();
    id_repeats_.clear();
    t->primed = true;
    last_share_ = t;
    check_due_ = sealed_ && result_.exact;
    for (const auto& other : tracks_)
        if (other->due > 0 && !other->primed) return {};
    return rebuild_tracks();
}

Error SectionRebuild::rebuild_tracks() {
    // The segment's samples in file order, each from its track's run.
    std::vector<FrameSteps> steps(tracks_.size());
    auto target_of = [this](size_t i) {
        TrackRebuild& t = *tracks_[i];
        FrameTarget target{nullptr, &t.patches, &t.id_repeats, false};
        target.block = t.adts ? nullptr : &t.block;
        target.out = out_.get();
        target.track = i;
        if (sealed_ && result_.exact) target.sum = &t.sum;
        return target;
    };
    for (uint8_t i : sample_tracks_) {
        TrackRebuild& t = *tracks_[i];
        if (t.ctx->models.coding.global_gain_count >= 0) return Error(kErrCorruptStreams, name_);
        bool refused = false;
        const Error e = rebuild_frame(*t.ctx, t.rec, frame_.get(), name_, target_of(i),
                                      t.rebuilt == 0 && steps[i].frames == 0, steps[i], refused);
        if (e || refused) return e;
        ++result_.frames;
    }
    for (size_t i = 0; i < tracks_.size(); ++i) {
        TrackRebuild& t = *tracks_[i];
        if (t.due == 0) continue;
        Error e = frames_complete(target_of(i), steps[i], int64_t(t.due), name_);
        if (!e) e = gains_used(*t.ctx, name_);
        if (e) return e;
        t.rebuilt += int64_t(t.due);
        t.due = 0;
        t.primed = false;
        t.patches.clear();
        t.id_repeats.clear();
        if (!sealed_ || !result_.exact) continue;
        // Its check came already, or comes next (the last share's).
        if (t.checked &&
            (t.expected != segment_check_value(t.ordinal, t.sum.digest()) || t.expected_bytes != t.sum.bytes()))
            return Error(kErrOriginalChecksum, name_ + ": a track's segment");
        t.rebuilt_open = !t.checked;
        t.checked = false;
        if (!t.rebuilt_open) t.sum.reset();
    }
    sample_tracks_.clear();
    return {};
}

Error SectionRebuild::start_segment(const uint8_t* payload, size_t n) {
    Error e = hand_on(threads_ - 1);
    if (e || result_.write_error) return e;
    const bool first_segment = segments_++ == 0;
    // (Where no thread can be started, the segment is rebuilt when it is
    // handed on.)
    in_flight_.start(rebuild_alone, ctx_.options, name_, std::vector<uint8_t>(payload, payload + n),
                     std::move(patches_), std::move(id_repeats_), first_segment, result_.exact, mp4_, config_, bound_);
    check_due_ = sealed_ && result_.exact;
    side_before_.push_back(std::move(side_waiting_));
    side_waiting_.clear();
    side_waiting_bytes_ = 0;
    patches_.clear();
    id_repeats_.clear();
    return {};
}

Error SectionRebuild::side_step(SideStep step) {
    if (in_flight_.empty() && side_waiting_.empty())
        return out_->side(step) || result_.write_error ? Error() : Error(kErrCorruptInput, name_);
    side_waiting_bytes_ += step.bytes.size() + 8 * step.gaps.size();
    side_waiting_.push_back(std::move(step));
    // Side data does not pile up behind slow segments without bound.
    if (side_waiting_bytes_ > kMaxSideWaiting) return settle_all();
    return {};
}

Error SectionRebuild::settle_all() {
    const Error e = hand_on(0);
    if (e || result_.write_error) return e;
    for (SideStep& step : side_waiting_) {
        if (!out_->side(step)) return result_.write_error ? Error() : Error(kErrCorruptInput, name_);
    }
    side_waiting_.clear();
    side_waiting_bytes_ = 0;
    return {};
}

Error SectionRebuild::hand_on(size_t keep) {
    // Nothing behind damage is handed on: the segments and side data read
    // after it are dropped.
    const auto drop_behind = [this] {
        in_flight_.clear();
        side_before_.clear();
        side_waiting_.clear();
        side_waiting_bytes_ = 0;
    };
    while (in_flight_.size() > keep) {
        const std::unique_ptr<RebuiltSegment> done = in_flight_.take();
        std::vector<SideStep> before = std::move(side_before_.front());
        side_before_.pop_front();
        for (SideStep& step : before) {
            if (out_->side(step)) continue;
            drop_behind();
            return result_.write_error ? Error() : Error(kErrCorruptInput, name_);
        }
        if (out_->interleaves()) {
            // As in turn: a section that cannot be read, or whose count is
            // not that of its gaps, places none of its samples.
            if (!done->read) {
                drop_behind();
                return done->damage;
            }
            if (!out_->expects(done->declared)) {
                drop_behind();
                return Error(kErrCorruptInput, name_);
            }
            size_t at = 0;
            for (const uint32_t size : done->sample_sizes) {
                const OutputCarrier::Placed placed = out_->frame(done->bytes.data() + at, size, 0);
                if (placed == OutputCarrier::Placed::damaged) {
                    drop_behind();
                    return Error(kErrCorruptInput, name_);
                }
                if (placed == OutputCarrier::Placed::refused) return {};
                at += size;
            }
        } else if (out_->frame(done->bytes.data(), done->bytes.size(), 0) != OutputCarrier::Placed::ok) {
            return {};
        }
        result_.frames += done->frames;
        if (done->damage) {
            drop_behind();
            return done->damage;
        }
        // A segment whose check was never read (the container ends or is
        // damaged behind it) is handed on, unproven.
        if (sealed_ && result_.exact && !expected_sums_.empty()) {
            const ExpectedCheck check = expected_sums_.front();
            expected_sums_.pop_front();
            if (check.value != segment_check_value(check.ordinal, done->frames_checksum) ||
                check.bytes != done->bytes.size()) {
                drop_behind();
                return Error(kErrOriginalChecksum, name_ + ": a segment's frames");
            }
            result_.proven_bytes = result_.bytes;
        }
    }
    return {};
}

Error SectionRebuild::overflow_error() const {
    return Error(kErrCorruptInput, name_ + ": it rebuilds more than the " + std::to_string(bound_) +
                                       " bytes its header allows");
}

Error SectionRebuild::section(uint8_t tag, const uint8_t* payload, size_t n) {
    if (overflow_) return overflow_error();
    const Error e = take_section(tag, payload, n);
    return overflow_ ? overflow_error() : e;
}

Error SectionRebuild::segment_check(const uint8_t* payload, size_t n) {
    if (!check_due_ || n != 16) return Error(kErrCorruptInput, name_);
    check_due_ = false;
    const uint64_t bytes = get_u64(payload);
    const uint64_t expected = get_u64(payload + 8);
    if (several_) {
        TrackRebuild& t = *last_share_;
        if (!t.rebuilt_open) {
            t.checked = true;
            t.expected = expected;
            t.expected_bytes = bytes;
            t.ordinal = coded_sections_;
            return {};
        }
        t.rebuilt_open = false;
        const bool same = segment_check_value(coded_sections_, t.sum.digest()) == expected && t.sum.bytes() == bytes;
        t.sum.reset();
        if (!same) return Error(kErrOriginalChecksum, name_ + ": a track's segment");
        result_.proven_bytes = result_.bytes;
        return {};
    }
    if (threads_ > 1) {
        expected_sums_.push_back({coded_sections_, bytes, expected});
        return {};
    }
    if (segment_check_value(coded_sections_, segment_sum_.digest()) != expected || segment_sum_.bytes() != bytes)
        return Error(kErrOriginalChecksum, name_ + ": a segment's frames");
    result_.proven_bytes = result_.bytes;
    return {};
}

Error SectionRebuild::rebuilt_check(const uint8_t* payload, size_t n) {
    if (!sealed_ || result_.exact || result_.stored || stage_ == 4 || n != 16) return Error(kErrCorruptInput, name_);
    stage_ = 4;
    if (uint64_t(result_.bytes) != get_u64(payload) || sum_.digest() != get_u64(payload + 8))
        return Error(kErrOriginalChecksum, name_ + ": the file it rebuilds");
    rebuilt_checked_ = true;
    result_.proven_bytes = result_.bytes;
    return {};
}

Error SectionRebuild::take_section(uint8_t tag, const uint8_t* payload, size_t n) {
    // A sealed exact container checks every coded-streams section's frames
    // right behind it; nothing follows a lossy one's rebuilt check.
    if (check_due_ != (tag == kSectionSegmentCheck) || stage_ == 4) return Error(kErrCorruptInput, name_);
    if (tag == kSectionSegmentCheck) return segment_check(payload, n);
    // What is not a segment's own or side data comes behind everything
    // before it.
    if (tag != kSectionSampleGaps && tag != kSectionSkeleton && tag != kSectionFramePatches &&
        tag != kSectionIdRepeats && tag != kSectionCodedStreams) {
        const Error e = settle_all();
        if (e || result_.write_error) return e;
    }
    std::vector<uint8_t> raw;
    bool ok = true;
    switch (tag) {
        case kSectionLeading:
            ok = stage_ == 0 && !ts_tracks_ && gp_decompress(payload, n, chunk_limit_, raw) && out_->carried(raw.data(), raw.size());
            // In its place, with its checksum: the original's first bytes.
            if (ok && sealed_ && result_.exact) result_.proven_bytes = result_.bytes;
            break;
        case kSectionFramePatches:
            ok = stage_ <= 1 && patches_.empty() && gp_decompress(payload, n, limit_ * 2 + 4096, raw) &&
                 decode_patches(raw.data(), raw.size(), patches_);
            stage_ = 1;
            break;
        case kSectionIdRepeats:
            ok = stage_ <= 1 && id_repeats_.empty() && gp_decompress(payload, n, limit_ + 4096, raw) &&
                 decode_frame_list(raw.data(), raw.size(), id_repeats_);
            stage_ = 1;
            break;
        case kSectionCodedStreams: {
            if (stage_ > 1 || (several_ && sample_tracks_.empty())) return Error(kErrCorruptInput, name_);
            ++coded_sections_;
            stage_ = 1;
            const Error e = several_ ? track_segment(payload, n) : segment(payload, n);
            if (e || result_.write_error) return e;
            break;
        }
        case kSectionTrailing:
            ok = stage_ <= 2 && !ts_tracks_ && patches_.empty() && id_repeats_.empty() && gp_decompress(payload, n, chunk_limit_, raw) &&
                 out_->carried(raw.data(), raw.size());
            if (ok && sealed_ && result_.exact && result_.proven_bytes == result_.bytes - int64_t(raw.size()))
                result_.proven_bytes = result_.bytes;
            stage_ = 2;
            break;
        case kSectionRebuiltCheck:
            return rebuilt_check(payload, n);
        case kSectionStored:
            ok = stage_ == 3 && gp_decompress(payload, n, limit_, raw) && put(raw.data(), raw.size());
            break;
        case kSectionTrackConfig: {
            if (several_) {
                ok = add_track(payload, n);
                break;
            }
            TrackConfigRecord c;
            ok = mp4_ && stage_ == 0 && !have_config_ && decode_track_config(payload, n, c) && c.layout == 0;
            config_.object_type = c.object_type;
            config_.sf_index = c.sf_index;
            config_.channel_configuration = c.channel_configuration;
            have_config_ = ok;
            break;
        }
        case kSectionSampleGaps: {
            std::vector<uint64_t> gaps;
            ok = mp4_ && stage_ <= 1 && gp_decompress(payload, n, limit_ + 4096, raw) &&
                 decode_gaps(raw.data(), raw.size(), gaps);
            stage_ = 1;
            if (ok) {
                SideStep step;
                step.is_gaps = true;
                step.gaps = std::move(gaps);
                const Error e = side_step(std::move(step));
                if (e || result_.write_error) return e;
            }
            break;
        }
        case kSectionSizeTable: {
            SizeTableRecord t;
            ok = mp4_ && stage_ <= 1 && sample_tracks_.empty() && gp_decompress(payload, n, 64, raw) &&
                 decode_size_table(raw.data(), raw.size(), several_, t) &&
                 out_->size_table(t.offset, t.count, size_t(t.track));
            break;
        }
        case kSectionSizeTableAhead: {
            // Behind the track configurations, in front of the first segment.
            SizeTableRecord t;
            ok = mp4_ && stage_ == 0 && have_config_ && gp_decompress(payload, n, 64, raw) &&
                 decode_size_table(raw.data(), raw.size(), true, t) &&
                 t.track < (several_ ? tracks_.size() : size_t(1)) && out_->size_table_ahead(t.offset, t.count, size_t(t.track));
            break;
        }
        case kSectionSizeRuns: {
            // Behind the track configurations, in front of the first segment.
            uint64_t track = 0;
            std::vector<SizeRunRecord> runs;
            ok = mp4_ && stage_ == 0 && have_config_ && gp_decompress(payload, n, limit_ + 4096, raw) &&
                 decode_size_runs(raw.data(), raw.size(), track, runs) &&
                 track < (several_ ? tracks_.size() : size_t(1));
            for (size_t i = 0; ok && i < runs.size(); ++i)
                ok = out_->size_run(runs[i].offset, uint32_t(runs[i].stride), runs[i].count, runs[i].first, size_t(track));
            break;
        }
        case kSectionSampleTracks: {
            // Behind the segment's gaps, for every one of its samples; at
            // least two tracks.
            ok = several_ && tracks_.size() >= (ts_tracks_ ? 1u : 2u) && stage_ <= 1 && sample_tracks_.empty() &&
                 gp_decompress(payload, n, limit_ + 4096, raw) &&
                 decode_sample_tracks(raw.data(), raw.size(), tracks_.size(), sample_tracks_) &&
                 !sample_tracks_.empty() && out_->expects(sample_tracks_.size());
            if (ok)
                for (uint8_t t : sample_tracks_) ++tracks_[t]->due;
            else
                sample_tracks_.clear();
            stage_ = 1;
            break;
        }
        case kSectionTsLayout:
        case kSectionLatmLayout:
            ok = ts_ && tag == layout_tag_ && stage_ == 0 && out_->layout(payload, n);
            break;
        case kSectionStreamRuns:
            // Behind every segment, in front of the skeleton. (A run's
            // record takes at most 14 bytes, and a run one byte at least.)
            ok = ts_tracks_ && stage_ >= 1 && stage_ <= 2 && sample_tracks_.empty() && patches_.empty() &&
                 id_repeats_.empty() &&
                 gp_decompress(payload, n, std::min<size_t>(kMaxSectionPayload, 15 * chunk_limit_ + 4096), raw) &&
                 out_->stream_runs(raw.data(), raw.size());
            stage_ = 2;
            break;
        case kSectionSkeleton:
            // A transport stream's comes behind every segment and the
            // trailing bytes; a woven one also behind the layout and in
            // front of any segment's patches, repeats and coded streams.
            ok = ((mp4_ && stage_ <= 1) ||
                  (ts_ && (stage_ >= 1 || woven_) && stage_ <= 2 && patches_.empty() && id_repeats_.empty())) &&
                 gp_decompress(payload, n, chunk_limit_, raw);
            if (ts_ && !woven_) stage_ = 2;
            if (ok) {
                SideStep step;
                step.bytes = std::move(raw);
                const Error e = side_step(std::move(step));
                if (e || result_.write_error) return e;
            }
            break;
        default:
            ok = false;
            break;
    }
    if (result_.write_error) return {};
    return ok ? Error() : Error(kErrCorruptInput, name_);
}

Error SectionRebuild::finish() {
    const Error e = settle_all();
    if (overflow_) return overflow_error();
    if (e || result_.write_error) return e;
    if (!patches_.empty() || !id_repeats_.empty()) return Error(kErrCorruptInput, name_);
    if (!out_->finished() || !sample_tracks_.empty())
        return Error(kErrCorruptInput, name_);
    if (check_due_ || (sealed_ && !result_.exact && !result_.stored && !rebuilt_checked_))
        return Error(kErrCorruptInput, name_);
    result_.checksum = sum_.digest();
    if (result_.exact && (uint64_t(result_.bytes) != header_.original_size || result_.checksum != header_.original_checksum))
        return Error(kErrOriginalChecksum, name_);
    result_.proven_bytes = result_.bytes;
    return {};
}

Error rebuild_streams(RunContext& ctx, ContainerData& data, const std::string& name, const ByteSink& sink,
                      RebuildResult& result) {
    result = RebuildResult{};
    // The headerless form and the per-stream files keep the first generation
    // and the default level.
    ctx.options.generation = 1;
    ctx.options.level = kLevelDefault;
    auto rec = std::make_unique<FrameRecord>();
    auto frame = std::make_unique<uint8_t[]>(kMaxAdtsFrameBytes);
    const std::function<bool(const uint8_t*, size_t)> put = [&](const uint8_t* d, size_t n) {
        if (n == 0) return true;
        if (!sink(d, n)) {
            result.write_error = Error(kErrWriteOutput);
            return false;
        }
        result.bytes += int64_t(n);
        return true;
    };
    prime_decoders(ctx, data);
    FrameTarget target{&put};
    const Error e = rebuild_frames(ctx, *rec, frame.get(), name, target, true, -1, result.frames);
    if (e || result.write_error) return e;
    if (ctx.models.coding.global_gain_count != 0 || !streams_consumed(ctx)) return Error(kErrCorruptStreams, name);
    return {};
}

Error rebuild_container(RunContext& ctx, const uint8_t* bytes, size_t n, const std::string& name,
                        const ByteSink& sink, RebuildResult& result) {
    result = RebuildResult{};
    if (!has_container_magic(bytes, n)) {
        ContainerData data;
        const Error e = parse_coded_streams(bytes, n, name, data);
        if (e) return e;
        return rebuild_streams(ctx, data, name, sink, result);
    }
    ContainerHeader h;
    std::vector<SectionView> sections;
    Error e = parse_container(bytes, n, name, h, sections);
    if (e) return e;
    SectionRebuild rebuild(ctx, name, sink, result);
    e = rebuild.header(h);
    for (size_t i = 0; !e && !result.write_error && i < sections.size(); ++i)
        e = rebuild.section(sections[i].tag, sections[i].payload, sections[i].size);
    if (!e && !result.write_error) e = rebuild.finish();
    // Segments in flight come before the damage: they still go out.
    if (e && !result.write_error) {
        const Error before = rebuild.settle();
        if (before) return before;
    }
    return e;
}

namespace {

// The sections of a container file, from pos on, each handed to rebuild
// once its checksum is right; finish() after the end section.
Error read_sections(SectionRebuild& rebuild, std::FILE* in, uint64_t end, uint64_t pos, uint8_t flags,
                    const std::string& name, RebuildResult& result) {
    Error e;
    std::vector<uint8_t> section;
    int index = 0;
    while (!e && !result.write_error) {
        uint8_t nine[9];
        if (std::fread(nine, 1, 9, in) != 9) return Error(kErrCorruptInput, name);
        const SectionHead sh = section_head(nine);
        if (sh.length > kMaxSectionPayload || sh.length + kSectionOverhead > uint64_t(end) - pos)
            return Error(kErrCorruptInput, name);
        section.resize(size_t(sh.length) + kSectionOverhead);
        std::memcpy(section.data(), nine, 9);
        if (std::fread(section.data() + 9, 1, section.size() - 9, in) != section.size() - 9)
            return Error(kErrCorruptInput, name);
        ++index;
        const ErrorCode c = check_section(section.data(), section.size(), section_place(flags, uint64_t(index)));
        if (c == kErrContainerChecksum) return Error(c, name + ": section " + std::to_string(index));
        if (c) return Error(c, name);
        pos += section.size();
        if (sh.tag == kSectionEnd) {
            if (sh.length != 0 || pos != uint64_t(end)) return Error(kErrCorruptInput, name);
            return rebuild.finish();
        }
        e = rebuild.section(sh.tag, section.data() + 9, size_t(sh.length));
    }
    return e;
}

}  // namespace


Error rebuild_container_file(RunContext& ctx, std::FILE* in, const std::string& name, const ByteSink& sink,
                             RebuildResult& result) {
    result = RebuildResult{};
    std::fseek(in, 0, SEEK_END);
    const long end = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    std::vector<uint8_t> head(kHeaderFixedSize);
    const size_t got = std::fread(head.data(), 1, head.size(), in);
    if (!has_container_magic(head.data(), got)) {
        // The headerless form: read whole.
        std::vector<uint8_t> bytes;
        if (end < 0) return Error(kErrReadInput, name);
        bytes.resize(size_t(end));
        std::fseek(in, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) return Error(kErrReadInput, name);
        return rebuild_container(ctx, bytes.data(), bytes.size(), name, sink, result);
    }
    ContainerHeader h;
    if (got >= 5 && !is_known_version(head[4])) return Error(kErrContainerVersion, name);
    if (got < kHeaderFixedSize) return Error(kErrCorruptInput, name);
    head.resize(header_size(head.data()));
    if (std::fread(head.data() + kHeaderFixedSize, 1, head.size() - kHeaderFixedSize, in) !=
        head.size() - kHeaderFixedSize)
        return Error(kErrCorruptInput, name);
    Error e = check_header(head.data(), head.size(), name, h);
    if (e) return e;
    SectionRebuild rebuild(ctx, name, sink, result);
    e = rebuild.header(h);
    if (e) return e;
    e = read_sections(rebuild, in, uint64_t(end), head.size(), h.flags, name, result);
    // What was read before the damage still goes out.
    if (e && !result.write_error) {
        const Error before = rebuild.settle();
        if (before) return before;
    }
    return e;
}

}  // namespace brevane
