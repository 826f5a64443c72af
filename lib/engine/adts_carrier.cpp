#include "engine/adts_carrier.h"

#include <algorithm>

#include "engine/compress_job.h"
#include "parse/decoder.h"
#include "syntax/adts_header.h"

namespace brevane {

AdtsCarrier::AdtsCarrier(const Setup& s) : s_(s), buf_(*s.buf) {}

size_t AdtsCarrier::lead(const SideSinks& out, const std::vector<bool>&, bool) {
    if (!s_.lossy) read_chunks(s_.in, 0, s_.audio_start, [&](const std::vector<uint8_t>& c) { out.packed(kSectionLeading, c); });
    return 0;
}

bool AdtsCarrier::next(CarriedFrame& f) {
    if (done_) return false;
    // With the check, a frame cut by the end of the input ends the frames:
    // it and the rest are carried as trailing bytes.
    if (s_.checked && buf_.at_eof && buf_.bytes_in_buffer >= 7 && at_adts_sync(unread(buf_), 2) &&
        adts_frame_length(unread(buf_)) > buf_.bytes_in_buffer)
        return false;
    f.bytes = unread(buf_);
    f.size = size_t(buf_.bytes_in_buffer);
    f.track = 0;
    return true;
}

bool AdtsCarrier::parse(RunContext& ctx, DecoderState& st, FrameInfo& info, CarriedFrame& f) {
    const bool ok = decode_frame(ctx, st, info, f.bytes, uint32_t(f.size));
    f.consumed = info.bytes_consumed;
    return ok;
}

void AdtsCarrier::taken(const CarriedFrame& f) {
    advance(buf_, static_cast<int32_t>(f.consumed));
    refill(buf_);
    // A parsed frame always takes bytes; this guards the loop regardless.
    done_ = buf_.bytes_in_buffer == 0 || f.consumed == 0;
}

ErrorCode AdtsCarrier::failed(ErrorCode error, int64_t parsed, bool checked, ErrorCode& carried) {
    // With the check, a frame that fails after others were parsed ends the
    // frames: it and the rest of the file are carried as trailing bytes,
    // whatever they look like (junk behind the audio may well hold a header
    // of several raw data blocks, or of a rate no table has). Only what the
    // layout form would take starts the run again, in that form.
    const bool layout_takes = error == kErrUnsupportedChannels || error == kErrCoupling;
    if (checked && parsed > 0 &&
        (is_frame_error(error) || (is_refusal(error) && !layout_takes && error != kErrLayoutHeaderless))) {
        carried = error;
        return kErrNone;
    }
    return error;
}

bool AdtsCarrier::segment_ends(int64_t frames, int64_t start) const { return frames - start == s_.segment_frames; }

int64_t AdtsCarrier::frames_end() const { return all_coded_ ? s_.walk->walk_end : buf_.file_offset; }

void AdtsCarrier::tail(int64_t, const SideSinks& out) {
    if (!s_.lossy)
        read_chunks(s_.in, frames_end(), s_.file_size, [&](const std::vector<uint8_t>& c) { out.packed(kSectionTrailing, c); });
}

// The segments the walk of the frame headers found; the last one is among
// them when the walk ended where the audio does.
size_t AdtsCarrier::planned_segments() {
    const StreamInfo& walk = *s_.walk;
    if (walk.segment_starts.empty()) return 0;
    ends_ = walk.segment_starts;
    if (walk.clean_end) ends_.push_back(walk.walk_end);
    return ends_.size();
}

int64_t AdtsCarrier::frames_of(size_t j) const {
    const StreamInfo& walk = *s_.walk;
    const int64_t starts = int64_t(walk.segment_starts.size());
    return int64_t(j) < starts ? s_.segment_frames : walk.walk_frames - starts * s_.segment_frames;
}

bool AdtsCarrier::first_frame(CarriedFrame& f) {
    first_ = read_range(s_.in, s_.audio_start, std::min<int64_t>(s_.file_size, s_.audio_start + kFrameWindowBytes));
    f.bytes = first_.data();
    f.size = first_.size();
    return !first_.empty();
}

SegmentInput AdtsCarrier::segment_input(size_t j) {
    SegmentInput in;
    in.index = int64_t(j);
    in.first_frame = int64_t(j) * s_.segment_frames;
    in.frames = frames_of(j);
    in.last = j == s_.walk->segment_starts.size();
    const int64_t from = j == 0 ? s_.audio_start : ends_[j - 1];
    const int64_t to = std::min<int64_t>(ends_[j] + kFrameWindowBytes, s_.file_size);
    in.bytes = read_range(s_.in, from, to);
    in.length = ends_[j] - from;
    in.reaches_end = to == s_.file_size;
    return in;
}

bool AdtsCarrier::resume_after(size_t taken) {
    if (taken == ends_.size() && s_.walk->clean_end) {
        // Every frame is coded: what follows is carried as it is.
        all_coded_ = true;
        return true;
    }
    // The frames in turn go on behind the segments written.
    const int64_t resume = taken == 0 ? s_.audio_start : ends_[taken - 1];
    std::fseek(s_.in, static_cast<long>(resume), SEEK_SET);
    fill_buffer(buf_, resume);
    return false;
}

}  // namespace brevane
