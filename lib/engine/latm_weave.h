#pragma once
// LOAS frames on the way back: each coded frame goes out as its sync, its
// length, its mux head (from the skeleton), the payload's length bytes, the
// payload (the next ADTS frame without its header) and its other data and
// alignment bits (from the skeleton), as soon as both its skeleton bytes and
// its ADTS frame are in; whichever comes first waits for the other (all of
// the stream when the skeleton comes behind every frame, a segment's share
// when it comes with the segment). The bytes in front of the first coded
// frame and behind the last go out as they are.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/latm_layout.h"
#include "engine/stream_weave.h"
#include "syntax/latm_mux.h"

namespace brevane {

class LatmWeave final : public StreamWeave {
public:
    explicit LatmWeave(const Put& put) : put_(put) {}

    bool layout(const uint8_t* bytes, size_t n) override;
    bool skeleton(const uint8_t* bytes, size_t n) override;
    bool finished() const override {
        return have_layout_ && out_ == layout_.size && used_ == stream_.size() && frames_ == layout_.frames &&
               keep_.empty() && skeleton_at_ == skeleton_.size();
    }

private:
    bool have_layout() const override { return have_layout_; }
    // A frame's payload takes at least 5 bytes more in the file (sync and
    // length, a mux head bit, a length byte) and 7 in its ADTS frame.
    uint64_t size_limit() const override { return layout_.size + 2 * layout_.frames; }
    bool fed() override { return run(); }
    bool pass(const uint8_t* bytes, size_t n);
    // The open frame's skeleton bytes are all in: the frame goes out (1),
    // waits for its stream bytes (0), or does not fit (-1).
    int frame_out();
    // Places what the skeleton and stream bytes in hand allow; false on
    // damage.
    bool run();

    Put put_;
    LatmLayoutRecord layout_;
    bool have_layout_ = false;
    uint64_t out_ = 0;     // file bytes out
    uint64_t frames_ = 0;  // coded frames out
    LatmConfig config_;    // in force before the open frame
    LatmConfig next_;      // in force from the open frame on
    std::vector<uint8_t> keep_;  // the open frame's skeleton bytes so far
    size_t need_ = 0;            // how many it has (0: its mux head is not read yet)
    size_t head_bits_ = 0;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> skeleton_;  // skeleton bytes not yet placed, from skeleton_at_ on
    size_t skeleton_at_ = 0;
};

}  // namespace brevane
