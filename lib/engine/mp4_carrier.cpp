#include "engine/mp4_carrier.h"

#include <algorithm>

#include "parse/decoder.h"

namespace brevane {

const std::vector<size_t>& Mp4Carrier::ends() {
    if (!have_ends_) ends_ = m_.segment_ends(segment_frames_);
    have_ends_ = true;
    return ends_;
}

size_t Mp4Carrier::lead(const SideSinks& out, const std::vector<bool>& layouts, bool tables_ahead) {
    // Four bytes a track, not worth the general-purpose compressor.
    for (size_t t = 0; t < layouts.size(); ++t) out.plain(kSectionTrackConfig, m_.config_section(t, layouts[t]));
    return tables_ahead && !layouts.empty() ? m_.tables_ahead(out.packed) : 0;
}

bool Mp4Carrier::next(CarriedFrame& f) {
    ends();
    if (next_ >= m_.samples()) return false;
    size_t n = 0;
    f.bytes = m_.sample(next_, n);
    f.size = n;
    f.track = m_.track_of(next_);
    return f.bytes != nullptr;  // else the file gives fewer bytes than it had: the run fails
}

bool Mp4Carrier::parse(RunContext& ctx, DecoderState& st, FrameInfo& info, CarriedFrame& f) {
    f.consumed = f.size;
    return decode_sample(ctx, st, info, f.bytes, f.size);
}

ErrorCode Mp4Carrier::failed(ErrorCode error, int64_t, bool, ErrorCode& carried) {
    // A sample that does not parse ends the coded samples: it and the rest
    // of the file are skeleton.
    carried = error;
    failed_at_ = int64_t(m_.sample_offset(next_));
    return kErrNone;
}

bool Mp4Carrier::segment_ends(int64_t frames, int64_t) const {
    // (The last segment is closed by the finish.)
    const size_t done = size_t(frames);
    return done < m_.samples() && std::binary_search(ends_.begin(), ends_.end(), done);
}

std::string Mp4Carrier::nothing_parsed(ErrorCode carried) {
    if (m_.read_failed()) return {};
    m_.store_whole(std::string("the first sample of the AAC track does not parse (") + error_text(carried) + ")");
    return m_.store_reason();
}

// One coded track in independent segments: those the loop in turn cuts.
size_t Mp4Carrier::planned_segments() {
    if (m_.tracks() != 1 || m_.samples() == 0) return 0;
    return ends().size();
}

bool Mp4Carrier::first_frame(CarriedFrame& f) {
    size_t n = 0;
    f.bytes = m_.sample(0, n);
    f.size = n;
    return f.bytes != nullptr;
}

SegmentInput Mp4Carrier::segment_input(size_t j) {
    SegmentInput in;
    in.index = int64_t(j);
    in.first_frame = int64_t(first_of(j));
    in.block = &m_.config(0);
    for (size_t i = first_of(j); i < ends_[j]; ++i) {
        size_t n = 0;
        const uint8_t* bytes = m_.sample(i, n);
        if (!bytes) return SegmentInput{};
        in.bytes.insert(in.bytes.end(), bytes, bytes + n);
        in.sample_sizes.push_back(uint32_t(n));
    }
    in.frames = int64_t(ends_[j] - first_of(j));
    in.length = int64_t(in.bytes.size());
    return in;
}

void Mp4Carrier::segment_side(size_t j, const SideSinks& out) {
    segment_side_in_turn(int64_t(first_of(j)), int64_t(ends_[j]), out);
}

bool Mp4Carrier::resume_after(size_t taken) {
    next_ = taken == 0 ? 0 : ends_[taken - 1];
    return taken == ends_.size();
}

void Mp4Carrier::segment_side_in_turn(int64_t from, int64_t to, const SideSinks& out) {
    m_.segment_side(size_t(from), size_t(to), out.packed);
    // The file's bytes in front of the segment's end are not needed again.
    if (to > 0) m_.done_through(size_t(to) - 1);
}

}  // namespace brevane
