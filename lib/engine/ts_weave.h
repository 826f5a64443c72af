#pragma once
// A transport stream on the way back: every packet goes out as its
// skeleton bytes and, where they end, its PID's stream's next bytes to the
// packet's end (the one rule of syntax/ts_packet.h tells where). With one
// PID its stream is the rebuilt frames and the bytes carried around them,
// and a packet goes out as soon as its skeleton bytes and its stream bytes
// are in; whichever comes first waits for the other (all of the stream when
// the skeleton comes behind every frame, about a segment's share when it
// comes with the segments), and the placed stream bytes are given back.
// With tracks each track's stream is its rebuilt frames with the stream
// runs put back between them, held until the skeleton comes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/ts_deltas.h"
#include "container/ts_layout.h"
#include "engine/stream_weave.h"

namespace brevane {

class TsWeave final : public StreamWeave {
public:
    // tracks: the form of several tracks.
    TsWeave(const Put& put, bool tracks) : put_(put), tracks_form_(tracks) {}

    bool layout(const uint8_t* bytes, size_t n) override;
    bool track_stream(size_t track, const uint8_t* bytes, size_t n) override;
    bool runs(const uint8_t* bytes, size_t n) override;
    bool skeleton(const uint8_t* bytes, size_t n) override;
    bool finished() const override;

private:
    bool fed() override { return tracks_form_ || run(); }
    // Places what the skeleton and stream bytes in hand allow; false on
    // damage.
    bool run();
    bool have_layout() const override { return have_layout_; }
    uint64_t size_limit() const override { return layout_.size; }

    // Hands n skeleton bytes straight on.
    bool pass(const uint8_t* bytes, size_t n);
    // Tracks: each track's stream, its frames and runs put together.
    bool join_tracks();

    Put put_;
    bool tracks_form_ = false;
    TsLayoutRecord layout_;
    bool have_layout_ = false;
    uint64_t out_ = 0;       // file bytes out
    std::vector<uint8_t> unit_;  // the open packet, its skeleton bytes so far
    size_t wanted_ = 0;          // stream bytes the open packet waits for (its skeleton bytes all in)
    size_t wanted_track_ = 0;
    std::vector<uint8_t> skeleton_;  // skeleton bytes not yet placed, from skeleton_at_ on
    size_t skeleton_at_ = 0;
    TsDeltas deltas_;
    // Tracks: per track the frames so far, then (once joined) its stream
    // and the bytes of it placed; the runs, in order, and their bytes.
    std::vector<std::vector<uint8_t>> streams_;
    std::vector<size_t> track_used_;
    uint64_t held_ = 0;      // stream bytes held, every track's
    std::vector<TsStreamRun> runs_;
    std::vector<uint8_t> run_bytes_;
    bool joined_ = false;
};

}  // namespace brevane
