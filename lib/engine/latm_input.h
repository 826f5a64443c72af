#pragma once
// A LOAS input on the compression side: its frames from the first one with
// a mux config on, for as long as they are of the form carried
// (syntax/latm_mux.h) and end where their length says; each one's payload
// becomes an ADTS frame of the config's core (profile, rate, channel
// configuration), and the rest of its bits (its mux head, other data and
// alignment; the sync, length and payload length bytes follow from the
// payload) goes to the skeleton, byte by byte, as do the bytes in front of
// the first frame and behind the last coded one.
//
// Nothing of the file is held: one walk finds the frames and keeps a place
// every few hundred frames; the ADTS stream is a stream that takes each
// frame out of the file as it is read (from the nearest place when the run
// moves in it), and the skeleton is woven, read again for each segment's
// frames as their segment is written.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/latm_layout.h"
#include "engine/demuxed_input.h"
#include "engine/latm_frames.h"

namespace brevane {

class LatmInput final : public DemuxedInput {
public:
    // The frames start at `start` (behind a leading tag).
    LatmInput(std::FILE* in, int64_t file_size, int64_t start);
    ~LatmInput() override;

    // Why the file is refused: the first mux config is of a form that is
    // not carried ("" otherwise).
    const std::string& refusal() const { return refusal_; }

    InputKindCode kind() const override { return InputKindCode::latm; }
    std::string describe() const override;
    uint8_t layout_tag() const override { return kSectionLatmLayout; }
    std::vector<uint8_t> layout_section() const override { return encode_latm_layout(layout_); }
    void skeleton(size_t chunk_bytes, const std::function<void(const std::vector<uint8_t>&)>& chunk) override;
    std::string nothing_found() const override { return "no LOAS frame of the form carried"; }

    bool woven() const override { return true; }
    void lead_skeleton(const Chunk& chunk) override;
    void frames_skeleton(uint64_t from, uint64_t to, int64_t es_end, const Chunk& chunk) override;
    void woven_tail(uint64_t frames, int64_t es_from, const Chunk& trailing, const Chunk& chunk) override;

    // Frames between two kept places.
    static constexpr uint64_t kPlaceEvery = 256;

    struct Stream;  // the ADTS stream's reading state

private:
    // A cursor at the coded frame `index` (at most the count).
    void go_to(LatmFrames& f, uint64_t index);

    std::FILE* in_;
    LatmLayoutRecord layout_;
    std::string refusal_;
    std::string ends_because_;        // why the coded frames end before the file does
    int64_t frames_end_ = 0;          // behind the last coded frame
    uint8_t version_ = 0;
    std::vector<LatmPlace> places_;   // in front of frames 0, kPlaceEvery, ...
    LatmFrames skeleton_frames_;      // the skeleton's cursor
    std::unique_ptr<Stream> stream_;
};

}  // namespace brevane
