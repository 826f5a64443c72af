#pragma once
// A transport stream input on the compression side: which PIDs carry AAC
// audio in ADTS frames (audio PIDs whose PES packets hold ADTS frames, at
// their start or further on), their elementary-stream bytes taken out of
// the packets, and the skeleton: every other byte of the file, in order.
//
// One PID whose frames follow one another unbroken is read as an ADTS input
// is, through a stream of its own (the form of one PID), and nothing of the
// file is held: one walk finds the PID and keeps a place every few
// thousand packets, the stream takes each packet's stream bytes out of the
// file as it is read (from the nearest place when the run moves in it), and
// the skeleton is woven: read on in order, its counting fields turned into
// differences as it goes, and cut where each segment's frames end in the
// stream, so that a segment's share comes in front of the segment behind
// it (or the bytes behind the frames): a reader holds about a segment's
// stream, and none of the skeleton. Several PIDs, or
// one whose frames are broken by bytes that are not frames (a damaged or
// lost packet), are coded as tracks, each with its own models: the frames
// of every track in file order, and each stream's bytes that are not
// frames (in front of its first frame, a damaged stretch, behind its last
// coded frame) carried as stream runs, so that the frames behind a damaged
// stretch are coded again; their streams are held, and the skeleton written
// out in chunks behind the frames.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/ts_layout.h"
#include "container/ts_deltas.h"
#include "engine/demuxed_input.h"
#include "engine/ts_packets.h"
#include "syntax/block_config.h"

namespace brevane {

class TsInput final : public DemuxedInput {
public:
    // The packets start at `start` (behind a leading tag).
    TsInput(std::FILE* in, int64_t file_size, int64_t start);
    ~TsInput() override;

    InputKindCode kind() const override { return InputKindCode::mpeg_ts; }
    std::string describe() const override;
    uint8_t layout_tag() const override { return kSectionTsLayout; }
    std::vector<uint8_t> layout_section() const override { return encode_ts_layout(layout_, tracks_form()); }
    void skeleton(size_t chunk_bytes, const std::function<void(const std::vector<uint8_t>&)>& chunk) override;
    std::string nothing_found() const override { return "the transport stream holds no ADTS audio to code"; }

    // The form of one PID is woven.
    bool woven() const override { return !tracks_form(); }
    void lead_skeleton(const Chunk& chunk) override;
    void frames_skeleton(uint64_t from, uint64_t to, int64_t es_end, const Chunk& chunk) override;
    void woven_tail(uint64_t frames, int64_t es_from, const Chunk& trailing, const Chunk& chunk) override;

    // Packets between two kept places.
    static constexpr int64_t kPlaceEvery = 4096;
    // A place: a packet, and the offset in the stream of its stream bytes.
    struct Place {
        int64_t packet = 0;
        int64_t es_offset = 0;
    };
    struct Stream;  // the stream's reading state

    // The form of several tracks (else found() tells whether the form of
    // one PID has a stream).
    bool tracks_form() const { return !tracks_.empty(); }
    size_t tracks() const { return tracks_.size(); }
    // A track's configuration, from its first frame's header.
    const BlockConfig& config(size_t track) const { return tracks_[track].config; }
    // The track configuration section of a track (layout: coded in the
    // layout form).
    std::vector<uint8_t> config_section(size_t track, bool layout) const;
    // The frames of every track, in file order: frame i's bytes (the ADTS
    // frame exactly) and its track.
    size_t frames() const { return frames_.size(); }
    const uint8_t* frame(size_t i, size_t& n, size_t& track) const {
        const Frame& f = frames_[i];
        n = f.size;
        track = f.track;
        return tracks_[f.track].es.data() + f.offset;
    }
    // Frame i is carried as stream bytes (it did not parse): the frames
    // behind it move up one.
    void drop_frame(size_t i) {
        if (i < frames_.size()) frames_.erase(frames_.begin() + std::ptrdiff_t(i));
    }
    // A track's first frame (for its parser's set-up); nullptr when it has none.
    const uint8_t* first_frame(size_t track, size_t& n) const;
    // Where frame i's first byte lies in the file (at its packet's start).
    int64_t frame_file_offset(size_t i) const {
        return int64_t(layout_.start) + int64_t(frames_[i].packet) * int64_t(layout_.unit);
    }
    // The stream runs when the first `coded` frames are coded: every
    // track's stream bytes outside them, in payloads of stream-run sections
    // of at most `chunk_bytes` bytes of runs each.
    void stream_runs(size_t coded, size_t chunk_bytes, const std::function<void(const std::vector<uint8_t>&)>& section) const;

private:
    struct Track {
        uint16_t pid = 0;
        std::vector<uint8_t> es;
        BlockConfig config;
    };
    struct Frame {
        uint64_t offset = 0;  // in its track's stream
        uint32_t size = 0;
        uint32_t track = 0;
        uint64_t packet = 0;  // the packet its first byte is in, counted from the first
    };

    // Calls packet(index, bytes) for every whole packet of the file.
    void each_packet(const std::function<bool(int64_t, const uint8_t*)>& packet);

    // The form of several tracks: their streams held, the frames found.
    void take_tracks(std::vector<Track>& found);
    // The woven skeleton on from the cursor: every packet up to the first
    // one whose stream bytes start at or behind es_limit, into the held
    // chunk (each whole one out through `chunk`).
    void skeleton_until(int64_t es_limit, const Chunk& chunk);
    // The held chunk out (when it has bytes).
    void flush_skeleton(const Chunk& chunk);
    int64_t packets() const;

    std::FILE* in_;
    TsLayoutRecord layout_;
    // The form of one PID: the kept places, the stream, the skeleton's
    // cursor (its packet, its offset in the stream, its differences).
    std::vector<Place> places_;
    std::unique_ptr<Stream> stream_;
    std::unique_ptr<TsPackets> skeleton_packets_;
    int64_t skeleton_packet_ = 0;
    int64_t skeleton_es_ = 0;
    int64_t cut_ = 0;  // where the last segment's frames end in the stream
    std::vector<uint8_t> held_;  // skeleton bytes short of a whole chunk
    int64_t held_es_ = 0;        // the cursor's offset in the stream when they were last sent
    std::unique_ptr<TsDeltas> skeleton_deltas_;
    std::vector<Track> tracks_;  // the form of several tracks
    std::vector<Frame> frames_;
};

}  // namespace brevane
