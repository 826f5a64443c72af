#pragma once
// The ADTS carrier: frames read in turn through the input buffer, segments
// where a walk of the frame headers found them, and the bytes in front of
// the first frame and behind the last one carried as leading and trailing
// sections (left out by the lossy forms).
#include <cstdio>
#include <vector>

#include "engine/carrier.h"
#include "engine/input_buffer.h"

namespace brevane {

struct StreamInfo;

class AdtsCarrier final : public Carrier {
public:
    struct Setup {
        std::FILE* in = nullptr;
        InputBuffer* buf = nullptr;   // at the first frame
        const StreamInfo* walk = nullptr;
        int64_t audio_start = 0;      // past a leading tag and junk
        int64_t file_size = 0;
        int64_t segment_frames = 0;
        bool lossy = false;           // nothing but the frames is carried
        bool checked = false;         // the frame check runs: a frame cut by the end is carried
    };
    explicit AdtsCarrier(const Setup& s);

    InputKindCode kind_code() const override { return InputKindCode::adts; }
    size_t lead(const SideSinks& out, const std::vector<bool>& layouts, bool tables_ahead) override;
    bool next(CarriedFrame& f) override;
    bool parse(RunContext& ctx, DecoderState& st, FrameInfo& info, CarriedFrame& f) override;
    void taken(const CarriedFrame& f) override;
    ErrorCode failed(ErrorCode error, int64_t parsed, bool checked, ErrorCode& carried) override;
    bool segment_ends(int64_t frames, int64_t start) const override;
    int64_t progress_at() const override { return buf_.file_offset; }
    int64_t frames_end() const override;
    std::string nothing_parsed(ErrorCode) override { return {}; }
    size_t planned_segments() override;
    bool first_frame(CarriedFrame& f) override;
    SegmentInput segment_input(size_t j) override;
    void segment_side(size_t, const SideSinks&) override {}
    int64_t segment_progress(size_t j) const override { return ends_[j]; }
    bool resume_after(size_t taken) override;
    void segment_side_in_turn(int64_t, int64_t, const SideSinks&) override {}
    void tail(int64_t frames, const SideSinks& out) override;
    bool read_failed() const override { return false; }

private:
    int64_t frames_of(size_t j) const;

    Setup s_;
    InputBuffer& buf_;
    std::vector<int64_t> ends_;       // where each planned segment ends
    std::vector<uint8_t> first_;      // the first frame's window
    bool done_ = false;               // the frames in turn ended
    bool all_coded_ = false;          // the segments took every frame
};

}  // namespace brevane
