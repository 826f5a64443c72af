#include "container/sample_map.h"

#include "container/varint.h"

namespace brevane {

std::vector<uint8_t> encode_track_config(const TrackConfigRecord& c) {
    return {c.layout, c.object_type, c.sf_index, c.channel_configuration};
}

bool decode_track_config(const uint8_t* bytes, size_t n, TrackConfigRecord& c) {
    if (n != 4 || bytes[0] > 1) return false;
    c.layout = bytes[0];
    c.object_type = bytes[1];
    c.sf_index = bytes[2];
    c.channel_configuration = bytes[3];
    return (c.object_type == 1 || c.object_type == 2 || c.object_type == 4) && c.sf_index < 12 &&
           c.channel_configuration >= 1 && c.channel_configuration <= 7;
}

std::vector<uint8_t> encode_size_table(const SizeTableRecord& t, bool tracks) {
    std::vector<uint8_t> out;
    put_varint(out, t.offset);
    put_varint(out, t.count);
    if (tracks) put_varint(out, t.track);
    return out;
}

bool decode_size_table(const uint8_t* bytes, size_t n, bool tracks, SizeTableRecord& t) {
    size_t pos = 0;
    t.track = 0;
    return get_varint(bytes, n, pos, t.offset) && get_varint(bytes, n, pos, t.count) &&
           (!tracks || get_varint(bytes, n, pos, t.track)) && pos == n && t.count > 0 &&
           t.count <= (uint64_t(1) << 40) && t.offset <= (uint64_t(1) << 62);
}

std::vector<uint8_t> encode_size_runs(uint64_t track, const std::vector<SizeRunRecord>& runs) {
    std::vector<uint8_t> out;
    put_varint(out, track);
    put_varint(out, runs.size());
    uint64_t previous = 0;
    for (const SizeRunRecord& r : runs) {
        put_varint(out, r.offset - previous);
        put_varint(out, r.stride);
        put_varint(out, r.count);
        put_varint(out, r.first);
        previous = r.offset;
    }
    return out;
}

bool decode_size_runs(const uint8_t* bytes, size_t n, uint64_t& track, std::vector<SizeRunRecord>& runs) {
    runs.clear();
    size_t pos = 0;
    uint64_t count = 0;
    if (!get_varint(bytes, n, pos, track) || !get_varint(bytes, n, pos, count) || count > n) return false;
    runs.reserve(size_t(count));
    uint64_t offset = 0;
    for (uint64_t i = 0; i < count; ++i) {
        SizeRunRecord r;
        uint64_t distance = 0;
        if (!get_varint(bytes, n, pos, distance) || !get_varint(bytes, n, pos, r.stride) ||
            !get_varint(bytes, n, pos, r.count) || !get_varint(bytes, n, pos, r.first))
            return false;
        constexpr uint64_t kLimit = uint64_t(1) << 40;
        if (distance > (uint64_t(1) << 62) - offset || r.stride < 4 || r.stride > 16 || r.count == 0 ||
            r.count > kLimit || r.first > kLimit)
            return false;
        offset += distance;
        r.offset = offset;
        runs.push_back(r);
    }
    return pos == n && track < kMaxCodedTracks;
}

std::vector<uint8_t> encode_sample_tracks(const std::vector<uint8_t>& tracks) { return tracks; }

bool decode_sample_tracks(const uint8_t* bytes, size_t n, size_t tracks, std::vector<uint8_t>& out) {
    out.assign(bytes, bytes + n);
    for (uint8_t t : out)
        if (t >= tracks) return false;
    return true;
}

std::vector<uint8_t> encode_gaps(const std::vector<uint64_t>& gaps) {
    std::vector<uint8_t> out;
    put_varint(out, gaps.size());
    for (uint64_t g : gaps) put_varint(out, g);
    return out;
}

bool decode_gaps(const uint8_t* bytes, size_t n, std::vector<uint64_t>& gaps) {
    gaps.clear();
    size_t pos = 0;
    uint64_t count = 0;
    if (!get_varint(bytes, n, pos, count) || count > n) return false;  // each gap takes at least a byte
    gaps.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t g;
        if (!get_varint(bytes, n, pos, g)) return false;
        gaps.push_back(g);
    }
    return pos == n;
}

}  // namespace brevane
