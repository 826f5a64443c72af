#pragma once
// An input carrier on the compression side: how an input's AAC frames (ADTS
// frames, MP4 samples; MPEG-TS and LATM later) come out of its bytes, and
// the side sections that carry everything else byte for byte (leading and
// trailing bytes, an MP4 file's track configurations, skeleton and gaps).
// The compression run (engine/compress) drives one carrier through its
// steps: the side data in front of the frames, the frames in turn or as
// independent segments coded side by side (engine/side_by_side), each
// segment's side data, and the side data behind the frames. The carrier is
// chosen in one place, once the input's kind is known (make_carrier).
//
// Calls are per frame or per segment, never per coded value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "container/format.h"
#include "engine/mp4_input.h"
#include "engine/segment_coder.h"

namespace brevane {

struct RunContext;
struct DecoderState;
struct FrameInfo;

// One frame as the carrier hands it over: the bytes its parse may look at
// (an ADTS frame and what follows it; an MP4 sample exactly), the coded
// track it belongs to, and once parsed the bytes it took.
struct CarriedFrame {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t track = 0;
    size_t consumed = 0;
};

// Where a carrier's side sections go: packed (the general-purpose
// compressor's) or plain (as they are), both counted as side bytes.
struct SideSinks {
    SideWriter packed;
    SideWriter plain;
};

class Carrier {
public:
    virtual ~Carrier() = default;

    // What the header records of the input's kind.
    virtual InputKindCode kind_code() const = 0;
    // Header flags of the carrier's form (the woven skeleton; 0 for most).
    virtual uint8_t form_flags() const { return 0; }

    // The side data in front of the first frame. layouts: per coded track,
    // whether it is coded in the layout form; tables_ahead: size tables in
    // front of the samples may be blanked. Returns the sections that blank
    // something (0 when nothing is blanked).
    virtual size_t lead(const SideSinks& out, const std::vector<bool>& layouts, bool tables_ahead) = 0;

    // In turn: the next frame; false when the frames end (the end of the
    // audio, a frame cut by the end of the input, or bytes the input could
    // not give).
    virtual bool next(CarriedFrame& f) = 0;
    // Parses f on the run as this carrier's frames parse; sets f.consumed.
    virtual bool parse(RunContext& ctx, DecoderState& st, FrameInfo& info, CarriedFrame& f) = 0;
    // The frame handed over last was parsed and taken.
    virtual void taken(const CarriedFrame& f) = 0;
    // A frame failed after `parsed` frames: what the run reports as its
    // frame error (kErrNone when the carrier carries the failed frame and
    // the rest of the input as side data; carried then holds why).
    virtual ErrorCode failed(ErrorCode error, int64_t parsed, bool checked, ErrorCode& carried) = 0;
    // After `frames` frames, the open segment (which began after `start`)
    // closes here.
    virtual bool segment_ends(int64_t frames, int64_t start) const = 0;
    // Input bytes handled, for progress.
    virtual int64_t progress_at() const = 0;
    // Where the frames ended (the failed frame's offset, or behind the last
    // one).
    virtual int64_t frames_end() const = 0;
    // No frame was parsed: why the input is to be stored whole ("" when the
    // run reports the frame error instead).
    virtual std::string nothing_parsed(ErrorCode carried) = 0;

    // Independent segments coded side by side: how many the carrier cuts
    // (0 when it cannot cut them ahead), the first frame (for the
    // identification element every segment starts with), segment j's
    // input, the side data written in front of its coded streams, and
    // where the input stands behind it.
    virtual size_t planned_segments() = 0;
    virtual bool first_frame(CarriedFrame& f) = 0;
    virtual SegmentInput segment_input(size_t j) = 0;
    virtual void segment_side(size_t j, const SideSinks& out) = 0;
    virtual int64_t segment_progress(size_t j) const = 0;
    // Behind the first `taken` segments: true when every frame is coded;
    // otherwise the frames in turn go on behind them.
    virtual bool resume_after(size_t taken) = 0;

    // In turn: the side data of the segment of frames [from, to), in front
    // of its coded streams.
    virtual void segment_side_in_turn(int64_t from, int64_t to, const SideSinks& out) = 0;
    // The side data behind the first `frames` frames, to the end of the
    // input.
    virtual void tail(int64_t frames, const SideSinks& out) = 0;
    // The input gave fewer bytes than it had.
    virtual bool read_failed() const = 0;
};

struct CompressJob;

// The input's bytes [from, to), read at their offset; the file position
// moves (the input buffer is set up again before it is read on).
std::vector<uint8_t> read_range(std::FILE* in, int64_t from, int64_t to);

// The input's bytes [from, to) in chunks of at most 4 MB (a side section's
// raw bytes each), read at their offset; the file position is left where
// it was.
void read_chunks(std::FILE* in, int64_t from, int64_t to, const std::function<void(const std::vector<uint8_t>&)>& chunk);

// The carrier of the job's input, once its kind is known and the parser
// is set up.
std::unique_ptr<Carrier> make_carrier(CompressJob& job);

}  // namespace brevane
