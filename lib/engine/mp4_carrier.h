#pragma once
// The MP4 carrier: each sample of the coded tracks, in file order, is one
// raw data block of its track's configuration; the track configurations,
// size tables blanked ahead, each segment's gaps and skeleton bytes, and
// the skeleton behind the last coded sample are its side sections.
#include <string>
#include <vector>

#include "engine/carrier.h"

namespace brevane {

class Mp4Carrier final : public Carrier {
public:
    Mp4Carrier(Mp4Input& m, int64_t segment_frames) : m_(m), segment_frames_(segment_frames) {}

    InputKindCode kind_code() const override { return InputKindCode::mp4; }
    size_t lead(const SideSinks& out, const std::vector<bool>& layouts, bool tables_ahead) override;
    bool next(CarriedFrame& f) override;
    bool parse(RunContext& ctx, DecoderState& st, FrameInfo& info, CarriedFrame& f) override;
    void taken(const CarriedFrame&) override { ++next_; }
    ErrorCode failed(ErrorCode error, int64_t parsed, bool checked, ErrorCode& carried) override;
    bool segment_ends(int64_t frames, int64_t start) const override;
    int64_t progress_at() const override { return next_ == 0 ? 0 : int64_t(m_.sample_offset(next_ - 1)); }
    int64_t frames_end() const override { return failed_at_; }
    std::string nothing_parsed(ErrorCode carried) override;
    size_t planned_segments() override;
    bool first_frame(CarriedFrame& f) override;
    SegmentInput segment_input(size_t j) override;
    void segment_side(size_t j, const SideSinks& out) override;
    int64_t segment_progress(size_t j) const override { return int64_t(m_.sample_offset(ends_[j] - 1)); }
    bool resume_after(size_t taken) override;
    void segment_side_in_turn(int64_t from, int64_t to, const SideSinks& out) override;
    void tail(int64_t frames, const SideSinks& out) override { m_.tail_side(size_t(frames), out.packed); }
    bool read_failed() const override { return m_.read_failed(); }

private:
    size_t first_of(size_t j) const { return j == 0 ? size_t(0) : ends_[j - 1]; }
    const std::vector<size_t>& ends();

    Mp4Input& m_;
    int64_t segment_frames_;
    std::vector<size_t> ends_;  // Mp4Input::segment_ends, once asked
    bool have_ends_ = false;
    size_t next_ = 0;           // the next sample in turn
    int64_t failed_at_ = 0;     // the offset of the sample that failed
};

}  // namespace brevane
