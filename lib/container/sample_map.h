#pragma once
// The side data of an MP4 input: the coded track's configuration, and per
// coded sample how many skeleton bytes (the file's bytes that are not coded
// samples) come out in front of it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevane {

// AAC tracks of one file coded at most; further ones travel in the skeleton.
constexpr size_t kMaxCodedTracks = 8;

struct TrackConfigRecord {
    uint8_t layout = 0;  // 1: the track is coded in the layout form (several tracks only)
    uint8_t object_type = 0;
    uint8_t sf_index = 0;
    uint8_t channel_configuration = 0;
};

// Payload of the track configuration section: a layout byte (0, or 1 for a
// track of several in the layout form), then the three values.
std::vector<uint8_t> encode_track_config(const TrackConfigRecord& c);
// False when the bytes are not such a payload or name a configuration the
// coded form does not carry (object types 1, 2, 4; indexes 0..11; channel
// configurations 1 to 7).
bool decode_track_config(const uint8_t* bytes, size_t n, TrackConfigRecord& c);

// A size table blanked in the skeleton: the file offset of its first
// 32-bit big-endian entry, and the count of entries (one per coded sample
// of its track, in file order). With several tracks the track's index
// follows (tracks: true); with one there is none.
struct SizeTableRecord {
    uint64_t offset = 0;
    uint64_t count = 0;
    uint64_t track = 0;
};
std::vector<uint8_t> encode_size_table(const SizeTableRecord& t, bool tracks);
bool decode_size_table(const uint8_t* bytes, size_t n, bool tracks, SizeTableRecord& t);

// The blanked size fields of a track's fragment runs: per run, the file
// offset of its first 32-bit big-endian field, the bytes from one field to
// the next (4 to 16), the count of fields, and the rank of the first one's
// sample among the track's samples in file order. Payload: the track's
// index, the count of runs, then per run the distance of its offset from
// the previous run's (from 0 for the first), the stride, the count and
// the first rank, each a variable-length number.
struct SizeRunRecord {
    uint64_t offset = 0;
    uint64_t stride = 0;
    uint64_t count = 0;
    uint64_t first = 0;
};
std::vector<uint8_t> encode_size_runs(uint64_t track, const std::vector<SizeRunRecord>& runs);
// False when the bytes are not such a payload (runs out of order, a stride
// outside 4 to 16, an empty run, numbers too large to be offsets or ranks).
bool decode_size_runs(const uint8_t* bytes, size_t n, uint64_t& track, std::vector<SizeRunRecord>& runs);

// The tracks of one segment's samples, in file order: a byte each, the
// index of the sample's track among the coded ones. False when an index is
// not below `tracks`.
std::vector<uint8_t> encode_sample_tracks(const std::vector<uint8_t>& tracks);
bool decode_sample_tracks(const uint8_t* bytes, size_t n, size_t tracks, std::vector<uint8_t>& out);

// The gaps of one segment: their count, then each as a variable-length
// number.
std::vector<uint8_t> encode_gaps(const std::vector<uint64_t>& gaps);
bool decode_gaps(const uint8_t* bytes, size_t n, std::vector<uint64_t>& gaps);

}  // namespace brevane
