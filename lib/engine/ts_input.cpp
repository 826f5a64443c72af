#include "engine/ts_input.h"

#include <algorithm>
#include <memory>
#include <string>

#include "container/sample_map.h"
#include "container/ts_deltas.h"
#include "engine/carrier.h"
#include "engine/input_kind.h"
#include "syntax/adts_header.h"
#include "syntax/ts_packet.h"

namespace brevane {

namespace {

// Packets read at once.
constexpr size_t kPacketsPerRead = 2048;
// Audio PIDs looked at for ADTS frames, and how many of each one's first
// stream bytes.
constexpr size_t kMaxAudioPids = 16;
constexpr size_t kLookBytes = 4096;

// The fields that stay the same from frame to frame of one stream: id,
// layer, profile, sampling frequency index, channel configuration.
bool same_stream(const uint8_t* a, const uint8_t* b) {
    return (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0xFD) == (b[2] & 0xFD) && (a[3] & 0xC0) == (b[3] & 0xC0);
}

// The length of the ADTS frame at p of the stream es (n bytes) when it is
// whole and ends at the stream's end or at the next header of its stream;
// 0 otherwise. ref: a header of the stream (nullptr: any).
size_t whole_frame(const uint8_t* es, size_t n, size_t p, const uint8_t* ref) {
    const uint8_t* b = es + p;
    if (n - p < 7 || !at_adts_sync(b, n - p) || (ref && !same_stream(b, ref))) return 0;
    const size_t length = size_t(adts_frame_length(b));
    if (length <= size_t(adts_header_length(b)) || length > n - p) return 0;
    if (length == n - p) return length;
    return n - p - length >= 7 && at_adts_sync(b + length, 7) && same_stream(b, b + length) ? length : 0;
}

// A header the track form carries: AAC Main, LC or LTP (not SSR), a rate
// of the table, channel configuration 1 to 7.
bool carried_header(const uint8_t* b) {
    const int profile = (b[2] >> 6) & 3;
    const int channels = adts_channel_configuration(b);
    return profile != 2 && adts_sf_index(b) < 12 && channels >= 1 && channels <= 7;
}

// A stream's frames, walked by their lengths: each one whole, ending where
// the next header (or the stream) does, of the stream of the first one
// (which has the next one behind it). The bytes between them are not
// frames. broken: such bytes stand between two frames.
struct Walk {
    std::vector<std::pair<uint64_t, uint32_t>> frames;  // offset, size
    bool broken = false;
};

Walk walk_frames(const std::vector<uint8_t>& es) {
    Walk w;
    const uint8_t* b = es.data();
    const size_t n = es.size();
    const uint8_t* ref = nullptr;
    for (size_t p = 0; p < n;) {
        size_t length = whole_frame(b, n, p, ref);
        // The first frame: the one behind it is whole too (or it ends the stream).
        if (length && !ref && p + length < n && !whole_frame(b, n, p + length, b + p)) length = 0;
        if (!length) {
            ++p;
            continue;
        }
        if (!w.frames.empty() && w.frames.back().first + w.frames.back().second != p) w.broken = true;
        if (!ref) ref = b + p;
        w.frames.emplace_back(p, uint32_t(length));
        p += length;
    }
    return w;
}

// The same walk over a stream that comes in pieces, keeping only what the
// choice of form needs (whether it has frames, its first frame's header,
// whether it is broken): it looks at a place once the bytes of two frames
// of the longest kind stand behind it (or the stream has ended), so that it
// finds what walk_frames finds.
struct StreamWalk {
    std::vector<uint8_t> held;  // the stream from `base` on
    uint64_t base = 0;
    uint64_t p = 0;
    uint64_t frames = 0;
    uint64_t last_end = 0;
    bool broken = false;
    uint8_t ref[7] = {};  // the first frame's header

    void feed(const uint8_t* b, size_t n) {
        held.insert(held.end(), b, b + n);
        run(false);
    }
    void finish() { run(true); }
    uint64_t size() const { return base + held.size(); }

    void run(bool end) {
        constexpr uint64_t kAhead = 2 * 8192 + 16;
        const uint8_t* b = held.data();
        const size_t n = held.size();
        while (p < size() && (end || size() - p >= kAhead)) {
            const size_t q = size_t(p - base);
            size_t length = whole_frame(b, n, q, frames ? ref : nullptr);
            if (length && !frames && q + length < n && !whole_frame(b, n, q + length, b + q)) length = 0;
            if (!length) {
                ++p;
                continue;
            }
            if (frames && last_end != p) broken = true;
            if (!frames) std::copy(b + q, b + q + 7, ref);
            ++frames;
            p += length;
            last_end = p;
        }
        if (p - base > (uint64_t(1) << 16)) {
            held.erase(held.begin(), held.begin() + std::ptrdiff_t(p - base));
            base = p;
        }
    }
};

}  // namespace

// The stream of the PID's bytes, read as a file: the packet in hand's
// stream bytes, taken out of the file when the reader reaches it.
struct TsInput::Stream {
    Stream(std::FILE* in, const TsLayoutRecord& layout, int64_t count, const std::vector<Place>& places, int64_t size,
           bool& failed)
        : packets(in, int64_t(layout.start), size_t(layout.unit), count),
          pid(uint16_t(layout.pid)),
          places(places),
          size(size),
          failed(failed) {}

    // The next packet with stream bytes; false behind the last.
    bool load_next() {
        while (next_packet < packets.count()) {
            const uint8_t* p = packets.packet(next_packet++);
            if (!p) {
                failed = true;
                return false;
            }
            const int start = ts_es_start(p, kTsPacketBytes, pid);
            if (start >= int(kTsPacketBytes)) continue;
            bytes = p + start;
            n = kTsPacketBytes - size_t(start);
            at = next_es;
            next_es += int64_t(n);
            pos = 0;
            return true;
        }
        return false;
    }

    size_t read(char* out, size_t want) {
        size_t done = 0;
        while (done < want) {
            if (pos == n && !load_next()) break;
            const size_t k = std::min(want - done, n - pos);
            std::copy(bytes + pos, bytes + pos + k, out + done);
            pos += k;
            done += k;
        }
        return done;
    }

    bool seek(int64_t to) {
        if (to < 0 || to > size) return false;
        // (Within the packet in hand, or at its end: the next read goes on.)
        if (to >= at && to <= at + int64_t(n)) {
            pos = size_t(to - at);
            return true;
        }
        // From the last kept place at or before it.
        auto q = std::upper_bound(places.begin(), places.end(), to,
                                  [](int64_t v, const Place& k) { return v < k.es_offset; });
        next_packet = (q - 1)->packet;
        next_es = (q - 1)->es_offset;
        at = next_es;
        n = 0;
        pos = 0;
        while (to >= at + int64_t(n)) {
            if (!load_next()) {
                // Only the stream's end lies behind every packet.
                at = next_es;
                n = 0;
                pos = 0;
                return to == at;
            }
        }
        pos = size_t(to - at);
        return true;
    }

    TsPackets packets;
    uint16_t pid;
    const std::vector<Place>& places;
    int64_t size;
    bool& failed;
    int64_t next_packet = 0;
    int64_t next_es = 0;
    const uint8_t* bytes = nullptr;  // the packet in hand's stream bytes
    size_t n = 0;
    int64_t at = 0;                  // their offset in the stream
    size_t pos = 0;                  // of them read
};

TsInput::TsInput(std::FILE* in, int64_t file_size, int64_t start) : in_(in) {
    file_size_ = file_size;
    layout_.start = uint64_t(start);
    layout_.size = uint64_t(file_size);
    uint8_t head[2 * 192 + 1 + 4] = {};
    std::fseek(in_, static_cast<long>(start), SEEK_SET);
    const size_t got = std::fread(head, 1, sizeof head, in_);
    layout_.unit = ts_unit_size(head, got);
    if (layout_.unit == 0) return;
    // The audio PIDs (those a PES packet of an audio stream id starts), in
    // the order they came, and their first stream bytes.
    std::vector<uint16_t> audio;
    std::vector<bool> starts_on_frame;
    std::vector<std::vector<uint8_t>> first_bytes;
    each_packet([&](int64_t, const uint8_t* p) {
        const uint16_t pid = ts_pid(p);
        const int id = ts_pes_stream_id(p);
        const int at = ts_es_start(p, kTsPacketBytes, pid);
        auto known = std::find(audio.begin(), audio.end(), pid);
        if (id >= 0xC0 && id <= 0xDF && known == audio.end() && audio.size() < kMaxAudioPids) {
            audio.push_back(pid);
            starts_on_frame.push_back(false);
            first_bytes.emplace_back();
            known = audio.end() - 1;
        }
        if (known == audio.end()) return true;
        const size_t i = size_t(known - audio.begin());
        if (id >= 0xC0 && id <= 0xDF && at < int(kTsPacketBytes) - 1 &&
            at_adts_sync(p + at, kTsPacketBytes - size_t(at)))
            starts_on_frame[i] = true;
        std::vector<uint8_t>& b = first_bytes[i];
        if (b.size() < kLookBytes) b.insert(b.end(), p + at, p + kTsPacketBytes);
        return true;
    });
    if (read_failed_) return;
    // Those that hold ADTS frames, at most as many as are coded.
    std::vector<Track> found;
    for (size_t i = 0; i < audio.size() && found.size() < kMaxCodedTracks; ++i) {
        if (!starts_on_frame[i] && find_adts_start(first_bytes[i].data(), first_bytes[i].size()) < 0) continue;
        found.emplace_back();
        found.back().pid = audio[i];
    }
    if (found.empty()) return;
    // Their streams walked as they come, and kept places in them.
    std::vector<uint16_t> pids;
    for (const Track& t : found) pids.push_back(t.pid);
    std::vector<StreamWalk> walks(found.size());
    std::vector<std::vector<Place>> places(found.size());
    each_packet([&](int64_t index, const uint8_t* p) {
        if (index % kPlaceEvery == 0)
            for (size_t t = 0; t < found.size(); ++t) places[t].push_back({index, int64_t(walks[t].size())});
        size_t t = 0;
        const int at = ts_es_start_of(p, kTsPacketBytes, pids.data(), pids.size(), t);
        if (at < int(kTsPacketBytes)) walks[t].feed(p + at, kTsPacketBytes - size_t(at));
        return true;
    });
    if (read_failed_) return;
    // The streams with frames; those the track form carries.
    std::vector<size_t> with_frames, carried;
    bool broken = false;
    for (size_t t = 0; t < found.size(); ++t) {
        walks[t].finish();
        if (walks[t].frames == 0) continue;
        with_frames.push_back(t);
        if (!carried_header(walks[t].ref)) continue;
        carried.push_back(t);
        broken = broken || walks[t].broken;
    }
    if (with_frames.empty()) return;
    if (carried.size() < 2 && !(carried.size() == 1 && broken)) {
        // The form of one PID: its stream read as an ADTS input, taken out
        // of the packets as it is read.
        const size_t t = with_frames[0];
        layout_.pid = found[t].pid;
        places_ = std::move(places[t]);
        if (places_.empty()) places_.push_back({});
        const int64_t size = int64_t(walks[t].size());
        walks.clear();
        stream_ = std::make_unique<Stream>(in_, layout_, packets(), places_, size, read_failed_);
        skeleton_packets_ = std::make_unique<TsPackets>(in_, int64_t(layout_.start), size_t(layout_.unit), packets());
        skeleton_deltas_ = std::make_unique<TsDeltas>();
        adopt_made_es(*stream_, size);
        return;
    }
    walks.clear();
    take_tracks(found);
}

TsInput::~TsInput() {
    // The stream goes before the state it reads from.
    if (stream_) {
        if (es_file()) std::fclose(es_file());
        adopt_es(nullptr, 0);
    }
}

int64_t TsInput::packets() const {
    return (int64_t(layout_.size) - int64_t(layout_.start)) / int64_t(layout_.unit);
}

void TsInput::take_tracks(std::vector<Track>& found) {
    // Their streams, and per packet that gives one stream bytes, where in
    // the stream they start and the packet's place.
    std::vector<uint16_t> pids;
    for (const Track& t : found) pids.push_back(t.pid);
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> packets(found.size());
    each_packet([&](int64_t index, const uint8_t* p) {
        size_t t = 0;
        const int at = ts_es_start_of(p, kTsPacketBytes, pids.data(), pids.size(), t);
        if (at >= int(kTsPacketBytes)) return true;
        std::vector<uint8_t>& es = found[t].es;
        packets[t].emplace_back(es.size(), uint64_t(index));
        es.insert(es.end(), p + at, p + kTsPacketBytes);
        return true;
    });
    if (read_failed_) return;
    // Those the track form carries.
    std::vector<size_t> carried;
    std::vector<Walk> walks(found.size());
    for (size_t t = 0; t < found.size(); ++t) {
        walks[t] = walk_frames(found[t].es);
        if (walks[t].frames.empty() || !carried_header(found[t].es.data() + walks[t].frames[0].first)) continue;
        carried.push_back(t);
    }
    for (size_t k = 0; k < carried.size(); ++k) {
        const size_t t = carried[k];
        Track& track = found[t];
        const uint8_t* h = track.es.data() + walks[t].frames[0].first;
        track.config.object_type = uint8_t(((h[2] >> 6) & 3) + 1);
        track.config.sf_index = uint8_t(adts_sf_index(h));
        track.config.channel_configuration = uint8_t(adts_channel_configuration(h));
        layout_.pids.push_back(track.pid);
        const auto& at = packets[t];
        for (const auto& [offset, size] : walks[t].frames) {
            Frame f;
            f.offset = offset;
            f.size = size;
            f.track = uint32_t(k);
            const auto in = std::upper_bound(at.begin(), at.end(), std::make_pair(offset, UINT64_MAX));
            f.packet = std::prev(in)->second;
            frames_.push_back(f);
        }
        tracks_.push_back(std::move(track));
    }
    layout_.pid = layout_.pids[0];
    // In file order; a track's frames keep theirs.
    std::stable_sort(frames_.begin(), frames_.end(), [](const Frame& a, const Frame& b) { return a.packet < b.packet; });
}

std::string TsInput::describe() const {
    std::string text = "MPEG-TS, " + std::to_string(layout_.unit) + "-byte packets, AAC of PID";
    if (!tracks_form()) return text + " " + std::to_string(layout_.pid);
    text += tracks_.size() == 1 ? "" : "s";
    for (size_t t = 0; t < tracks_.size(); ++t) text += (t ? ", " : " ") + std::to_string(tracks_[t].pid);
    return text + " (" + std::to_string(tracks_.size()) + (tracks_.size() == 1 ? " track, " : " tracks, ") +
           std::to_string(frames_.size()) + " frames)";
}

std::vector<uint8_t> TsInput::config_section(size_t track, bool layout) const {
    const BlockConfig& c = tracks_[track].config;
    TrackConfigRecord r;
    r.layout = layout ? 1 : 0;
    r.object_type = c.object_type;
    r.sf_index = c.sf_index;
    r.channel_configuration = c.channel_configuration;
    return encode_track_config(r);
}

const uint8_t* TsInput::first_frame(size_t track, size_t& n) const {
    for (const Frame& f : frames_) {
        if (f.track != track) continue;
        n = f.size;
        return tracks_[track].es.data() + f.offset;
    }
    n = 0;
    return nullptr;
}

void TsInput::stream_runs(size_t coded, size_t chunk_bytes,
                          const std::function<void(const std::vector<uint8_t>&)>& section) const {
    std::vector<TsStreamRun> runs;
    std::vector<uint8_t> bytes;
    const auto flush = [&] {
        if (!runs.empty()) section(encode_stream_runs(runs, bytes));
        runs.clear();
        bytes.clear();
    };
    // A track's stream bytes [from, to), in runs of the chunks.
    const auto run = [&](size_t t, uint64_t from, uint64_t to) {
        while (from < to) {
            if (bytes.size() == chunk_bytes) flush();
            const uint64_t k = std::min<uint64_t>(to - from, chunk_bytes - bytes.size());
            runs.push_back({t, from, k});
            bytes.insert(bytes.end(), tracks_[t].es.begin() + std::ptrdiff_t(from),
                         tracks_[t].es.begin() + std::ptrdiff_t(from + k));
            from += k;
        }
    };
    for (size_t t = 0; t < tracks_.size(); ++t) {
        uint64_t at = 0;  // behind the track's last frame coded so far
        for (size_t i = 0; i < coded; ++i) {
            const Frame& f = frames_[i];
            if (f.track != t) continue;
            run(t, at, f.offset);
            at = f.offset + f.size;
        }
        run(t, at, tracks_[t].es.size());
    }
    flush();
}

void TsInput::each_packet(const std::function<bool(int64_t, const uint8_t*)>& packet) {
    const size_t unit = size_t(layout_.unit);
    const size_t prefix = unit - kTsPacketBytes;
    const int64_t packets = (int64_t(layout_.size) - int64_t(layout_.start)) / int64_t(unit);
    std::vector<uint8_t> block(unit * kPacketsPerRead);
    std::fseek(in_, static_cast<long>(layout_.start), SEEK_SET);
    for (int64_t i = 0; i < packets;) {
        const size_t count = size_t(std::min<int64_t>(packets - i, int64_t(kPacketsPerRead)));
        if (std::fread(block.data(), 1, count * unit, in_) != count * unit) {
            read_failed_ = true;
            return;
        }
        for (size_t k = 0; k < count; ++k, ++i)
            if (!packet(i, block.data() + k * unit + prefix)) return;
    }
}

void TsInput::skeleton(size_t chunk_bytes, const std::function<void(const std::vector<uint8_t>&)>& chunk) {
    const long position = std::ftell(in_);
    const size_t unit = size_t(layout_.unit);
    const size_t prefix = unit - kTsPacketBytes;
    // The coded PIDs: one, or the tracks'.
    std::vector<uint16_t> pids = layout_.pids;
    if (pids.empty()) pids.push_back(uint16_t(layout_.pid));
    std::vector<uint8_t> out;
    out.reserve(chunk_bytes);
    // Raw bytes of the file [from, to) into the chunks.
    const auto raw = [&](int64_t from, int64_t to) {
        std::vector<uint8_t> bytes(size_t(std::max<int64_t>(0, to - from)));
        std::fseek(in_, static_cast<long>(from), SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), in_) != bytes.size()) read_failed_ = true;
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = std::min(bytes.size() - at, chunk_bytes - out.size());
            out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
            at += n;
            if (out.size() == chunk_bytes) {
                chunk(out);
                out.clear();
            }
        }
    };
    raw(0, int64_t(layout_.start));
    const int64_t packets = (int64_t(layout_.size) - int64_t(layout_.start)) / int64_t(unit);
    auto deltas = std::make_unique<TsDeltas>();
    each_packet([&](int64_t, const uint8_t* p) {
        size_t track = 0;
        const size_t keep = prefix + size_t(ts_es_start_of(p, kTsPacketBytes, pids.data(), pids.size(), track));
        if (out.size() + keep > chunk_bytes) {
            chunk(out);
            out.clear();
        }
        out.insert(out.end(), p - prefix, p - prefix + keep);
        deltas->forward(out.data() + out.size() - keep, keep, prefix);
        return true;
    });
    raw(int64_t(layout_.start) + packets * int64_t(unit), int64_t(layout_.size));
    if (!out.empty()) chunk(out);
    std::fseek(in_, position, SEEK_SET);
}

void TsInput::lead_skeleton(const Chunk& chunk) { read_chunks(in_, 0, int64_t(layout_.start), chunk); }

void TsInput::skeleton_until(int64_t es_limit, const Chunk& chunk) {
    const size_t prefix = size_t(layout_.unit) - kTsPacketBytes;
    const uint16_t pid = uint16_t(layout_.pid);
    uint8_t unit[kTsPacketBytes + 4];
    TsPackets& packets = *skeleton_packets_;
    while (skeleton_packet_ < packets.count()) {
        const uint8_t* p = packets.packet(skeleton_packet_);
        if (!p) {
            read_failed_ = true;
            return;
        }
        const size_t start = size_t(ts_es_start(p, kTsPacketBytes, pid));
        const int64_t stream_bytes = int64_t(kTsPacketBytes - start);
        if (stream_bytes > 0 && skeleton_es_ >= es_limit) return;
        const size_t keep = prefix + start;
        std::copy(p - prefix, p - prefix + keep, unit);
        skeleton_deltas_->forward(unit, keep, prefix);
        for (size_t at = 0; at < keep;) {
            const size_t k = std::min(keep - at, size_t(kMaxRawChunk) - held_.size());
            held_.insert(held_.end(), unit + at, unit + at + k);
            at += k;
            if (held_.size() == kMaxRawChunk) flush_skeleton(chunk);
        }
        skeleton_es_ += stream_bytes;
        ++skeleton_packet_;
    }
}

void TsInput::flush_skeleton(const Chunk& chunk) {
    held_es_ = skeleton_es_;
    if (held_.empty()) return;
    chunk(held_);
    held_.clear();
}

void TsInput::frames_skeleton(uint64_t, uint64_t, int64_t es_end, const Chunk& chunk) {
    // The share of the segment before: its stream is in the reader's hands
    // when this comes, so each packet goes out as its skeleton bytes come
    // (a skeleton of video is many times the audio's stream). What is short
    // of a whole chunk waits for the next segment (the general-purpose
    // compressor takes whole chunks far better than cut ones) while the
    // stream it lies around is short of a chunk's size too.
    skeleton_until(cut_, chunk);
    if (skeleton_es_ - held_es_ >= int64_t(kMaxRawChunk)) flush_skeleton(chunk);
    cut_ = std::max(cut_, es_end);
}

void TsInput::woven_tail(uint64_t, int64_t es_from, const Chunk& trailing, const Chunk& chunk) {
    // The share of the last segment, then the stream's bytes behind the
    // coded frames, each chunk followed by the skeleton of the packets that
    // hold them.
    skeleton_until(es_from, chunk);
    flush_skeleton(chunk);
    Stream rest(in_, layout_, packets(), places_, es_size(), read_failed_);
    if (es_from < es_size() && rest.seek(es_from)) {
        std::vector<uint8_t> bytes;
        for (int64_t at = es_from; at < es_size();) {
            bytes.resize(size_t(std::min<int64_t>(int64_t(kMaxRawChunk), es_size() - at)));
            if (rest.read(reinterpret_cast<char*>(bytes.data()), bytes.size()) != bytes.size()) {
                read_failed_ = true;
                break;
            }
            trailing(bytes);
            at += int64_t(bytes.size());
            skeleton_until(at, chunk);
            flush_skeleton(chunk);
        }
    }
    skeleton_until(INT64_MAX, chunk);
    const int64_t packets_end = int64_t(layout_.start) + packets() * int64_t(layout_.unit);
    read_chunks(in_, packets_end, file_size_, [&](const std::vector<uint8_t>& c) {
        for (size_t at = 0; at < c.size();) {
            const size_t k = std::min(c.size() - at, size_t(kMaxRawChunk) - held_.size());
            held_.insert(held_.end(), c.begin() + std::ptrdiff_t(at), c.begin() + std::ptrdiff_t(at + k));
            at += k;
            if (held_.size() == kMaxRawChunk) flush_skeleton(chunk);
        }
    });
    flush_skeleton(chunk);
}

}  // namespace brevane
