#include "driver/compress_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "common/file_names.h"
#include "common/output_file.h"
#include "container/checksum.h"
#include "container/container.h"
#include "container/format.h"
#include "container/general_compressor.h"
#include "container/stream_files.h"
#include "driver/input_buffer.h"
#include "driver/container_writer.h"
#include "driver/frame_check.h"
#include "driver/input_kind.h"
#include "driver/mp4_input.h"
#include "driver/standard_input.h"
#include "driver/rebuild.h"
#include "driver/report.h"
#include "driver/segment_coder.h"
#include "parse/decoder.h"
#include "stage/model_priors.h"
#include "stage/run_context.h"
#include "syntax/channel_layout.h"
#include "syntax/sample_rates.h"

namespace brevane {

namespace {

constexpr int kHeaderRaw = 0;
constexpr int kHeaderAdts = 1;
constexpr int kHeaderAdif = 2;
// Raw bytes of one side-data section.
constexpr int64_t kSideChunkBytes = int64_t(4) << 20;

struct StreamInfo {
    float length_seconds = 0.0f;
    int bitrate_kbps = 0;
    // Where the segments after the first start (ADTS), as the walk found
    // them: behind every segment_frames frames that have a frame behind them.
    std::vector<int64_t> segment_starts;
    // The frames walked and where the walk ended; clean_end: the audio ends
    // there (the end of the input, or an end tag), so the frame loop would
    // stop there too.
    int64_t walk_frames = 0;
    int64_t walk_end = 0;
    bool clean_end = false;
};

// Walks the ADTS frames of the whole stream by their frame lengths to find
// the play time, the mean bit rate and where segments would start.
StreamInfo adts_scan(InputBuffer& buf, int64_t segment_frames) {
    StreamInfo info;
    int32_t frames = 0;
    int64_t total = 0;
    uint32_t sample_rate_scan = 0;
    while (buf.bytes_in_buffer > 7 && at_adts_sync(unread(buf), size_t(buf.bytes_in_buffer))) {
        const uint8_t* d = unread(buf);
        if (frames == 0) sample_rate_scan = sample_rate_of((d[2] & 0x3C) >> 2);
        const int32_t frame_length = adts_frame_length(d);
        // A length that does not even cover its own header cannot lead on.
        const int32_t header_length = (d[1] & 0x01) ? 7 : 9;
        if (frame_length < header_length) break;
        total += frame_length;
        if (frame_length > buf.bytes_in_buffer) break;
        advance(buf, frame_length);
        ++frames;
        if (segment_frames > 0 && frames % segment_frames == 0) info.segment_starts.push_back(buf.file_offset);
        refill(buf);
    }
    if (!info.segment_starts.empty() && frames % segment_frames == 0) info.segment_starts.pop_back();  // none behind
    info.walk_frames = frames;
    info.walk_end = buf.file_offset;
    info.clean_end = buf.bytes_in_buffer == 0;
    const float frames_per_sec = static_cast<float>(sample_rate_scan * 0.0009765625);
    const double bytes_per_frame = frames > 0 ? double(total) / double(int64_t(frames) * 1000) : 0.0;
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

// The -o name, or the input's stem: the container's name without ".swp",
// or the stem of the ten -m files.
std::string output_stem(const RunOptions& o, const std::string& input_name) {
    return o.output_name_set && !o.output_name.empty() ? o.output_name : file_stem(input_name);
}

// One coded track of an MP4 input: its run (for the first track the job's
// own context, parser state and check; the others have their own models
// and streams), its samples coded so far and those before the open segment.
struct TrackRun {
    RunContext* ctx = nullptr;
    DecoderState* state = nullptr;
    FrameCheck* check = nullptr;
    int64_t frames = 0;
    int64_t segment_start = 0;
    std::unique_ptr<RunContext> own_ctx;
    std::unique_ptr<DecoderState> own_state;
    std::unique_ptr<FrameCheck> own_check;
};

// Everything one compression run works with, step by step.
struct CompressJob {
    RunContext& ctx;
    const std::string& input_name;
    std::FILE* in;
    CompressIo* io;  // the caller's output streams, or null for named files
    CompressSummary& sum;

    CompressJob(RunContext& c, const std::string& name, std::FILE* f, CompressIo* i, CompressSummary& s)
        : ctx(c), input_name(name), in(f), io(i), sum(s) {}

    bool from_file = false;  // input_name names the input file (not standard input)

    int64_t file_size = 0;
    int64_t audio_start = 0;  // past a leading tag
    InputBuffer buf;
    InputKind kind = InputKind::raw;
    StreamInfo info;
    std::unique_ptr<DecoderState> state;
    std::vector<std::string> out_names;
    std::vector<OutputFile> files;  // named outputs (empty with io)
    std::vector<std::FILE*> outs;
    // The container is collected in memory and written at the end: the
    // caller's streams, and standard output, cannot be rewound for the
    // stored form.
    bool memory_output = false;

    // The self-describing form: the original's checksum, the frames checked
    // as they are coded, and where the frames end.
    bool self_describing = false;
    bool lossy = false;
    // Independent segments (the second generation): the models and the
    // parse start again in each segment, the parse from segment_state (the
    // state before the first frame, with the first frame's identification
    // element). Segments hold ctx.options.segment_frames frames (about 1.5
    // MB of coded streams at 128 kbit/s): what both directions hold at once.
    bool independent = false;
    std::unique_ptr<DecoderState> segment_state;
    bool segments_in_step = true;  // the segments coded side by side could all be rebuilt
    uint64_t checksum = 0;
    std::unique_ptr<FrameCheck> check;
    std::unique_ptr<ContainerWriter> writer;
    uint64_t stored_estimate = 0;  // what the general-purpose compressor makes of the input, quickly
    int64_t segment_start = 0;     // frames coded before the open segment
    int64_t trailing_start = 0;
    ErrorCode carried_error = kErrNone;  // a frame that ended the parse; it and the rest are carried
    // The first ADTS header's channel_configuration; a second attempt in
    // the layout form, after the plain form refused the frames.
    int configuration = -1;
    bool layout_retry = false;
    bool retry = false;  // not the first attempt: the input was told about already
    // MP4: size tables in front of the samples may be blanked (not after
    // an attempt whose coded samples ended early); how many were.
    bool tables_ahead = true;
    size_t blanked_ahead = 0;

    // MP4 input: the file, its coded track and its side data; stored whole
    // when no track can be coded.
    std::unique_ptr<Mp4Input> mp4;
    bool store_whole = false;
    std::vector<TrackRun> tracks;  // MP4: the coded tracks, in the order of their configurations
};

// The parser set up for raw data blocks of an MP4 track: the track's
// configuration stands for the ADTS header's.
void configure_blocks(DecoderState& st, const BlockConfig& c) {
    st.adts_header_present = 0;
    st.sf_index = c.sf_index;
    st.object_type = c.object_type;
    st.channel_configuration = c.channel_configuration;
}

// Several coded tracks: each in its own form, the header's flags say.
bool several_tracks(const CompressJob& job) { return job.tracks.size() > 1; }

void discard_outputs(std::vector<OutputFile>& outs) {
    for (OutputFile& o : outs) discard_output(o);
}

// Step 1: the input's size (and for the self-describing form its
// checksum), and its first bytes in the buffer.
void open_input(CompressJob& job) {
    RunOptions& o = job.ctx.options;
    job.self_describing = !o.dump_blocks && !o.headerless;
    o.generation = !job.self_describing || o.static_mode ? 1 : o.generation ? o.generation : 2;
    job.independent = job.self_describing && o.generation >= 2 && !o.train_models;
    job.lossy = o.static_mode || o.lo_cutoff > 0.0 || o.hi_cutoff > 0.0;
    std::fseek(job.in, 0, SEEK_END);
    job.file_size = std::ftell(job.in);
    std::fseek(job.in, 0, SEEK_SET);
    if (job.self_describing) {
        // One pass over the input before anything else: its checksum, and
        // what the general-purpose compressor makes of it (the stored form
        // the container must beat).
        Checksum64 sum;
        CompressedSize estimate(kQuickLevel);
        std::vector<uint8_t> chunk(1 << 20);
        size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), job.in)) > 0) {
            sum.update(chunk.data(), n);
            estimate.update(chunk.data(), n);
        }
        job.checksum = sum.digest();
        job.stored_estimate = estimate.finish();
        std::fseek(job.in, 0, SEEK_SET);
    }
    job.buf.file = job.in;
    fill_buffer(job.buf, 0);
}

// Step 2: steps over an ID3v2 tag in front of the audio.
void skip_leading_tags(CompressJob& job) {
    InputBuffer& buf = job.buf;
    job.audio_start = leading_tag_size(unread(buf), size_t(buf.bytes_in_buffer));
    if (job.audio_start == 0) return;
    if (job.audio_start <= buf.bytes_in_buffer) {
        advance(buf, static_cast<int32_t>(job.audio_start));
        refill(buf);
    } else {
        // Longer than the first fill: start reading behind it.
        std::fseek(job.in, static_cast<long>(job.audio_start), SEEK_SET);
        fill_buffer(buf, job.audio_start);
    }
}

// MP4 input is coded losslessly into the self-describing form only: the
// file, its layout and the track to code. A file without a track to code is
// stored whole.
Error open_mp4(CompressJob& job) {
    const RunOptions& o = job.ctx.options;
    if (!job.self_describing || job.lossy || o.tns_in_static) return Error(kErrMp4Input);
    job.mp4 = std::make_unique<Mp4Input>(job.in, job.file_size);
    if (job.mp4->read_failed()) return Error(kErrReadInput, job.input_name);
    if (!job.retry)
        for (const std::string& line : job.mp4->notices()) warn(o, "Note: %s.\n", line.c_str());
    if (!job.mp4->store_reason().empty()) {
        warn(o, "Note: %s; the file is stored whole.\n", job.mp4->store_reason().c_str());
        job.store_whole = true;
    }
    return {};
}

// Step 3: what the input holds; empty inputs, transport streams and LATM
// stop here, MP4 inputs are walked.
Error detect_kind(CompressJob& job) {
    uint8_t head[8] = {};
    const long position = std::ftell(job.in);
    std::fseek(job.in, 0, SEEK_SET);
    const size_t head_n = std::fread(head, 1, sizeof head, job.in);
    std::fseek(job.in, position, SEEK_SET);
    job.kind = detect_input_kind(head, head_n, unread(job.buf), size_t(job.buf.bytes_in_buffer));
    if (job.kind == InputKind::mp4) return open_mp4(job);
    if (job.kind == InputKind::mpeg_ts) return Error(kErrTsInput);
    if (job.kind == InputKind::latm) return Error(kErrLatmInput);
    if (job.kind == InputKind::raw) {
        // Junk in front of the frames: it is carried (or, in the headerless
        // form, left out) like a leading tag.
        const int64_t start = find_adts_start(unread(job.buf), size_t(job.buf.bytes_in_buffer));
        if (start > 0) {
            advance(job.buf, static_cast<int32_t>(start));
            refill(job.buf);
            job.audio_start += start;
            job.kind = InputKind::adts;
        }
    }
    return {};
}

// Step 4: the stream's play time and rate, the parser's set-up and the
// file information line.
Error set_up_decoder(CompressJob& job) {
    if (job.mp4) {
        // The track's configuration stands for the ADTS header's.
        job.state = decoder_open();
        if (job.store_whole) {
            note(job.ctx.options, "%s file info:\nMP4\n\n", job.input_name.c_str());
            return {};
        }
        const BlockConfig& c = job.mp4->config();
        configure_blocks(*job.state, c);
        job.sum.sample_rate = sample_rate_of(c.sf_index);
        job.sum.channels = c.channel_configuration;
        job.configuration = c.channel_configuration;
        if (!job.retry)
            note(job.ctx.options, "%s file info:\n%s\n\n", job.input_name.c_str(), job.mp4->describe().c_str());
        return {};
    }
    InputBuffer& buf = job.buf;
    int header_type = kHeaderRaw;
    if (job.kind == InputKind::adts) {
        job.info = adts_scan(buf, job.ctx.options.segment_frames);
        std::fseek(job.in, static_cast<long>(job.audio_start), SEEK_SET);
        fill_buffer(buf, job.audio_start);
        header_type = kHeaderAdts;
    } else if (job.kind == InputKind::adif) {
        job.info = adif_info(buf, job.file_size);
        header_type = kHeaderAdif;
    }
    job.sum.header_type = header_type;

    if (header_type == kHeaderAdts && buf.bytes_in_buffer >= 4)
        job.configuration = ((unread(buf)[2] & 1) << 2) | (unread(buf)[3] >> 6);
    job.state = decoder_open();
    uint32_t sample_rate = 0;
    uint8_t channels = 0;
    const int32_t header_bytes =
        decoder_init(job.ctx, *job.state, unread(buf), uint32_t(buf.bytes_in_buffer), sample_rate, channels);
    if (header_bytes < 0) {
        const ErrorCode why = job.state->init_error;
        return Error(why, why == kErrEmptyInput ? job.input_name : std::string());
    }
    advance(buf, header_bytes);
    refill(buf);

    job.sum.length_seconds = job.info.length_seconds;
    job.sum.bitrate_kbps = job.info.bitrate_kbps;
    job.sum.sample_rate = sample_rate;
    job.sum.channels = channels;

    if (job.layout_retry) return {};  // the first attempt told it
    note(job.ctx.options, "%s file info:\n", job.input_name.c_str());
    if (header_type == kHeaderAdts)
        note(job.ctx.options, "ADTS, %.3f sec, %d kbps, %d Hz, %s\n\n", double(job.info.length_seconds), job.info.bitrate_kbps,
             int(sample_rate), layout_name(job.configuration));
    else if (header_type == kHeaderAdif)
        note(job.ctx.options, "ADIF, %.3f sec, %d kbps, %d Hz\n\n", double(job.info.length_seconds), job.info.bitrate_kbps,
             int(sample_rate));
    else
        note(job.ctx.options, "RAW\n\n");
    return {};
}

// The layout form, which only the self-describing container records, and
// which static mode (mono only) does not take.
Error take_layout_form(CompressJob& job) {
    RunOptions& o = job.ctx.options;
    if (o.static_mode) return Error(kErrStaticStereo);
    if (!job.self_describing) return Error(kErrLayoutHeaderless);
    o.layout = true;
    return {};
}

// Step 5: refusals before any output exists. ADIF and raw input could be
// parsed, but the coded form keeps no header values and the rebuilt file is
// ADTS.
Error refuse_unsupported(CompressJob& job) {
    if (job.mp4) return !job.store_whole && configuration_needs_layout(job.configuration) ? take_layout_form(job) : Error();
    if (!job.state->adts_header_present) return Error(job.kind == InputKind::adif ? kErrAdifInput : kErrRawInput);
    if (job.state->sf_index >= kNumSampleRateIndexes) return Error(kErrUnsupportedRate);
    if (configuration_needs_layout(job.configuration)) return take_layout_form(job);
    return {};
}

ContainerHeader header_of(const CompressJob& job) {
    ContainerHeader h;
    const RunOptions& o = job.ctx.options;
    h.version = uint8_t(o.generation);
    bool layout = o.layout;
    for (const TrackRun& t : job.tracks) layout = layout || t.ctx->options.layout;
    h.flags = uint8_t((job.lossy ? kFlagLossy : 0) | (layout ? kFlagLayout : 0) |
                      (several_tracks(job) ? kFlagTracks : 0) | (job.independent ? kFlagIndependent : 0));
    h.input_kind = job.mp4 ? InputKindCode::mp4 : InputKindCode::adts;
    h.options = uint8_t((o.static_mode ? kOptionStatic : 0) | (o.tns_in_static ? kOptionTns : 0));
    h.lo_cutoff = o.lo_cutoff;
    h.hi_cutoff = o.hi_cutoff;
    h.original_size = uint64_t(job.file_size);
    h.original_checksum = job.checksum;
    const size_t slash = job.input_name.rfind('/');
    h.original_name = slash == std::string::npos ? job.input_name : job.input_name.substr(slash + 1);
    return h;
}

// Side data of the input's bytes [from, to), compressed, in sections of at
// most kSideChunkBytes each.
void write_side_range(CompressJob& job, uint8_t tag, int64_t from, int64_t to, int level) {
    if (from >= to) return;
    // The input buffer reads on from where the file stands: leave it there.
    const long position = std::ftell(job.in);
    std::vector<uint8_t> chunk;
    std::fseek(job.in, static_cast<long>(from), SEEK_SET);
    while (from < to) {
        chunk.resize(size_t(std::min<int64_t>(to - from, kSideChunkBytes)));
        chunk.resize(std::fread(chunk.data(), 1, chunk.size(), job.in));
        if (chunk.empty()) break;
        from += int64_t(chunk.size());
        const std::vector<uint8_t> packed = gp_compress(chunk.data(), chunk.size(), level);
        job.writer->section(tag, packed.data(), packed.size());
        if (tag != kSectionStored) job.sum.side_bytes += packed.size() + kSectionOverhead;
    }
    std::fseek(job.in, position, SEEK_SET);
}

void write_side(CompressJob& job, uint8_t tag, const std::vector<uint8_t>& raw) {
    if (raw.empty()) return;
    const std::vector<uint8_t> packed = gp_compress(raw.data(), raw.size(), kSideDataLevel);
    job.writer->section(tag, packed.data(), packed.size());
    job.sum.side_bytes += packed.size() + kSectionOverhead;
}

// The header and the bytes in front of the frames, before the first frame.
void start_container(CompressJob& job) {
    job.writer = std::make_unique<ContainerWriter>(job.outs[0], job.memory_output, job.ctx.options.verify,
                                                   job.ctx.options, job.input_name);
    job.writer->header(header_of(job));
    if (job.mp4) {
        // Four bytes a track, not worth the general-purpose compressor.
        for (size_t t = 0; t < job.tracks.size(); ++t) {
            const std::vector<uint8_t> config = job.mp4->config_section(t, job.tracks[t].ctx->options.layout);
            job.writer->section(kSectionTrackConfig, config.data(), config.size());
            job.sum.side_bytes += config.size() + kSectionOverhead;
        }
        if (job.tables_ahead && !job.tracks.empty())
            job.blanked_ahead = job.mp4->tables_ahead(
                [&job](uint8_t tag, const std::vector<uint8_t>& raw) { write_side(job, tag, raw); });
        return;
    }
    if (!job.lossy) write_side_range(job, kSectionLeading, 0, job.audio_start, kSideDataLevel);
}

SideWriter side_writer(CompressJob& job) {
    return [&job](uint8_t tag, const std::vector<uint8_t>& raw) { write_side(job, tag, raw); };
}

// The frames [start, end) of one run, its share of the open segment:
// their patches and repeats (indexes within the segment's frames of the
// run), then their count and coded streams. The coders start again for the
// next segment.
void emit_streams(CompressJob& job, RunContext& ctx, FrameCheck* check, int64_t start, int64_t end) {
    if (check) {
        std::vector<FramePatch>& patches = check->patches();
        for (FramePatch& p : patches) p.frame -= uint64_t(start);
        job.sum.patched_frames += patches.size();
        if (!patches.empty()) write_side(job, kSectionFramePatches, encode_patches(patches));
        patches.clear();
        std::vector<uint64_t>& repeats = check->id_repeats();
        for (uint64_t& f : repeats) f -= uint64_t(start);
        if (!repeats.empty()) write_side(job, kSectionIdRepeats, encode_frame_list(repeats));
        repeats.clear();
    }
    finish_coded_streams(ctx);
    std::vector<uint8_t> payload;
    put_u64(payload, uint64_t(end - start));
    append_coded_streams(ctx, payload);
    job.writer->section(kSectionCodedStreams, payload.data(), payload.size());
    for (int s = 0; s < kNumStreams; ++s) init_encoder(ctx.streams[s].coder);
    ctx.coding.global_gain_count = 0;
}

// Closes the open segment. MP4: its gaps (and tracks) and skeleton bytes
// come first; with several tracks each track that has samples in the
// segment gives its share in turn.
void emit_segment(CompressJob& job) {
    if (job.mp4) {
        job.mp4->segment_side(size_t(job.segment_start), size_t(job.sum.frames_parsed), side_writer(job));
        if (job.sum.frames_parsed > 0) job.mp4->done_through(size_t(job.sum.frames_parsed) - 1);
    }
    if (several_tracks(job)) {
        for (TrackRun& t : job.tracks) {
            if (t.frames == t.segment_start) continue;
            emit_streams(job, *t.ctx, t.check, t.segment_start, t.frames);
            t.segment_start = t.frames;
        }
    } else {
        emit_streams(job, job.ctx, job.check.get(), job.segment_start, job.sum.frames_parsed);
    }
    job.segment_start = job.sum.frames_parsed;
    if (job.state) job.sum.sbr_present = job.sum.sbr_present || job.state->sbr_present != 0;
    if (job.independent && job.state) {
        // The next segment starts as the run did, knowing only the first
        // frame's identification element. (The last segment, closed once
        // the parse is over, has none behind it.)
        RunContext& ctx = job.ctx;
        restart_models(ctx);
        *job.state = *job.segment_state;
        code_segment_identification(ctx);
        if (job.check) job.check->start_segment();
    }
}

// After the first frame: its identification element is coded (the first
// segment's FAACStr list) and kept for the segments behind it.
void take_identification(CompressJob& job) {
    RunContext& ctx = job.ctx;
    ctx.fill_captured = true;
    const ElementStream& faac = ctx.streams[FAACStr];
    ctx.id_string.assign(faac.values, faac.values + faac.count);
    flush_stream(ctx, FAACStr);
    ctx.fill_flushed = true;
    job.segment_state->id_fill_bits = job.state->id_fill_bits;
    job.segment_state->id_fill_nbits = job.state->id_fill_nbits;
}

// Every frame check still in step with its run.
bool checks_in_step(const CompressJob& job) {
    if (job.check && !job.check->in_step()) return false;
    for (const TrackRun& t : job.tracks)
        if (t.check && !t.check->in_step()) return false;
    return true;
}

// The stored form, written in place of the modelled one.
bool write_stored(CompressJob& job) {
    if (!job.writer->restart()) return false;
    ContainerHeader h = header_of(job);
    h.version = kFirstFormatVersion;
    h.flags = kFlagStored;
    h.input_kind = InputKindCode::none;
    h.options = 0;
    h.lo_cutoff = h.hi_cutoff = 0.0;
    job.writer->header(h);
    write_side_range(job, kSectionStored, 0, job.file_size, kStoredLevel);
    job.sum.stored = true;
    job.sum.side_bytes = 0;
    job.sum.patched_frames = 0;
    return job.writer->end();
}

// Step 8 of the self-describing form: the last segment, the bytes behind the
// frames and the end; the check's verdict; the stored form instead when the
// check failed (status 2) or when it is smaller.
Error finish_self_describing(CompressJob& job, int& status) {
    if (!job.store_whole) {
        if (job.sum.frames_parsed > job.segment_start || job.segment_start == 0) emit_segment(job);
        if (job.mp4) {
            job.mp4->tail_side(size_t(job.sum.frames_parsed), side_writer(job));
            if (job.mp4->read_failed()) return Error(kErrReadInput, job.input_name);
        } else if (!job.lossy) {
            write_side_range(job, kSectionTrailing, job.trailing_start, job.file_size, kSideDataLevel);
        }
    }
    // A file stored whole from the start needs no check of the coded form.
    bool ok = job.store_whole || (job.writer->end() && checks_in_step(job) && job.segments_in_step);
    if (job.writer->write_failed()) return Error(kErrWriteOutput, job.out_names[0]);
    if (!ok) {
        warn(job.ctx.options,
             "Warning: the container would not rebuild %s byte for byte; the input is stored whole instead.\n",
             job.input_name.c_str());
        job.sum.verify_failed = true;
        status = 2;
    }
    // The stored form would take the header, the input as zstd makes it
    // and two sections' own bytes.
    const uint64_t stored_size = serialize_header(header_of(job)).size() + job.stored_estimate + 2 * kSectionOverhead;
    if (!ok || job.store_whole || job.writer->size() >= stored_size) {
        if (!write_stored(job)) return Error(kErrWriteOutput, job.out_names[0]);
    }
    job.sum.container_bytes = job.writer->size();
    job.sum.output_bytes = job.writer->size();
    if (job.memory_output) {
        const std::vector<uint8_t>& bytes = job.writer->memory();
        std::FILE* f = job.outs[0];
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0)
            return Error(kErrWriteOutput, job.out_names[0]);
    }
    return {};
}

// MP4: a run per coded track. The first is the job's own; each further
// track gets its models, streams, parser state and check, in the layout
// form when its configuration needs it (or when the plain form was refused).
void set_up_tracks(CompressJob& job) {
    if (!job.mp4 || job.store_whole) return;
    job.tracks.resize(job.mp4->tracks());
    // Several tracks' models run on from segment to segment.
    if (job.tracks.size() > 1) job.independent = false;
    for (size_t i = 0; i < job.tracks.size(); ++i) {
        TrackRun& t = job.tracks[i];
        if (i == 0) {
            t.ctx = &job.ctx;
            t.state = job.state.get();
            t.check = job.check.get();
            continue;
        }
        const BlockConfig& c = job.mp4->config(i);
        t.own_ctx = std::make_unique<RunContext>();
        t.ctx = t.own_ctx.get();
        t.ctx->options = job.ctx.options;
        t.ctx->options.layout = job.layout_retry || configuration_needs_layout(c.channel_configuration);
        for (int s = 0; s < kNumStreams; ++s) init_encoder(t.ctx->streams[s].coder);
        t.ctx->prior_override = job.ctx.prior_override;
        start_models(*t.ctx);
        t.ctx->fill_captured = t.ctx->options.layout;
        t.own_state = decoder_open();
        t.state = t.own_state.get();
        configure_blocks(*t.state, c);
        if (job.check) {
            t.own_check = std::make_unique<FrameCheck>(*t.ctx);
            t.own_check->carry_blocks(c);
            t.check = t.own_check.get();
        }
    }
}

// Step 6: the container, or one file per element stream; an output that is
// the input itself, or one that cannot be created, stops the run with
// nothing left.
Error open_outputs(CompressJob& job) {
    const RunOptions& o = job.ctx.options;
    if (o.dump_blocks) {
        const std::string stem = output_stem(o, job.input_name);
        for (int s = 0; s < kNumStreams; ++s) job.out_names.push_back(stream_file_name(stem, s));
    } else {
        job.out_names.push_back(compressed_output_name(o, job.input_name));
    }
    if (job.io) {
        if (job.io->outputs.size() != job.out_names.size()) return Error(kErrCreateOutput, job.out_names[0]);
        job.outs = job.io->outputs;
        job.memory_output = true;
    } else if (o.to_stdout) {
        if (o.dump_blocks) return Error(kErrCreateOutput, "(stdout): -m writes ten files");
        job.out_names = {"(stdout)"};
        job.outs = {stdout};
        job.memory_output = true;
    } else {
        OutputPolicy policy;
        policy.replace_existing = o.force;
        policy.cleanup = o.cleanup;
        job.files.assign(job.out_names.size(), OutputFile{});
        for (size_t i = 0; i < job.out_names.size(); ++i) {
            if (same_existing_file(job.out_names[i], job.input_name) ||
                !open_output(job.files[i], job.out_names[i], policy)) {
                const bool exists = job.files[i].exists;
                discard_outputs(job.files);
                return Error(exists ? kErrOutputExists : kErrCreateOutput, job.out_names[i]);
            }
            if (job.from_file) keep_attributes_of(job.files[i], job.input_name);
            job.outs.push_back(job.files[i].file);
        }
    }
    for (int s = 0; s < kNumStreams; ++s) init_encoder(job.ctx.streams[s].coder);
    start_models(job.ctx);
    // The layout form carries every fill element whole, in its place.
    job.ctx.fill_captured = job.ctx.options.layout;
    // Lossless runs of the self-describing form rebuild every frame as it
    // is coded and carry what does not come back.
    if (job.self_describing && !job.lossy) job.check = std::make_unique<FrameCheck>(job.ctx);
    if (job.check && job.mp4 && !job.store_whole) job.check->carry_blocks(job.mp4->config());
    set_up_tracks(job);
    if (job.self_describing) start_container(job);
    if (!job.retry)
        note(job.ctx.options, o.dump_blocks ? "Write data blocks to .csv files\n\n" : "Write data blocks to .swp file\n\n");
    return {};
}

// The input's bytes [from, to), read at their offset; the file position
// moves (the input buffer is set up again before it is read on).
std::vector<uint8_t> read_range(std::FILE* in, int64_t from, int64_t to) {
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(0, to - from)));
    if (std::fseek(in, static_cast<long>(from), SEEK_SET) != 0) return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    return bytes;
}

// The first frame's identification element (its list and, in the parse
// state, its bits), from a parse of that frame alone. False when it does
// not parse: the frame loop then meets it.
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
    // (Where no thread can be started, a segment is coded when its turn to
    // be written comes.)
    const std::launch launch = threads > 1 ? std::launch::async | std::launch::deferred : std::launch::deferred;
    std::deque<std::future<CodedSegment>> in_flight;
    size_t taken = 0;
    bool stopped = false;
    // Writes the oldest segment's sections; false when it was not taken.
    const auto write_oldest = [&] {
        const CodedSegment seg = in_flight.front().get();
        in_flight.pop_front();
        if (!seg.taken) return false;
        write(taken++, seg);
        return true;
    };
    for (size_t j = 0; j < count && !stopped; ++j) {
        while (in_flight.size() >= threads && !stopped) stopped = !write_oldest();
        if (stopped) break;
        SegmentInput in = input(j);
        if (in.frames == 0) break;  // its bytes could not be read
        in_flight.push_back(std::async(launch, code_segment, std::cref(start), std::move(in)));
    }
    while (!in_flight.empty() && !stopped) stopped = !write_oldest();
    in_flight.clear();  // (waits for segments no longer wanted)
    return taken;
}

// Behind the segments coded side by side, the run goes on in turn from the
// state a segment starts with.
void continue_behind_segments(CompressJob& job, const SegmentStart& start, const DecoderState& later_state) {
    RunContext& ctx = job.ctx;
    ctx.fill_captured = true;
    ctx.fill_flushed = true;
    ctx.id_string = start.id_string;
    *job.segment_state = later_state;
    *job.state = later_state;
    code_segment_identification(ctx);
    job.check->continue_at(uint64_t(job.sum.frames_parsed));
    job.check->start_segment();
}

bool identify_first_frame(CompressJob& job, SegmentStart& start, DecoderState& state) {
    const std::vector<uint8_t> bytes =
        read_range(job.in, job.audio_start, std::min<int64_t>(job.file_size, job.audio_start + kFrameWindowBytes));
    auto scratch = std::make_unique<RunContext>();
    scratch->options = job.ctx.options;
    for (int s = 0; s < kNumStreams; ++s) init_encoder(scratch->streams[s].coder);
    scratch->fill_captured = scratch->options.layout;
    FrameInfo frame;
    if (bytes.empty() || !decode_frame(*scratch, state, frame, bytes.data(), uint32_t(bytes.size()))) return false;
    const ElementStream& faac = scratch->streams[FAACStr];
    start.id_string.assign(faac.values, faac.values + faac.count);
    return true;
}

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
    start.options = ctx.options;
    start.prior_override = ctx.prior_override;
    DecoderState first_state = *job.segment_state;
    const bool identified = identify_first_frame(job, start, first_state);
    DecoderState later_state = *job.segment_state;
    later_state.id_fill_bits = first_state.id_fill_bits;
    later_state.id_fill_nbits = first_state.id_fill_nbits;
    start.state = &later_state;

    Progress progress(ctx.options, job.input_name, job.file_size);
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

// Step 7: parses and stages frame after frame until the input ends or a
// frame fails; returns the error of the last frame (kErrNone at the end).
// With the frame check, a frame cut by the end of the file, and a frame that
// fails after others were parsed, end the frames: they and the rest of the
// file are carried as trailing bytes.
ErrorCode frame_loop(CompressJob& job) {
    InputBuffer& buf = job.buf;
    RunContext& ctx = job.ctx;
    Progress progress(ctx.options, job.input_name, job.file_size);
    FrameInfo frame;
    for (;;) {
        if (job.check && buf.at_eof && buf.bytes_in_buffer >= 7 && at_adts_sync(unread(buf), 2)) {
            const uint8_t* d = unread(buf);
            const int32_t frame_length = adts_frame_length(d);
            if (frame_length > buf.bytes_in_buffer) break;
        }
        const bool parsed = decode_frame(ctx, *job.state, frame, unread(buf), uint32_t(buf.bytes_in_buffer));
        if (!parsed) {
            if (job.check && job.sum.frames_parsed > 0 && is_frame_error(frame.error)) {
                job.carried_error = frame.error;
                frame.error = kErrNone;
            }
            break;
        }
        ++job.sum.frames_parsed;
        // The identification element comes from the first frame only.
        if (job.self_describing && job.sum.frames_parsed == 1) take_identification(job);
        if (job.check) job.check->check_frame(unread(buf), frame.bytes_consumed, job.state->repeats_id_fill != 0);
        advance(buf, static_cast<int32_t>(frame.bytes_consumed));
        if (job.self_describing && job.sum.frames_parsed - job.segment_start == ctx.options.segment_frames) emit_segment(job);

        progress.update(buf.file_offset);
        refill(buf);
        if (buf.bytes_in_buffer == 0) break;
        // A parsed frame always takes bytes; this guards the loop regardless.
        if (frame.bytes_consumed == 0) break;
    }
    job.trailing_start = buf.file_offset;
    job.sum.sbr_present = job.sum.sbr_present || job.state->sbr_present != 0;
    return frame.error;
}

// Step 7 of an MP4 input: each sample of the coded track, in file order, is
// one raw data block, parsed with the track's configuration. A segment
// closes early when its skeleton bytes behind its first sample would pass one
// side-data section, so that decompression holds little of them (the first
// gap is handed on as it comes). A sample that does not parse
// ends the coded samples: it and the rest of the file are skeleton.
// The loop starts at sample `first` (behind segments coded side by side).
void block_loop(CompressJob& job, size_t first) {
    Mp4Input& m = *job.mp4;
    Progress progress(job.ctx.options, job.input_name, job.file_size);
    uint64_t pending = 0;  // skeleton bytes of the open segment behind its first sample
    for (size_t i = first; i < m.samples(); ++i) {
        const uint64_t gap = m.gap_before(i);
        if (job.sum.frames_parsed > job.segment_start && pending + gap > Mp4Input::kSkeletonChunk) {
            emit_segment(job);
            pending = 0;
        }
        // The first gap of a segment is handed on as it comes; the others are
        // held until their samples are rebuilt.
        const bool first_in_segment = job.sum.frames_parsed == job.segment_start;
        TrackRun& track = job.tracks[m.track_of(i)];
        RunContext& ctx = *track.ctx;
        DecoderState& st = *track.state;
        size_t n = 0;
        const uint8_t* bytes = m.sample(i, n);
        if (!bytes) return;  // the file gives fewer bytes than it had: the run fails
        FrameInfo info;
        init_reader(st.reader, bytes, uint32_t(std::min<size_t>(n, kFrameWindowBytes)));
        if (!decode_block(ctx, st, info, st.reader)) {
            job.carried_error = info.error;
            job.trailing_start = int64_t(m.sample_offset(i));
            break;
        }
        if (!first_in_segment) pending += gap;
        ++job.sum.frames_parsed;
        if (++track.frames == 1) {
            if (track.ctx == &job.ctx) {
                // The identification element comes from the first block only.
                take_identification(job);
            } else {
                // A further track's comes from its own first block.
                ctx.fill_captured = true;
                flush_stream(ctx, FAACStr);
                ctx.fill_flushed = true;
            }
        }
        if (track.check) track.check->check_frame(bytes, n, st.repeats_id_fill != 0);
        if (job.sum.frames_parsed - job.segment_start == job.ctx.options.segment_frames) {
            emit_segment(job);
            pending = 0;
        }
        progress.update(int64_t(m.sample_offset(i)));
    }
    for (const TrackRun& t : job.tracks) job.sum.sbr_present = job.sum.sbr_present || t.state->sbr_present != 0;
    if (job.sum.frames_parsed == 0) {
        job.mp4->store_whole(std::string("the first sample of the AAC track does not parse (") +
                             error_text(job.carried_error) + ")");
        warn(job.ctx.options, "Note: %s; the file is stored whole.\n", job.mp4->store_reason().c_str());
        job.carried_error = kErrNone;
        job.store_whole = true;
    }
}

// MP4 input of one coded track in independent segments, with -T N: the
// segments the sample loop would cut (segment_frames samples, or fewer where
// the skeleton behind a segment's first sample would pass a section) are
// coded side by side like an ADTS file's, each written behind its gaps and
// skeleton. The same container comes out as from the sample loop. Returns
// the samples coded; the sample loop goes on behind them.
size_t code_mp4_side_by_side(CompressJob& job) {
    RunContext& ctx = job.ctx;
    Mp4Input& m = *job.mp4;
    if (!job.independent || !job.check || job.tracks.size() != 1 || ctx.stream_log || m.samples() == 0) return 0;
    std::vector<size_t> ends;
    size_t open = 0;       // the open segment's first sample
    uint64_t pending = 0;  // skeleton bytes behind its first sample
    for (size_t i = 0; i < m.samples(); ++i) {
        const uint64_t gap = m.gap_before(i);
        if (i > open && pending + gap > Mp4Input::kSkeletonChunk) {
            ends.push_back(i);
            open = i;
            pending = 0;
        }
        if (i != open) pending += gap;
        if (int64_t(i + 1 - open) == ctx.options.segment_frames) {
            ends.push_back(i + 1);
            open = i + 1;
            pending = 0;
        }
    }
    if (open < m.samples()) ends.push_back(m.samples());
    const auto first_of = [&](size_t j) { return j == 0 ? size_t(0) : ends[j - 1]; };

    // The first sample's identification element, which every segment knows.
    SegmentStart start;
    start.options = ctx.options;
    start.prior_override = ctx.prior_override;
    DecoderState first_state = *job.segment_state;
    {
        size_t n = 0;
        const uint8_t* bytes = m.sample(0, n);
        if (!bytes) return 0;
        auto scratch = std::make_unique<RunContext>();
        scratch->options = ctx.options;
        for (int s = 0; s < kNumStreams; ++s) init_encoder(scratch->streams[s].coder);
        scratch->fill_captured = scratch->options.layout;
        FrameInfo info;
        init_reader(first_state.reader, bytes, uint32_t(std::min<size_t>(n, kFrameWindowBytes)));
        if (!decode_block(*scratch, first_state, info, first_state.reader)) return 0;
        const ElementStream& faac = scratch->streams[FAACStr];
        start.id_string.assign(faac.values, faac.values + faac.count);
    }
    DecoderState later_state = *job.segment_state;
    later_state.id_fill_bits = first_state.id_fill_bits;
    later_state.id_fill_nbits = first_state.id_fill_nbits;
    start.state = &later_state;

    Progress progress(ctx.options, job.input_name, job.file_size);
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

// Step 8: writes the container (also after a frame error: the output holds
// the frames before it) and moves every complete temporary to its final
// name. After a failure no output of this run stays.
Error finish_outputs(CompressJob& job, int& status) {
    if (job.self_describing) {
        const Error e = finish_self_describing(job, status);
        if (e) {
            discard_outputs(job.files);
            return e;
        }
    } else if (write_container(job.ctx, job.outs.data(), int(job.outs.size())) != 0 ||
               std::fflush(job.outs[0]) != 0) {
        size_t failed = 0;
        while (failed + 1 < job.outs.size() && !std::ferror(job.outs[failed])) ++failed;
        if (!std::ferror(job.outs[failed])) failed = 0;
        discard_outputs(job.files);
        return Error(kErrWriteOutput, job.out_names[failed]);
    } else {
        for (std::FILE* f : job.outs) {
            const long end = std::ftell(f);
            if (end > 0) job.sum.output_bytes += uint64_t(end);
        }
    }
    for (size_t i = 0; i < job.files.size(); ++i) {
        if (commit_output(job.files[i])) continue;
        // Outputs written in place (a device, a FIFO) are never removed.
        for (size_t j = 0; j < i; ++j)
            if (!job.files[j].in_place) std::remove(job.files[j].path.c_str());
        for (size_t j = i + 1; j < job.files.size(); ++j) discard_output(job.files[j]);
        return Error(kErrWriteOutput, job.out_names[i]);
    }
    job.sum.outputs = job.out_names;
    return {};
}

// Reports an error and gives the exit status it means.
int fail(const RunOptions& o, const Error& e) {
    report(o, e);
    if (is_refusal(e.code) || e.code == kErrAdifInput || e.code == kErrRawInput || e.code == kErrTsInput ||
        e.code == kErrLatmInput || e.code == kErrMp4Input)
        warn(o, "The input is refused; no output file was written.\n");
    return 1;
}

// What an attempt is to do, and what it found: the plain form refused the
// frames' elements and the layout form could take them (wants_layout), or
// the coded samples of an MP4 input ended early behind size tables it had
// blanked in front of them (wants_tables_kept). Either way nothing was
// kept and nothing reported.
struct Attempt {
    bool layout_retry = false;
    bool tables_ahead = true;
    bool wants_layout = false;
    bool wants_tables_kept = false;
};

// One attempt over an open input.
int compress_attempt(RunContext& ctx, const std::string& input_name, std::FILE* in, CompressIo* io,
                     CompressSummary& sum, bool from_file, Attempt& a, bool retry) {
    sum = CompressSummary{};
    CompressJob job(ctx, input_name, in, io, sum);
    job.from_file = from_file;
    job.layout_retry = a.layout_retry;
    job.tables_ahead = a.tables_ahead;
    job.retry = retry;
    open_input(job);
    skip_leading_tags(job);
    Error e = detect_kind(job);
    if (!e) e = set_up_decoder(job);
    if (!e) e = refuse_unsupported(job);
    if (!e) job.segment_state = std::make_unique<DecoderState>(*job.state);
    if (e) {
        sum.last_error = e.code;
        return fail(ctx.options, e);
    }
    e = open_outputs(job);
    if (e) return fail(ctx.options, e);

    ErrorCode frame_error = kErrNone;
    if (job.mp4) {
        if (!job.store_whole) {
            const size_t coded = job.ctx.options.threads > 1 ? code_mp4_side_by_side(job) : 0;
            if (coded < job.mp4->samples()) block_loop(job, coded);
        }
        if (job.mp4->read_failed()) {
            discard_outputs(job.files);
            sum.last_error = kErrReadInput;
            return fail(ctx.options, Error(kErrReadInput, job.input_name));
        }
    } else {
        if (!code_segments_side_by_side(job)) frame_error = frame_loop(job);
    }
    sum.last_error = frame_error;
    job.state.reset();
    const bool layout_would_take = frame_error == kErrUnsupportedChannels || frame_error == kErrCoupling ||
                                   job.carried_error == kErrCoupling;
    bool every_layout = ctx.options.layout;
    for (const TrackRun& t : job.tracks) every_layout = every_layout && t.ctx->options.layout;
    if (layout_would_take && !every_layout && job.self_describing && !ctx.options.static_mode) {
        discard_outputs(job.files);
        a.wants_layout = true;
        return 0;
    }
    // The blanked entries of the samples not coded could not be given back.
    if (job.carried_error && job.blanked_ahead > 0) {
        discard_outputs(job.files);
        a.wants_tables_kept = true;
        return 0;
    }
    if (frame_error == kErrStaticStereo || is_refusal(frame_error)) {
        discard_outputs(job.files);
        return fail(ctx.options, Error(frame_error));
    }
    if (frame_error) report(ctx.options, Error(frame_error));

    if (job.carried_error)
        note(ctx.options, job.mp4 ? "The coded samples end at byte %lld (%s); the rest of the file is carried as it is.\n"
                                  : "The frames end at byte %lld (%s); the rest of the file is carried as it is.\n",
             static_cast<long long>(job.trailing_start), error_text(job.carried_error));
    int status = frame_error ? 1 : 0;
    e = finish_outputs(job, status);
    if (e) return fail(ctx.options, e);
    if (job.self_describing && !sum.stored)
        note(ctx.options, "Container: %llu bytes, of which %llu bytes of side data (%llu frames patched).\n",
             static_cast<unsigned long long>(sum.container_bytes), static_cast<unsigned long long>(sum.side_bytes),
             static_cast<unsigned long long>(sum.patched_frames));
    if (sum.stored && !sum.verify_failed && !job.store_whole)
        note(ctx.options, "The input is stored whole: the models would not make it smaller.\n");
    if (sum.sbr_present && (!job.self_describing || job.lossy))
        warn(ctx.options, "Warning: the input carries SBR (HE-AAC) data, which is not kept: "
             "the rebuilt file will hold the AAC core only.\n");
    if (job.lossy && status == 0 && !sum.stored) {
        warn(ctx.options, "Warning: a lossy option (-s, -l or -h) was given: the rebuilt file will not be "
             "the original audio.\n");
        status = 2;
    }
    sum.input_bytes = uint64_t(job.file_size);
    // A lossy container is checked to rebuild without damage only; one
    // stored whole holds the original.
    sum.verified = job.self_describing && ctx.options.verify && (!job.lossy || sum.stored);
    return status;
}

// One run over an open input. A stream whose first header says mono or
// stereo but whose frames hold other elements (an LFE, two single channel
// elements, a coupling element) is coded again, from a fresh run context,
// in the layout form; an MP4 input whose coded samples end early behind
// size tables blanked in front of them, again with those tables kept.
int run_compression(RunContext& ctx, const std::string& input_name, std::FILE* in, CompressIo* io,
                    CompressSummary& sum, bool from_file = false) {
    Attempt a;
    for (bool retry = false;; retry = true) {
        a.wants_layout = a.wants_tables_kept = false;
        const int status = compress_attempt(ctx, input_name, in, io, sum, from_file, a, retry);
        if (!a.wants_layout && !a.wants_tables_kept) return status;
        RunOptions options = ctx.options;
        if (a.wants_layout) {
            options.layout = true;
            a.layout_retry = true;
        }
        if (a.wants_tables_kept) a.tables_ahead = false;
        std::vector<StreamEvent>* log = ctx.stream_log;
        if (log) log->clear();
        const std::vector<uint8_t>* priors = ctx.prior_override;
        ctx = RunContext();
        ctx.options = options;
        ctx.stream_log = log;
        ctx.prior_override = priors;
        std::fseek(in, 0, SEEK_SET);
    }
}

}  // namespace

std::string compressed_output_name(const RunOptions& o, const std::string& input_name) {
    if (o.dump_blocks) return stream_file_name(output_stem(o, input_name), 0);
    return o.output_name_set && !o.output_name.empty() ? o.output_name : file_stem(input_name) + ".swp";
}

int compress_file(RunContext& ctx, const std::string& input_name, CompressSummary* summary) {
    CompressSummary local;
    const bool from_stdin = input_name == kStdinName;
    // Standard input is read whole into an unnamed temporary first: the run
    // reads its input twice (checksum, frames) and seeks in it.
    std::FILE* in = from_stdin ? spool_stdin() : std::fopen(input_name.c_str(), "rb");
    if (!in) return fail(ctx.options, Error(from_stdin ? kErrReadInput : kErrOpenInput, input_name));
    const int status = run_compression(ctx, from_stdin ? std::string(kStdinLabel) : input_name, in, nullptr,
                                       summary ? *summary : local, !from_stdin);
    std::fclose(in);
    return status;
}

int compress_stream(RunContext& ctx, const std::string& input_name, CompressIo& io, CompressSummary* summary) {
    CompressSummary local;
    if (!io.input) return fail(ctx.options, Error(kErrOpenInput, input_name));
    return run_compression(ctx, input_name, io.input, &io, summary ? *summary : local);
}

}  // namespace brevane
