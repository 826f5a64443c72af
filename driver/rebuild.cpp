/*
 * Turns coded streams back into AAC bytes and passes them to a sink piece by piece. Input with the
 * container magic is split into sections, whose leading bytes, frames and trailing bytes go out in
 * that order; other input is parsed directly as coded streams. Both ways meet in rebuild_frames,
 * which decodes through the stream coders in the RunContext. Output is counted and hashed on its
 * way, so an error can surface after bytes have already been delivered, and the caller decides
 * what becomes of them.
 */
#include "driver/rebuild.h"

#include <cstring>
#include <memory>
#include <vector>

#include "container/checksum.h"
#include "container/container.h"
#include "container/format.h"
#include "container/frame_patches.h"
#include "container/general_compressor.h"
#include "stage/run_context.h"
#include "syntax/adts_header.h"
#include "write/frame_writer.h"

namespace brevane {

namespace {

// A valid decompression ends with every stream read exactly to its end.
bool streams_consumed(const RunContext& ctx) {
    for (int s = 0; s < kNumStreams; ++s) {
        const RangeCoder& rc = ctx.streams[s].coder;
        // Leftover input and reads past the end both fail; a stream that ran dry may also stand at
        // its end, so the position alone is not enough.
        if (rc.in != rc.in_end || rc.reads_past_end != 0) return false;
    }
    return true;
}

// The side data of a self-describing container, decompressed.
struct SideData {
    std::vector<uint8_t> leading;
    std::vector<uint8_t> trailing;
    std::vector<FramePatch> patches;
    // Frame numbers, counted from 0, at which repeat_id is set for the decoder.
    std::vector<uint64_t> id_repeats;
};

// Counts and hashes what goes to the sink, and remembers a refusal.
struct CheckedSink {
    const ByteSink& sink;
    RebuildResult& result;
    Checksum64 sum;
    bool ok = true;

    CheckedSink(const ByteSink& s, RebuildResult& r) : sink(s), result(r) {}

    bool put(const uint8_t* data, size_t n) {
        // A refusal is final: the sink is not called again. An empty piece succeeds without
        // reaching the sink, so absent leading or trailing bytes need no special case.
        if (!ok || n == 0) return ok;
        if (!sink(data, n)) {
            ok = false;
            return false;
        }
        sum.update(data, n);
        result.bytes += int64_t(n);
        return true;
    }
};

// The frames of the coded streams, each patched when side data says so.
// With frame_limit the streams may hold the start of one more frame, which
// failed to parse and travels in the trailing bytes: only frame_limit frames
// are rebuilt.
Error rebuild_frames(RunContext& ctx, ContainerData& data, const std::string& name, CheckedSink& out,
                     const SideData* side, bool correct_length, const uint64_t* frame_limit = nullptr) {
    const std::vector<FramePatch>* patches = side ? &side->patches : nullptr;
    size_t next_repeat = 0;
    for (int s = 0; s < kNumStreams; ++s)
        init_decoder(ctx.streams[s].coder, data.streams[s].data(), data.streams[s].size());
    // The counter starts below zero and decoding has to bring it to zero: a gain_count of 300
    // starts at -300. Without a frame limit, overshooting to 2 ends the loop too but is reported
    // as corrupt.
    ctx.coding.global_gain_count = -data.gain_count;

    auto frame = std::make_unique<uint8_t[]>(kMaxAdtsFrameBytes);
    auto rec = std::make_unique<FrameRecord>();
    std::vector<uint8_t> patched;
    size_t next_patch = 0;
    bool first_frame = true;
    while (ctx.coding.global_gain_count < 0) {
        if (frame_limit && uint64_t(out.result.frames) == *frame_limit) break;
        // The record is reused, so the previous frame's length and spectrum are cleared first.
        rec->adts.aac_frame_length = 0;
        std::memset(rec->spectrum, 0, sizeof rec->spectrum);
        // Only the front entry is compared, so the list must rise strictly. With 3 and 7, frame 3
        // matches and the cursor moves on to 7; a duplicate or a number beyond the last frame is
        // never reached and fails the check after the loop.
        ctx.repeat_id = side && next_repeat < side->id_repeats.size() &&
                        side->id_repeats[next_repeat] == uint64_t(out.result.frames);
        if (ctx.repeat_id) ++next_repeat;
        BitWriter bw = make_bit_writer(frame.get(), kMaxAdtsFrameBytes);
        const ErrorCode damage = write_adts_frame(ctx, bw, *rec, first_frame, correct_length);
        if (damage) return Error(damage, name);
        first_frame = false;
        const uint8_t* bytes = frame.get();
        size_t size = static_cast<size_t>(bw.bit_pos / 8);
        // Patches use the same kind of cursor. A patch may change the frame's size, so both
        // pointer and size are replaced.
        if (patches && next_patch < patches->size() && (*patches)[next_patch].frame == uint64_t(out.result.frames)) {
            patched.clear();
            if (!apply_patch((*patches)[next_patch], bytes, size, patched)) return Error(kErrCorruptInput, name);
            ++next_patch;
            bytes = patched.data();
            size = patched.size();
        }
        // A refused write returns no error here; callers must look at out.ok. The frame is counted
        // only once the sink has taken it.
        if (!out.put(bytes, size)) return {};
        ++out.result.frames;
    }
    // With a limit only the frame count is tested, since the start of a further frame may leave
    // the counter below zero and streams unread. Without one, the counter and every stream must
    // end exactly.
    if (frame_limit ? uint64_t(out.result.frames) != *frame_limit
                    : ctx.coding.global_gain_count != 0 || !streams_consumed(ctx))
        return Error(kErrCorruptStreams, name);
    if (patches && next_patch != patches->size()) return Error(kErrCorruptInput, name);
    if (side && next_repeat != side->id_repeats.size()) return Error(kErrCorruptInput, name);
    return {};
}

// Decompresses one side-data section, at most limit bytes.
bool take_side(const SectionView& s, size_t limit, std::vector<uint8_t>& out) {
    return gp_decompress(s.payload, s.size, limit, out);
}

Error rebuild_self_describing(RunContext& ctx, const uint8_t* bytes, size_t n, const std::string& name,
                              CheckedSink& out) {
    ContainerHeader h;
    std::vector<SectionView> sections;
    const Error e = parse_container(bytes, n, name, h, sections);
    if (e) return e;
    out.result.self_describing = true;
    out.result.stored = (h.flags & kFlagStored) != 0;
    out.result.exact = (h.flags & kFlagLossy) == 0;
    // What a side section can hold is bounded by the original's size.
    const size_t limit = h.original_size < (uint64_t(1) << 40) ? size_t(h.original_size) : 0;

    if (out.result.stored) {
        if (sections.size() != 1 || sections[0].tag != kSectionStored) return Error(kErrCorruptInput, name);
        std::vector<uint8_t> original;
        if (!take_side(sections[0], limit, original)) return Error(kErrCorruptInput, name);
        out.put(original.data(), original.size());
    } else {
        if (h.input_kind != InputKindCode::adts) return Error(kErrCorruptInput, name);
        RunOptions& o = ctx.options;
        // These settings come from the header and replace the caller's, and they must be in ctx
        // before the first frame is decoded.
        o.static_mode = (h.options & kOptionStatic) != 0;
        o.tns_in_static = (h.options & kOptionTns) != 0;
        o.lo_cutoff = h.lo_cutoff;
        o.hi_cutoff = h.hi_cutoff;
        const SectionView* coded = nullptr;
        SideData side;
        for (const SectionView& s : sections) {
            bool ok = true;
            switch (s.tag) {
                case kSectionCodedStreams: ok = coded == nullptr; coded = &s; break;
                case kSectionLeading: ok = take_side(s, limit, side.leading); break;
                case kSectionTrailing: ok = take_side(s, limit, side.trailing); break;
                case kSectionFramePatches: {
                    std::vector<uint8_t> raw;
                    // Patch data may outgrow the original, hence the wider bound: 6096 bytes for
                    // an original of 1000.
                    ok = take_side(s, limit * 2 + 4096, raw) && decode_patches(raw.data(), raw.size(), side.patches);
                    break;
                }
                case kSectionIdRepeats: {
                    std::vector<uint8_t> raw;
                    ok = take_side(s, limit + 4096, raw) && decode_frame_list(raw.data(), raw.size(), side.id_repeats);
                    break;
                }
                // An unknown tag is refused rather than skipped.
                default: ok = false; break;
            }
            if (!ok) return Error(kErrCorruptInput, name);
        }
        if (!coded) return Error(kErrCorruptInput, name);
        ContainerData data;
        Error ce = parse_coded_streams(coded->payload, coded->size, name, data);
        if (ce) return ce;
        // The result needs no test here: after a refusal the next put fails as well, and out.ok is
        // checked once the frames are done.
        out.put(side.leading.data(), side.leading.size());
        // Frames of a lossy container get their true lengths; an exact one
        // is written as coded and patched.
        ce = rebuild_frames(ctx, data, name, out, &side, !out.result.exact, &h.frame_count);
        if (ce || !out.ok) return ce;
        out.put(side.trailing.data(), side.trailing.size());
    }
    if (!out.ok) return {};
    // Only an exact container can be held to the original's size and checksum. The test comes
    // after the last byte has gone to the sink, so a mismatch is reported on output that is
    // already written.
    if (out.result.exact && (uint64_t(out.result.bytes) != h.original_size || out.sum.digest() != h.original_checksum))
        return Error(kErrOriginalChecksum, name);
    return {};
}

}  // namespace

Error rebuild_streams(RunContext& ctx, ContainerData& data, const std::string& name, const ByteSink& sink,
                      RebuildResult& result) {
    result = RebuildResult{};
    CheckedSink out(sink, result);
    const Error e = rebuild_frames(ctx, data, name, out, nullptr, true);
    // Kept apart from the returned error, which is empty when the sink refused a frame.
    if (!out.ok) result.write_error = Error(kErrWriteOutput);
    return e;
}

Error rebuild_container(RunContext& ctx, const uint8_t* bytes, size_t n, const std::string& name,
                        const ByteSink& sink, RebuildResult& result) {
    // Reset first, so that a parse error returns with zero counts instead of those of an earlier
    // run.
    result = RebuildResult{};
    if (has_container_magic(bytes, n)) {
        CheckedSink out(sink, result);
        const Error e = rebuild_self_describing(ctx, bytes, n, name, out);
        if (!out.ok) result.write_error = Error(kErrWriteOutput);
        return e;
    }
    ContainerData data;
    const Error e = parse_coded_streams(bytes, n, name, data);
    if (e) return e;
    return rebuild_streams(ctx, data, name, sink, result);
}

}  // namespace brevane
