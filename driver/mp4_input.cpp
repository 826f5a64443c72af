/*
 * Holds an MP4 in memory, picks the AAC track to code and hands out the rest of the file as side
 * data. The constructor walks the layout and chooses; when it cannot, it leaves a store reason or
 * a read failure behind. The later methods rely on samples_ being in file order without overlap:
 * segments from sample 0 up to the coded count, followed by the tail, then cover all bytes outside
 * the coded samples once.
 */
#include "driver/mp4_input.h"

#include <algorithm>

#include "container/format.h"
#include "container/sample_map.h"
#include "mp4/box.h"
#include "syntax/channel_layout.h"
#include "syntax/sample_rates.h"

namespace brevane {

namespace {

// The high byte is the first character, so 0x616C6163 gives "alac"; a byte outside printable ASCII
// becomes a question mark.
std::string fourcc_text(uint32_t t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((t >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Why a sound track is not coded, for its notice.
std::string not_coded_because(const mp4::Track& t) {
    const uint32_t entry = t.sample_entry;
    if (entry == mp4::fourcc("enca") || entry == mp4::fourcc("drms")) return "encrypted";
    if (entry != mp4::fourcc("mp4a")) return fourcc_text(entry) + " audio";
    // The configuration's fields are looked at only once has_config is known to hold.
    if (!t.has_config) return "no AAC configuration";
    if (t.sample_entries != 1 || t.other_descriptions) return "several sample descriptions";
    const mp4::AudioConfig& c = t.config;
    if (c.object_type != 1 && c.object_type != 2 && c.object_type != 4)
        return "audio object type " + std::to_string(c.object_type);
    if (c.channel_configuration < 1 || c.channel_configuration > 7)
        return "channel configuration " + std::to_string(c.channel_configuration);
    return "a configuration the models do not code";
}

}  // namespace

Mp4Input::Mp4Input(std::FILE* in, int64_t size) {
    bytes_.resize(size_t(size > 0 ? size : 0));
    std::fseek(in, 0, SEEK_SET);
    if (std::fread(bytes_.data(), 1, bytes_.size(), in) != bytes_.size()) {
        read_failed_ = true;
        return;
    }
    mp4::Layout layout;
    if (!mp4::walk_mp4(bytes_.data(), bytes_.size(), layout)) {
        store_reason_ = "the MP4 layout cannot be followed (" + layout.problem + ")";
        return;
    }
    choose_track(layout);
}

void Mp4Input::choose_track(const mp4::Layout& layout) {
    const mp4::Track* chosen = nullptr;
    for (const mp4::Track& t : layout.tracks) {
        if (t.handler != mp4::fourcc("soun")) continue;
        ++sound_tracks_;
        // The first codable track stays the choice even if its samples prove to be missing or
        // overlapping; the file is then stored whole and no second track is tried.
        if (!chosen && mp4::codable_aac(t)) {
            chosen = &t;
            continue;
        }
        const std::string why = mp4::codable_aac(t) ? "only the first AAC track is coded" : not_coded_because(t);
        notices_.push_back("sound track " + std::to_string(t.id) + " (" + why + ") is carried as it is");
    }
    if (!chosen) {
        store_reason_ = "no AAC track the models code";
        return;
    }
    if (chosen->samples.empty()) {
        store_reason_ = "the AAC track has no samples";
        return;
    }
    if (!mp4::samples_in_file_order(*chosen, bytes_.size(), samples_)) {
        samples_.clear();
        store_reason_ = "samples of the AAC track overlap or lie outside the file";
        return;
    }
    // The size table can be given back from the rebuilt samples when it
    // lists them in file order.
    bool in_order = true;
    for (size_t i = 0; i < samples_.size() && in_order; ++i)
        in_order = samples_[i].offset == chosen->samples[i].offset && samples_[i].size == chosen->samples[i].size;
    if (in_order) size_table_ = chosen->size_table_offset;
    track_id_ = chosen->id;
    const mp4::AudioConfig& c = chosen->config;
    config_.object_type = c.object_type;
    // An index from 0 to 11 is taken as it stands; a higher one is replaced by the index found
    // from the sample rate.
    config_.sf_index = c.sf_index < 12 ? c.sf_index : sf_index_of_rate(c.sample_rate);
    config_.channel_configuration = c.channel_configuration;
    sample_rate_ = c.sample_rate;
}

std::string Mp4Input::describe() const {
    // Each sample counts as 1024 audio samples per channel: 480 samples at 48000 Hz last 10.24
    // seconds, printed as 10.2 because further digits are cut off, and 163840 bytes in that time
    // give 128 kbps. A zero rate leaves both figures at 0 without a division.
    const double seconds = sample_rate_ ? double(samples_.size()) * 1024.0 / sample_rate_ : 0.0;
    uint64_t bytes = 0;
    for (const mp4::Sample& s : samples_) bytes += s.size;
    const int kbps = seconds > 0 ? int(double(bytes) * 8 / seconds / 1000 + 0.5) : 0;
    return "MP4, AAC track id " + std::to_string(track_id_) + " (" + std::to_string(sound_tracks_) + " sound track" +
           (sound_tracks_ == 1 ? "" : "s") + "), " + std::to_string(samples_.size()) + " samples, " +
           std::to_string(int(seconds * 1000) / 1000) + "." + std::to_string(int(seconds * 1000) % 1000 / 100) +
           " sec, " + std::to_string(kbps) + " kbps, " + std::to_string(sample_rate_) + " Hz, " +
           layout_name(config_.channel_configuration);
}

uint64_t Mp4Input::gap_before(size_t i) const {
    // The subtraction is unsigned, so it needs the order that choose_track insists on. A sample of
    // 200 bytes at offset 1000 followed by one at 1210 gives a gap of 10; for sample 0 the gap is
    // its whole offset.
    const uint64_t end = i == 0 ? 0 : samples_[i - 1].offset + samples_[i - 1].size;
    return samples_[i].offset - end;
}

std::vector<uint8_t> Mp4Input::config_section() const {
    TrackConfigRecord r;
    r.object_type = config_.object_type;
    r.sf_index = config_.sf_index;
    r.channel_configuration = config_.channel_configuration;
    return encode_track_config(r);
}

void Mp4Input::put_skeleton(uint64_t from, uint64_t to, const SideWriter& put) const {
    // The file's bytes [from, to), in sections of at most kSkeletonChunk.
    std::vector<uint8_t> chunk;
    for (uint64_t pos = from; pos < to;) {
        const uint64_t take = std::min<uint64_t>(to - pos, kSkeletonChunk);
        chunk.assign(bytes_.begin() + std::ptrdiff_t(pos), bytes_.begin() + std::ptrdiff_t(pos + take));
        put(kSectionSkeleton, chunk);
        pos += take;
    }
}

void Mp4Input::segment_side(size_t from, size_t to, const SideWriter& put) const {
    if (from >= to) return;
    std::vector<uint64_t> gaps;
    gaps.reserve(to - from);
    for (size_t i = from; i < to; ++i) gaps.push_back(gap_before(i));
    put(kSectionSampleGaps, encode_gaps(gaps));
    // The gaps' bytes, joined into sections of at most kSkeletonChunk.
    std::vector<uint8_t> chunk;
    for (size_t i = from; i < to; ++i) {
        uint64_t pos = samples_[i].offset - gaps[i - from];
        while (pos < samples_[i].offset) {
            // A full chunk is flushed at once, so the room left here is never zero and the loop
            // always advances. Gaps of 3 MiB and 2 MiB become one section of 4 MiB and one of 1
            // MiB, so sections do not line up with gaps.
            const uint64_t take = std::min<uint64_t>(samples_[i].offset - pos, kSkeletonChunk - chunk.size());
            chunk.insert(chunk.end(), bytes_.begin() + std::ptrdiff_t(pos), bytes_.begin() + std::ptrdiff_t(pos + take));
            pos += take;
            if (chunk.size() == kSkeletonChunk) {
                put(kSectionSkeleton, chunk);
                chunk.clear();
            }
        }
    }
    if (!chunk.empty()) put(kSectionSkeleton, chunk);
}

void Mp4Input::tail_side(size_t coded, const SideWriter& put) const {
    // Samples behind the coded ones (after a sample that did not parse) are
    // skeleton too.
    const uint64_t start = coded == 0 ? 0 : samples_[coded - 1].offset + samples_[coded - 1].size;
    const uint64_t table_bytes = 4 * uint64_t(samples_.size());
    // Zero means there is no table to blank. The bound on size_table_ comes before the
    // subtraction, which would wrap for an offset past the end of the file; a table in front of
    // start is not part of this tail.
    bool blank = size_table_ != 0 && coded == samples_.size() && size_table_ >= start &&
                 size_table_ <= bytes_.size() && table_bytes <= bytes_.size() - size_table_;
    // Each big-endian entry must equal the sample's size, 00 00 01 73 for 371 bytes, because the
    // rebuilt samples can give back only their own sizes. One mismatch sends the tail out
    // unblanked.
    for (size_t i = 0; blank && i < samples_.size(); ++i) {
        const uint8_t* e = bytes_.data() + size_table_ + 4 * i;
        blank = (uint32_t(e[0]) << 24 | uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3]) == samples_[i].size;
    }
    if (!blank) {
        put_skeleton(start, bytes_.size(), put);
        return;
    }
    SizeTableRecord t;
    t.offset = size_table_;
    t.count = samples_.size();
    put(kSectionSizeTable, encode_size_table(t));
    std::vector<uint8_t> chunk;
    for (uint64_t pos = start; pos < bytes_.size();) {
        const uint64_t take = std::min<uint64_t>(bytes_.size() - pos, kSkeletonChunk);
        chunk.assign(bytes_.begin() + std::ptrdiff_t(pos), bytes_.begin() + std::ptrdiff_t(pos + take));
        // The part of the table inside this chunk, in file offsets; if there is none, the loop
        // does not run. With a tail from 1000 to 9000 and 100 entries at 1400, bytes 400 to 799 of
        // the chunk become zero, while bytes_ stays as read.
        const uint64_t from = std::max(pos, size_table_), to = std::min(pos + take, size_table_ + table_bytes);
        for (uint64_t p = from; p < to; ++p) chunk[size_t(p - pos)] = 0;
        put(kSectionSkeleton, chunk);
        pos += take;
    }
}

}  // namespace brevane
