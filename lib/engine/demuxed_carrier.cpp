#include "engine/demuxed_carrier.h"

#include "container/format.h"
#include "engine/demuxed_input.h"

namespace brevane {

InputKindCode DemuxedCarrier::kind_code() const { return in_.kind(); }

uint8_t DemuxedCarrier::form_flags() const { return in_.woven() ? kFlagWoven : 0; }

size_t DemuxedCarrier::lead(const SideSinks& out, const std::vector<bool>& layouts, bool tables_ahead) {
    out.plain(in_.layout_tag(), in_.layout_section());
    if (in_.woven()) in_.lead_skeleton([&](const std::vector<uint8_t>& c) { out.packed(kSectionSkeleton, c); });
    return es_.lead(out, layouts, tables_ahead);
}

void DemuxedCarrier::segment_side(size_t j, const SideSinks& out) {
    if (in_.woven())
        in_.frames_skeleton(uint64_t(j) * uint64_t(segment_frames_), uint64_t(j + 1) * uint64_t(segment_frames_),
                            es_.segment_progress(j), [&](const std::vector<uint8_t>& c) { out.packed(kSectionSkeleton, c); });
    es_.segment_side(j, out);
}

void DemuxedCarrier::segment_side_in_turn(int64_t from, int64_t to, const SideSinks& out) {
    if (in_.woven())
        in_.frames_skeleton(uint64_t(from), uint64_t(to), es_.progress_at(),
                            [&](const std::vector<uint8_t>& c) { out.packed(kSectionSkeleton, c); });
    es_.segment_side_in_turn(from, to, out);
}

void DemuxedCarrier::tail(int64_t frames, const SideSinks& out) {
    const auto skeleton = [&](const std::vector<uint8_t>& c) { out.packed(kSectionSkeleton, c); };
    if (in_.woven()) {
        in_.woven_tail(uint64_t(frames), es_.frames_end(),
                       [&](const std::vector<uint8_t>& c) { out.packed(kSectionTrailing, c); }, skeleton);
        return;
    }
    es_.tail(frames, out);
    in_.skeleton(kMaxRawChunk, skeleton);
}

bool DemuxedCarrier::read_failed() const { return in_.read_failed() || es_.read_failed(); }

int64_t DemuxedCarrier::scaled(int64_t es_offset) const {
    const int64_t es = in_.es_size();
    return es > 0 ? int64_t(double(es_offset) / double(es) * double(in_.file_size())) : 0;
}

int64_t DemuxedCarrier::progress_at() const { return scaled(es_.progress_at()); }

int64_t DemuxedCarrier::segment_progress(size_t j) const { return scaled(es_.segment_progress(j)); }

}  // namespace brevane
