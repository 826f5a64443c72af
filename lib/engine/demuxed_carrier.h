#pragma once
// The carrier of an input whose frames are taken out of another stream (a
// transport stream, LOAS frames): the frames are an ADTS input of their own
// (its frames, and the bytes in front of and behind them, as the ADTS
// carrier carries them); the layout goes in front of the frames and the
// skeleton (every other byte of the file) behind them, or, woven, in pieces:
// with the layout, in front of each segment (its frames' share) and behind
// the frames.
#include <memory>

#include "engine/adts_carrier.h"

namespace brevane {

class DemuxedInput;

class DemuxedCarrier final : public Carrier {
public:
    // stream: the ADTS carrier's set-up over the elementary stream.
    DemuxedCarrier(DemuxedInput& in, const AdtsCarrier::Setup& stream)
        : in_(in), es_(stream), segment_frames_(stream.segment_frames) {}

    InputKindCode kind_code() const override;
    uint8_t form_flags() const override;
    size_t lead(const SideSinks& out, const std::vector<bool>& layouts, bool tables_ahead) override;
    bool next(CarriedFrame& f) override { return es_.next(f); }
    bool parse(RunContext& ctx, DecoderState& st, FrameInfo& info, CarriedFrame& f) override {
        return es_.parse(ctx, st, info, f);
    }
    void taken(const CarriedFrame& f) override { es_.taken(f); }
    ErrorCode failed(ErrorCode error, int64_t parsed, bool checked, ErrorCode& carried) override {
        return es_.failed(error, parsed, checked, carried);
    }
    bool segment_ends(int64_t frames, int64_t start) const override { return es_.segment_ends(frames, start); }
    int64_t progress_at() const override;
    int64_t frames_end() const override { return es_.frames_end(); }
    std::string nothing_parsed(ErrorCode) override { return "none of its AAC frames parses"; }
    size_t planned_segments() override { return es_.planned_segments(); }
    bool first_frame(CarriedFrame& f) override { return es_.first_frame(f); }
    SegmentInput segment_input(size_t j) override { return es_.segment_input(j); }
    void segment_side(size_t j, const SideSinks& out) override;
    int64_t segment_progress(size_t j) const override;
    bool resume_after(size_t taken) override { return es_.resume_after(taken); }
    void segment_side_in_turn(int64_t from, int64_t to, const SideSinks& out) override;
    void tail(int64_t frames, const SideSinks& out) override;
    bool read_failed() const override;

private:
    // Progress through the file, from progress through the stream.
    int64_t scaled(int64_t es_offset) const;

    DemuxedInput& in_;
    AdtsCarrier es_;
    int64_t segment_frames_;
};

}  // namespace brevane
