#include "engine/compress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "container/checksum.h"
#include "container/container.h"
#include "container/format.h"
#include "container/general_compressor.h"
#include "engine/compress_job.h"
#include "engine/input_buffer.h"
#include "engine/container_writer.h"
#include "engine/foreign_format.h"
#include "engine/frame_check.h"
#include "engine/input_kind.h"
#include "engine/latm_input.h"
#include "engine/ts_input.h"
#include "engine/mp4_input.h"
#include "engine/rebuild.h"
#include "engine/messages.h"
#include "engine/segment_coder.h"
#include "engine/side_by_side.h"
#include "parse/decoder.h"
#include "stage/model_priors.h"
#include "stage/run_context.h"
#include "syntax/channel_layout.h"
#include "syntax/sample_rates.h"

namespace brevane {

namespace {

// Walks the ADTS frames of the whole stream by their frame lengths to find
// the play time, the mean bit rate and where segments would start.
StreamInfo adts_scan(InputBuffer& buf, int64_t segment_frames) {
    StreamInfo info;
    int32_t frames = 0;
    int64_t total = 0;
    uint32_t sample_rate_scan = 0;
    while (buf.bytes_in_buffer > 7 && at_adts_sync(unread(buf), size_t(buf.bytes_in_buffer))) {
        const uint8_t* d = unread(buf);
        if (frames == 0) sample_rate_scan = sample_rate_of(adts_sf_index(d));
        const int32_t frame_length = adts_frame_length(d);
        // A length that does not even cover its own header cannot lead on.
        if (frame_length < adts_header_length(d)) break;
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

// Step 1: the input's size (and for the self-describing form its
// checksum), and its first bytes in the buffer.
void open_input(CompressJob& job) {
    RunOptions& o = job.ctx.options;
    job.self_describing = !o.dump_blocks && !o.headerless;
    // The strong level takes version 5 (the list shapes) and the middle one
    // version 4 (the band-level scalefactors) unless another is asked for;
    // version 4 codes the strong level as that version did, version 3 as
    // that one did and has no middle one, and an earlier one (or a form that
    // is always of the first generation) has the default level only.
    const int asked = o.level == kLevelStrong   ? kStrongFormatVersion
                      : o.level == kLevelMiddle ? kMiddleFormatVersion
                                                : kDefaultFormatVersion;
    o.generation = !job.self_describing || o.static_mode ? 1 : o.generation ? o.generation : asked;
    if (o.generation < kLevelHeaderFrom || (o.level == kLevelMiddle && o.generation < kStrongWarmFrom))
        o.level = kLevelDefault;
    if (o.segment_frames <= 0) o.segment_frames = segment_frames_for(o);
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
        std::vector<uint8_t> chunk(job.file_size > 0 && job.file_size < (1 << 20) ? size_t(job.file_size) : 1 << 20);
        Progress progress(o, Stage::reading, job.file_size);
        int64_t done = 0;
        size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), job.in)) > 0) {
            sum.update(chunk.data(), n);
            estimate.update(chunk.data(), n);
            done += int64_t(n);
            progress.update(done);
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
    // A tag whose size runs past the end of the file says nothing true of
    // where the audio starts: its bytes are looked through for the first
    // frame, as junk in front of it would be.
    if (job.audio_start > job.file_size) job.audio_start = 0;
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

// A transport stream or LOAS input is coded losslessly into the
// self-describing form only: the frames taken out of it are read from here
// on as an ADTS input (junk in front of the first frame carried like a
// leading tag), or a transport stream's PIDs as tracks. One without frames to code is stored whole; LOAS frames of
// a form that cannot be carried are refused.
Error open_demuxed(CompressJob& job) {
    const RunOptions& o = job.ctx.options;
    const bool ts = job.kind == InputKind::mpeg_ts;
    if (!job.self_describing || job.lossy || o.tns_in_static) return Error(ts ? kErrTsInput : kErrLatmInput);
    if (ts) {
        auto input = std::make_unique<TsInput>(job.in, job.file_size, job.audio_start);
        if (input->tracks_form()) {
            job.ts_tracks = input.get();
            for (size_t i : job.ts_dropped) input->drop_frame(i);
        }
        job.demuxed = std::move(input);
    } else {
        auto latm = std::make_unique<LatmInput>(job.in, job.file_size, job.audio_start);
        if (!latm->refusal().empty()) return Error(kErrLatmForm, job.input_name + ": " + latm->refusal());
        job.demuxed = std::move(latm);
    }
    if (job.demuxed->read_failed()) return Error(kErrReadInput, job.input_name);
    // Its PIDs as tracks: the frames are taken from the input itself.
    if (job.ts_tracks) return {};
    if (job.demuxed->found()) {
        job.in = job.demuxed->es_file();
        job.buf.file = job.in;
        fill_buffer(job.buf, 0);
        job.audio_start = 0;
        const bool at_frame = at_adts_sync(unread(job.buf), size_t(job.buf.bytes_in_buffer));
        const int64_t start =
            at_frame ? 0 : find_adts_start(unread(job.buf), size_t(job.buf.bytes_in_buffer));
        if (start >= 0) {
            advance(job.buf, static_cast<int32_t>(start));
            refill(job.buf);
            job.audio_start = start;
            job.kind = InputKind::adts;
            return {};
        }
    }
    warn(o, "Note: %s; the file is stored whole.\n", job.demuxed->nothing_found().c_str());
    job.store_whole = true;
    return {};
}

// Step 3: what the input holds; empty inputs stop here, MP4 inputs,
// transport streams and LOAS frames are opened.
Error detect_kind(CompressJob& job) {
    uint8_t head[16] = {};
    const long position = std::ftell(job.in);
    std::fseek(job.in, 0, SEEK_SET);
    const size_t head_n = std::fread(head, 1, sizeof head, job.in);
    std::fseek(job.in, position, SEEK_SET);
    job.kind = detect_input_kind(head, head_n, unread(job.buf), size_t(job.buf.bytes_in_buffer));
    if (job.kind == InputKind::mp4) return open_mp4(job);
    if (job.kind == InputKind::mpeg_ts || job.kind == InputKind::latm) return open_demuxed(job);
    if (job.kind == InputKind::raw) {
        // Another format is named before any AAC frame is looked for in it
        // (an MP3's bytes can hold what looks like an ADTS header).
        const ErrorCode other =
            foreign_format(head, head_n, unread(job.buf), size_t(job.buf.bytes_in_buffer));
        if (other) return Error(other, job.input_name);
        // Junk in front of the frames: it is carried (or, in the headerless
        // form, left out) like a leading tag.
        const int64_t start = find_adts_start(unread(job.buf), size_t(job.buf.bytes_in_buffer));
        // Junk in front of transport stream packets or LOAS frames that
        // come before any such frame.
        InputKind carrier = InputKind::raw;
        const int64_t carrier_start =
            find_carrier_start(unread(job.buf), size_t(job.buf.bytes_in_buffer), carrier);
        if (carrier_start > 0 && (start < 0 || carrier_start < start)) {
            job.audio_start += carrier_start;
            job.kind = carrier;
            return open_demuxed(job);
        }
        if (start > 0) {
            advance(job.buf, static_cast<int32_t>(start));
            refill(job.buf);
            job.audio_start += start;
            job.kind = InputKind::adts;
        }
    }
    return {};
}

// A transport stream's track: its parser set up from its first frame's
// ADTS header.
Error first_frame_state(CompressJob& job, size_t track, RunContext& ctx, DecoderState& st) {
    size_t n = 0;
    const uint8_t* first = job.ts_tracks->first_frame(track, n);
    if (!first) {
        // (Its frames were all dropped: its configuration stands for them.)
        const BlockConfig& c = job.ts_tracks->config(track);
        st.adts_header_present = 1;
        st.sf_index = c.sf_index;
        st.object_type = c.object_type;
        st.channel_configuration = c.channel_configuration;
        return {};
    }
    uint32_t sample_rate = 0;
    uint8_t channels = 0;
    if (decoder_init(ctx, st, first, uint32_t(n), sample_rate, channels) < 0) return Error(st.init_error);
    return {};
}

// Step 4: the stream's play time and rate, the parser's set-up and the
// file information line.
Error set_up_decoder(CompressJob& job) {
    if (job.store_whole && !job.mp4) {
        job.state = decoder_open();
        job.sum.input_kind = job.kind;
        note(job.ctx.options, "%s file info:\n%s\n\n", job.input_name.c_str(),
             job.kind == InputKind::mpeg_ts ? "MPEG-TS" : "LOAS");
        return {};
    }
    if (job.ts_tracks) {
        // The first track's first frame sets the parser up.
        job.state = decoder_open();
        job.sum.input_kind = InputKind::mpeg_ts;
        Error e = first_frame_state(job, 0, job.ctx, *job.state);
        if (e) return e;
        const BlockConfig& c = job.ts_tracks->config(0);
        job.sum.sample_rate = sample_rate_of(c.sf_index);
        job.sum.channels = c.channel_configuration;
        job.configuration = c.channel_configuration;
        if (!job.retry)
            note(job.ctx.options, "%s file info:\n%s\n\n", job.input_name.c_str(), job.ts_tracks->describe().c_str());
        return {};
    }
    if (job.mp4) {
        // The track's configuration stands for the ADTS header's.
        job.state = decoder_open();
        job.sum.input_kind = InputKind::mp4;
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
    InputKind header_type = InputKind::raw;
    if (job.kind == InputKind::adts) {
        job.info = adts_scan(buf, job.ctx.options.segment_frames);
        std::fseek(job.in, static_cast<long>(job.audio_start), SEEK_SET);
        fill_buffer(buf, job.audio_start);
        header_type = InputKind::adts;
    } else if (job.kind == InputKind::adif) {
        job.info = adif_info(buf, job.file_size);
        header_type = InputKind::adif;
    }
    job.sum.input_kind = !job.demuxed                                     ? header_type
                         : job.demuxed->kind() == InputKindCode::mpeg_ts ? InputKind::mpeg_ts
                                                                         : InputKind::latm;

    if (header_type == InputKind::adts && buf.bytes_in_buffer >= 4)
        job.configuration = adts_channel_configuration(unread(buf));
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
    if (job.demuxed) note(job.ctx.options, "%s: ", job.demuxed->describe().c_str());
    if (header_type == InputKind::adts)
        note(job.ctx.options, "ADTS, %.3f sec, %d kbps, %d Hz, %s\n\n", double(job.info.length_seconds), job.info.bitrate_kbps,
             int(sample_rate), layout_name(job.configuration));
    else if (header_type == InputKind::adif)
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
    if (job.store_whole && !job.mp4) return {};
    if (job.mp4 || job.ts_tracks)
        return !job.store_whole && configuration_needs_layout(job.configuration) ? take_layout_form(job) : Error();
    if (!job.state->adts_header_present) return Error(job.kind == InputKind::adif ? kErrAdifInput : kErrRawInput);
    if (job.state->sf_index >= kNumSampleRateIndexes) return Error(kErrUnsupportedRate);
    if (configuration_needs_layout(job.configuration)) return take_layout_form(job);
    return {};
}

ContainerHeader header_of(const CompressJob& job) {
    ContainerHeader h;
    const RunOptions& o = job.ctx.options;
    h.version = uint8_t(o.generation);
    set_writer_version(h);
    h.level = uint8_t(o.level);
    bool layout = o.layout;
    for (const TrackRun& t : job.tracks) layout = layout || t.ctx->options.layout;
    h.flags = uint8_t((job.lossy ? kFlagLossy : 0) | (layout ? kFlagLayout : 0) |
                      (several_tracks(job) || job.ts_tracks ? kFlagTracks : 0) | (job.independent ? kFlagIndependent : 0) |
                      job.carrier->form_flags() | kFlagSealed);
    h.input_kind = job.carrier->kind_code();
    h.options = uint8_t((o.static_mode ? kOptionStatic : 0) | (o.tns_in_static ? kOptionTns : 0));
    h.lo_cutoff = o.lo_cutoff;
    h.hi_cutoff = o.hi_cutoff;
    h.original_size = uint64_t(job.file_size);
    h.original_checksum = job.checksum;
    const size_t slash = job.input_name.rfind('/');
    h.original_name = slash == std::string::npos ? job.input_name : job.input_name.substr(slash + 1);
    return h;
}

void write_side(CompressJob& job, uint8_t tag, const std::vector<uint8_t>& raw) {
    if (raw.empty()) return;
    const std::vector<uint8_t> packed = gp_compress(raw.data(), raw.size(), kSideDataLevel);
    job.writer->section(tag, packed.data(), packed.size());
    job.sum.side_bytes += packed.size() + kSectionOverhead;
}

// The header and the carrier's side data in front of the first frame.
void start_container(CompressJob& job) {
    job.writer = std::make_unique<ContainerWriter>(job.outs[0], job.memory_output, job.ctx.options.verify,
                                                   job.ctx.options, job.input_name);
    job.writer->header(header_of(job));
    std::vector<bool> layouts;
    for (const TrackRun& t : job.tracks) layouts.push_back(t.ctx->options.layout);
    job.blanked_ahead = job.carrier->lead(side_sinks(job), layouts, job.tables_ahead);
}

}  // namespace

SideSinks side_sinks(CompressJob& job) {
    SideSinks out;
    out.packed = [&job](uint8_t tag, const std::vector<uint8_t>& raw) { write_side(job, tag, raw); };
    out.plain = [&job](uint8_t tag, const std::vector<uint8_t>& raw) {
        job.writer->section(tag, raw.data(), raw.size());
        job.sum.side_bytes += raw.size() + kSectionOverhead;
    };
    return out;
}

namespace {

// The frames [start, end) of one run, its share of the open segment:
// their patches and repeats (indexes within the segment's frames of the
// run), then their count and coded streams. The coders start again for the
// next segment.
void emit_streams(CompressJob& job, RunContext& ctx, FrameCheck* check, int64_t start, int64_t end) {
    uint64_t frames_checksum = 0, frames_bytes = 0;
    if (check) {
        const FrameCheck::SegmentSides sides = check->take_segment_sides(uint64_t(start));
        frames_checksum = sides.frames_checksum;
        frames_bytes = sides.frames_bytes;
        job.sum.patched_frames += sides.patched_frames;
        write_side(job, kSectionFramePatches, sides.patches);
        write_side(job, kSectionIdRepeats, sides.repeats);
    }
    finish_coded_streams(ctx);
    std::vector<uint8_t> payload;
    put_u64(payload, uint64_t(end - start));
    append_coded_streams(ctx, payload);
    job.writer->coded_segment(payload.data(), payload.size(), frames_checksum, frames_bytes);
    for (int s = 0; s < kNumStreams; ++s) init_encoder(ctx.streams[s].coder);
    ctx.models.coding.global_gain_count = 0;
}

// Closes the open segment. MP4: its gaps (and tracks) and skeleton bytes
// come first; with several tracks each track that has samples in the
// segment gives its share in turn.
void emit_segment(CompressJob& job) {
    job.carrier->segment_side_in_turn(job.segment_start, job.sum.frames_parsed, side_sinks(job));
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
    close_identification(job.ctx);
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
    read_chunks(job.io.input, 0, job.file_size, [&job](const std::vector<uint8_t>& chunk) {
        const std::vector<uint8_t> packed = gp_compress(chunk.data(), chunk.size(), kStoredLevel);
        job.writer->section(kSectionStored, packed.data(), packed.size());
    });
    job.sum.stored = true;
    job.sum.side_bytes = 0;
    job.sum.patched_frames = 0;
    return job.writer->end();
}

// Step 8 of the self-describing form: the last segment, the bytes behind the
// frames and the end; the check's verdict; the stored form instead when the
// check failed or when it is smaller.
Error finish_self_describing(CompressJob& job) {
    if (!job.store_whole) {
        if (job.sum.frames_parsed > job.segment_start || job.segment_start == 0) emit_segment(job);
        job.carrier->tail(job.sum.frames_parsed, side_sinks(job));
        if (job.carrier->read_failed()) return Error(kErrReadInput, job.input_name);
    }
    // A file stored whole from the start needs no check of the coded form.
    bool ok = job.store_whole || (job.writer->end() && checks_in_step(job) && job.segments_in_step);
    if (job.writer->write_failed()) return Error(kErrWriteOutput);
    if (!ok) {
        warn(job.ctx.options,
             "Warning: the container would not rebuild %s byte for byte; the input is stored whole instead.\n",
             job.input_name.c_str());
        job.sum.verify_failed = true;
    }
    // The stored form would take the header, the input as zstd makes it
    // and two sections' own bytes.
    const uint64_t stored_size = serialize_header(header_of(job)).size() + job.stored_estimate + 2 * kSectionOverhead;
    if (!ok || job.store_whole || job.writer->size() >= stored_size) {
        if (!write_stored(job)) return Error(kErrWriteOutput);
    }
    job.sum.container_bytes = job.writer->size();
    job.sum.output_bytes = job.writer->size();
    if (job.memory_output) {
        const std::vector<uint8_t>& bytes = job.writer->memory();
        std::FILE* f = job.outs[0];
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0)
            return Error(kErrWriteOutput);
    }
    return {};
}

// MP4, or a transport stream's PIDs as tracks: a run per coded track. The
// first is the job's own; each further track gets its models, streams,
// parser state and check, in the layout form when its configuration needs
// it (or when the plain form was refused).
Error set_up_tracks(CompressJob& job) {
    if (job.store_whole || (!job.mp4 && !job.ts_tracks)) return {};
    job.tracks.resize(job.mp4 ? job.mp4->tracks() : job.ts_tracks->tracks());
    // Several tracks' models run on from segment to segment (and so do a
    // transport stream's tracks, however many).
    if (job.tracks.size() > 1 || job.ts_tracks) job.independent = false;
    for (size_t i = 0; i < job.tracks.size(); ++i) {
        TrackRun& t = job.tracks[i];
        if (i == 0) {
            t.ctx = &job.ctx;
            t.state = job.state.get();
            t.check = job.check.get();
            continue;
        }
        const BlockConfig& c = job.mp4 ? job.mp4->config(i) : job.ts_tracks->config(i);
        t.own_ctx = std::make_unique<RunContext>(kModelsLater);
        t.ctx = t.own_ctx.get();
        RunOptions options = job.ctx.options;
        options.layout = job.layout_retry || configuration_needs_layout(c.channel_configuration);
        start_encoding(*t.ctx, options, job.ctx.prior_override);
        t.ctx->strong_prior_override = job.ctx.strong_prior_override;
        t.own_state = decoder_open();
        t.state = t.own_state.get();
        if (job.mp4) {
            configure_blocks(*t.state, c);
        } else {
            const Error e = first_frame_state(job, i, *t.ctx, *t.state);
            if (e) return e;
        }
        if (job.check) {
            t.own_check = std::make_unique<FrameCheck>(*t.ctx);
            if (job.mp4) t.own_check->carry_blocks(c);
            t.check = t.own_check.get();
        }
    }
    return {};
}

// Step 6: the container, or one stream per element stream. A container
// stream that can be rewound is written straight into (from its start: an
// earlier attempt may have written to it); any other is gathered in memory.
Error open_outputs(CompressJob& job) {
    const RunOptions& o = job.ctx.options;
    const size_t wanted = o.dump_blocks ? size_t(kNumStreams) : 1;
    if (job.io.outputs.size() != wanted) return Error(kErrCreateOutput);
    job.outs = job.io.outputs;
    job.memory_output = !job.io.seekable_output || o.dump_blocks;
    if (!job.memory_output) {
        std::FILE* f = job.outs[0];
        if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0 || ::ftruncate(::fileno(f), 0) != 0)
            return Error(kErrWriteOutput);
    }
    // (The layout form carries every fill element whole, in its place.)
    start_encoding(job.ctx, RunOptions(job.ctx.options), job.ctx.prior_override);
    // Lossless runs of the self-describing form rebuild every frame as it
    // is coded and carry what does not come back.
    if (job.self_describing && !job.lossy) job.check = std::make_unique<FrameCheck>(job.ctx);
    if (job.check && job.mp4 && !job.store_whole) job.check->carry_blocks(job.mp4->config());
    const Error e = set_up_tracks(job);
    if (e) return e;
    job.carrier = make_carrier(job);
    if (job.self_describing) start_container(job);
    if (!job.retry)
        note(job.ctx.options, o.dump_blocks ? "Write data blocks to .csv files\n\n" : "Write data blocks to .swp file\n\n");
    return {};
}

// Step 7: parses and stages the frames the carrier hands over, in turn,
// until the input ends or a frame fails; returns the error of the last frame
// (kErrNone at the end, or when the carrier carries the failed frame and
// the rest of the input). Each frame is parsed with its track's run (MP4
// of several tracks); segments end where the carrier says (the last one is
// closed by the finish).
ErrorCode frame_loop(CompressJob& job) {
    Carrier& c = *job.carrier;
    Progress progress(job.ctx.options, Stage::compressing, job.file_size);
    FrameInfo info;
    CarriedFrame f;
    while (c.next(f)) {
        TrackRun* track = job.tracks.empty() ? nullptr : &job.tracks[f.track];
        RunContext& ctx = track ? *track->ctx : job.ctx;
        DecoderState& st = track ? *track->state : *job.state;
        FrameCheck* check = track ? track->check : job.check.get();
        if (!c.parse(ctx, st, info, f)) {
            info.error = c.failed(info.error, job.sum.frames_parsed, job.check != nullptr, job.carried_error);
            break;
        }
        ++job.sum.frames_parsed;
        const int64_t own_frames = track ? ++track->frames : job.sum.frames_parsed;
        if (own_frames == 1 && job.self_describing) {
            // The identification element comes from the first frame only; a
            // further track's from its own first block.
            if (&ctx == &job.ctx)
                take_identification(job);
            else
                close_identification(ctx);
        }
        if (check) check->check_frame(f.bytes, f.consumed, st.repeats_id_fill != 0);
        c.taken(f);
        if (job.self_describing && c.segment_ends(job.sum.frames_parsed, job.segment_start)) emit_segment(job);
        progress.update(c.progress_at());
    }
    if (job.state) job.sum.sbr_present = job.sum.sbr_present || job.state->sbr_present != 0;
    for (const TrackRun& t : job.tracks) job.sum.sbr_present = job.sum.sbr_present || t.state->sbr_present != 0;
    if (job.sum.frames_parsed == 0) {
        const std::string why = c.nothing_parsed(job.carried_error);
        if (!why.empty()) {
            warn(job.ctx.options, "Note: %s; the file is stored whole.\n", why.c_str());
            job.carried_error = kErrNone;
            job.store_whole = true;
        }
    }
    return info.error;
}

// Step 8: writes the container (also after a frame error: the output holds
// the frames before it).
Error finish_outputs(CompressJob& job) {
    if (job.self_describing) return finish_self_describing(job);
    if (write_container(job.ctx, job.outs.data(), int(job.outs.size())) != 0) return Error(kErrWriteOutput);
    for (std::FILE* f : job.outs) {
        if (std::fflush(f) != 0) return Error(kErrWriteOutput);
        const long end = std::ftell(f);
        if (end > 0) job.sum.output_bytes += uint64_t(end);
    }
    return {};
}

// What an attempt is to do, and what it found: the plain form refused the
// frames' elements and the layout form could take them (wants_layout), the
// coded samples of an MP4 input ended early behind size tables it had
// blanked in front of them (wants_tables_kept), or a frame of a transport
// stream's tracks did not parse (wants_drop: the parse staged part of it
// already, so the run starts again without it). Either way nothing was
// kept and nothing reported.
struct Attempt {
    bool layout_retry = false;
    bool tables_ahead = true;
    bool wants_layout = false;
    bool wants_tables_kept = false;
    // A transport stream's tracks: the frames that did not parse, each an
    // index among the frames left by those before it; they are carried as
    // stream runs in the next attempt (wants_drop).
    std::vector<size_t> dropped_frames;
    bool wants_drop = false;
};

// Frames of a transport stream's tracks that may fail to parse and still
// leave the frames behind them coded (each one takes an attempt more, so
// only when at least kMinFramesBehindDrop frames are behind it).
constexpr size_t kMaxDroppedFrames = 4;
constexpr size_t kMinFramesBehindDrop = 16;

// One attempt over an open input.
Error compress_attempt(RunContext& ctx, const std::string& input_name, CompressIo& io, CompressSummary& sum,
                       Attempt& a, bool retry) {
    sum = CompressSummary{};
    CompressJob job(ctx, input_name, io, sum);
    job.layout_retry = a.layout_retry;
    job.tables_ahead = a.tables_ahead;
    job.ts_dropped = a.dropped_frames;
    job.retry = retry;
    open_input(job);
    skip_leading_tags(job);
    Error e = detect_kind(job);
    if (!e) e = set_up_decoder(job);
    if (!e) e = refuse_unsupported(job);
    if (!e) job.segment_state = std::make_unique<DecoderState>(*job.state);
    if (e) {
        sum.last_error = e.code;
        return e;
    }
    e = open_outputs(job);
    if (e) return e;

    // Independent segments are coded side by side (one at a time with one
    // thread); the frames in turn go on behind those taken.
    ErrorCode frame_error = kErrNone;
    if (!job.store_whole && !code_segments_side_by_side(job)) frame_error = frame_loop(job);
    job.trailing_start = job.carrier->frames_end();
    if (job.carrier->read_failed()) {
        sum.last_error = kErrReadInput;
        return Error(kErrReadInput, job.input_name);
    }
    sum.last_error = frame_error;
    job.state.reset();
    // (A stream whose channels change, mono to stereo say, keeps its
    // frames coded in the layout form, which names every frame's elements.)
    const bool layout_would_take = frame_error == kErrUnsupportedChannels || frame_error == kErrCoupling ||
                                   job.carried_error == kErrCoupling ||
                                   job.carried_error == kErrConfigurationChange;
    bool every_layout = ctx.options.layout;
    for (const TrackRun& t : job.tracks) every_layout = every_layout && t.ctx->options.layout;
    if (layout_would_take && !every_layout && job.self_describing && !ctx.options.static_mode) {
        a.wants_layout = true;
        return {};
    }
    // The blanked entries of the samples not coded could not be given back.
    if (job.carried_error && job.blanked_ahead > 0) {
        a.wants_tables_kept = true;
        return {};
    }
    if (job.ts_tracks && job.carried_error && a.dropped_frames.size() < kMaxDroppedFrames &&
        job.ts_tracks->frames() > size_t(job.sum.frames_parsed) + kMinFramesBehindDrop) {
        a.dropped_frames.push_back(size_t(job.sum.frames_parsed));
        a.wants_drop = true;
        return {};
    }
    // (A transport stream's tracks carry whatever ends their frames.)
    if (job.ts_tracks && job.carried_error) frame_error = kErrNone;
    if (frame_error == kErrStaticStereo || is_refusal(frame_error)) return Error(frame_error);
    if (!a.dropped_frames.empty())
        note(ctx.options, "%zu frame%s that did not parse %s carried as %s.\n", a.dropped_frames.size(),
             a.dropped_frames.size() == 1 ? "" : "s", a.dropped_frames.size() == 1 ? "is" : "are",
             a.dropped_frames.size() == 1 ? "it is" : "they are");

    if (job.carried_error)
        note(ctx.options, job.mp4 ? "The coded samples end at byte %lld (%s); the rest of the file is carried as it is.\n"
                          : job.ts_tracks ? "The coded frames end at the packet at byte %lld (%s); the rest of the audio is "
                                            "carried as it is.\n"
                          : job.demuxed ? "The frames end at byte %lld of the audio taken out of the file (%s); the rest is "
                                          "carried as it is.\n"
                                        : "The frames end at byte %lld (%s); the rest of the file is carried as it is.\n",
             static_cast<long long>(job.trailing_start), error_text(job.carried_error));
    e = finish_outputs(job);
    if (e) return e;
    sum.written = true;
    // Only the headerless form and the stream files keep the frames before
    // a frame error; a self-describing container is whole or not at all.
    sum.incomplete = frame_error != kErrNone && !job.self_describing;
    sum.lossy = job.lossy;
    sum.self_describing = job.self_describing;
    sum.format_version = job.self_describing ? (sum.stored ? kFirstFormatVersion : ctx.options.generation) : 0;
    sum.layout = ctx.options.layout;
    for (const TrackRun& t : job.tracks) sum.layout = sum.layout || t.ctx->options.layout;
    sum.independent = job.independent && !sum.stored;
    sum.tracks = int(job.tracks.size());
    if (job.self_describing && !sum.stored)
        note(ctx.options, "Container: %llu bytes, of which %llu bytes of side data (%llu frames patched).\n",
             static_cast<unsigned long long>(sum.container_bytes), static_cast<unsigned long long>(sum.side_bytes),
             static_cast<unsigned long long>(sum.patched_frames));
    if (sum.stored && !sum.verify_failed && !job.store_whole)
        note(ctx.options, "The input is stored whole: the models would not make it smaller.\n");
    if (sum.sbr_present && (!job.self_describing || job.lossy))
        warn(ctx.options, "Warning: the input carries SBR (HE-AAC) data, which is not kept: "
             "the rebuilt file will hold the AAC core only.\n");
    if (job.lossy && !frame_error && !sum.stored)
        warn(ctx.options, "Warning: a lossy option (-s, -l or -h) was given: the rebuilt file will not be "
             "the original audio.\n");
    sum.input_bytes = uint64_t(job.file_size);
    // A lossy container is checked to rebuild without damage only; one
    // stored whole holds the original.
    sum.verified = job.self_describing && ctx.options.verify && (!job.lossy || sum.stored);
    return frame_error ? Error(frame_error) : Error();
}

}  // namespace

// A stream whose first header says mono or stereo but whose frames hold
// other elements (an LFE, two single channel elements, a coupling element)
// is coded again, from a fresh run context, in the layout form; an MP4
// input whose coded samples end early behind size tables blanked in front
// of them, again with those tables kept; a transport stream's tracks whose
// frame did not parse, again with that frame carried (a few times at most).
Error compress_stream(RunContext& ctx, const std::string& input_name, CompressIo& io, CompressSummary& sum) {
    if (!io.input) return Error(kErrOpenInput, input_name);
    Attempt a;
    for (bool retry = false;; retry = true) {
        a.wants_layout = a.wants_tables_kept = a.wants_drop = false;
        const Error e = compress_attempt(ctx, input_name, io, sum, a, retry);
        if (!a.wants_layout && !a.wants_tables_kept && !a.wants_drop) return e;
        RunOptions options = ctx.options;
        if (a.wants_layout) {
            options.layout = true;
            a.layout_retry = true;
        }
        if (a.wants_tables_kept) a.tables_ahead = false;
        std::vector<StreamEvent>* log = ctx.stream_log;
        if (log) log->clear();
        const std::vector<uint8_t>* priors = ctx.prior_override;
        const std::vector<uint8_t>* strong_priors = ctx.strong_prior_override;
        ctx = RunContext(kModelsLater);
        ctx.options = options;
        ctx.stream_log = log;
        ctx.prior_override = priors;
        ctx.strong_prior_override = strong_priors;
        std::fseek(io.input, 0, SEEK_SET);
    }
}

}  // namespace brevane
