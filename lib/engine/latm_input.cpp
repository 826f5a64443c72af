#include "engine/latm_input.h"

#include <algorithm>
#include <cstring>

#include "container/format.h"
#include "engine/carrier.h"

namespace brevane {

// The ADTS stream of the coded frames' payloads, read as a file: the frame
// being read is made from the input when the reader reaches it.
struct LatmInput::Stream {
    Stream(std::FILE* in, int64_t file_size, const std::vector<LatmPlace>& places, uint64_t count, int64_t size,
           bool& failed)
        : frames(in, file_size), places(places), count(count), size(size), failed(failed) {
        frames.seek(places.front());
    }

    // The next frame; false behind the last.
    bool load_next() {
        if (frames.place().index >= count) return false;
        at = frames.place().es_offset;
        frame.clear();
        pos = 0;
        std::string why;
        if (frames.next(why) != LatmFrames::Step::ok) {
            failed = true;
            return false;
        }
        frames.append_adts(frame);
        return true;
    }

    size_t read(char* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            if (pos == frame.size() && !load_next()) break;
            const size_t k = std::min(n - done, frame.size() - pos);
            std::memcpy(out + done, frame.data() + pos, k);
            pos += k;
            done += k;
        }
        return done;
    }

    bool seek(int64_t to) {
        if (to < 0 || to > size) return false;
        // (Within the frame in hand, or at its end: the next read goes on.)
        if (to >= at && to <= at + int64_t(frame.size())) {
            pos = size_t(to - at);
            return true;
        }
        // From the last kept place at or before it.
        auto p = std::upper_bound(places.begin(), places.end(), to,
                                  [](int64_t v, const LatmPlace& q) { return v < q.es_offset; });
        frames.seek(*(p - 1));
        at = frames.place().es_offset;
        frame.clear();
        pos = 0;
        while (to >= at + int64_t(frame.size())) {
            if (!load_next()) {
                // Only the stream's end lies behind every frame.
                at = frames.place().es_offset;
                frame.clear();
                pos = 0;
                return to == at;
            }
        }
        pos = size_t(to - at);
        return true;
    }

    LatmFrames frames;
    const std::vector<LatmPlace>& places;
    uint64_t count;
    int64_t size;
    bool& failed;
    std::vector<uint8_t> frame;  // the ADTS frame in hand
    int64_t at = 0;              // its offset in the stream
    size_t pos = 0;              // bytes of it read
};

LatmInput::LatmInput(std::FILE* in, int64_t file_size, int64_t start) : in_(in), skeleton_frames_(in, file_size) {
    file_size_ = file_size;
    layout_.size = uint64_t(file_size);
    LatmFrames f(in, file_size);
    LatmPlace p;
    p.at = start;
    f.seek(p);
    // The first frame with a mux config (frames in front of it cannot be
    // read, and go to the skeleton as they are).
    for (;;) {
        const size_t frame = f.frame_size_here();
        if (frame == 0) {
            frames_end_ = file_size;
            layout_.start = layout_.size;
            read_failed_ = f.read_failed();
            return;
        }
        if (f.config_here()) break;
        f.skip(frame);
    }
    layout_.start = uint64_t(f.place().at);
    for (;;) {
        if (f.place().index % kPlaceEvery == 0) places_.push_back(f.place());
        std::string why;
        const LatmFrames::Step step = f.next(why);
        if (step == LatmFrames::Step::ok) {
            version_ = f.place().config.version;
            continue;
        }
        if (step == LatmFrames::Step::unsupported && f.place().index == 0) {
            refusal_ = why;
            return;
        }
        switch (step) {
            case LatmFrames::Step::no_sync: ends_because_ = "no LOAS sync"; break;
            case LatmFrames::Step::cut: ends_because_ = "a frame cut by the end of the file"; break;
            case LatmFrames::Step::unsupported: ends_because_ = why; break;
            case LatmFrames::Step::head_cut: ends_because_ = "a mux config cut by the frame's end"; break;
            case LatmFrames::Step::payload: ends_because_ = "a frame whose payload does not fill it"; break;
            default: break;
        }
        break;
    }
    read_failed_ = f.read_failed();
    frames_end_ = f.place().at;
    layout_.frames = f.place().index;
    if (layout_.frames == 0 || read_failed_) return;
    stream_ = std::make_unique<Stream>(in, file_size, places_, layout_.frames, f.place().es_offset, read_failed_);
    adopt_made_es(*stream_, f.place().es_offset);
}

LatmInput::~LatmInput() {
    // The stream goes before the state it reads from.
    if (es_file()) std::fclose(es_file());
    adopt_es(nullptr, 0);
}

std::string LatmInput::describe() const {
    std::string s = "LATM/LOAS, audioMuxVersion " + std::to_string(version_) + ", " +
                    std::to_string(layout_.frames) + " frames";
    if (!ends_because_.empty() && frames_end_ < file_size_)
        s += " (then " + ends_because_ + " at byte " + std::to_string(frames_end_) + ")";
    return s;
}

void LatmInput::go_to(LatmFrames& f, uint64_t index) {
    index = std::min<uint64_t>(index, layout_.frames);
    if (f.place().index > index || f.place().at < int64_t(layout_.start) ||
        index - f.place().index >= kPlaceEvery)
        f.seek(places_[size_t(index / kPlaceEvery)]);
    std::string why;
    while (f.place().index < index)
        if (f.next(why) != LatmFrames::Step::ok) {
            read_failed_ = true;
            return;
        }
}

void LatmInput::lead_skeleton(const Chunk& chunk) { read_chunks(in_, 0, int64_t(layout_.start), chunk); }

void LatmInput::frames_skeleton(uint64_t from, uint64_t to, int64_t, const Chunk& chunk) {
    to = std::min<uint64_t>(to, layout_.frames);
    if (from >= to) return;
    LatmFrames& f = skeleton_frames_;
    go_to(f, from);
    Chunker out{chunk, {}};
    std::vector<uint8_t> bits;
    std::string why;
    while (!read_failed_ && f.place().index < to) {
        if (f.next(why) != LatmFrames::Step::ok) {
            read_failed_ = true;
            break;
        }
        bits.clear();
        f.append_skeleton(bits);
        out.add(bits.data(), bits.size());
    }
    out.flush();
}

void LatmInput::woven_tail(uint64_t frames, int64_t es_from, const Chunk& trailing, const Chunk& chunk) {
    Chunker stream{trailing, {}};
    Chunker skeleton{chunk, {}};
    if (layout_.frames > 0) {
        // From the frame that holds es_from, or the first one behind the
        // coded frames, whichever comes first.
        auto p = std::upper_bound(places_.begin(), places_.end(), es_from,
                                  [](int64_t v, const LatmPlace& q) { return v < q.es_offset; });
        const uint64_t first = std::min<uint64_t>(frames, p == places_.begin() ? 0 : (p - 1)->index);
        LatmFrames& f = skeleton_frames_;
        go_to(f, first);
        std::vector<uint8_t> bytes;
        std::string why;
        while (!read_failed_ && f.place().index < layout_.frames) {
            const uint64_t index = f.place().index;
            const int64_t es_at = f.place().es_offset;
            if (f.next(why) != LatmFrames::Step::ok) {
                read_failed_ = true;
                break;
            }
            const int64_t es_end = f.place().es_offset;
            if (es_end > es_from) {
                bytes.clear();
                f.append_adts(bytes);
                const size_t skip = size_t(std::max<int64_t>(0, es_from - es_at));
                const size_t held = stream.held.size() + bytes.size() - skip;
                stream.add(bytes.data() + skip, bytes.size() - skip);
                // A trailing chunk went out: the skeleton of its frames follows it.
                if (stream.held.size() < held) skeleton.flush();
            }
            if (index >= frames) {
                bytes.clear();
                f.append_skeleton(bytes);
                skeleton.add(bytes.data(), bytes.size());
            }
        }
    }
    stream.flush();
    read_chunks(in_, frames_end_, file_size_, [&](const std::vector<uint8_t>& c) { skeleton.add(c.data(), c.size()); });
    skeleton.flush();
}

void LatmInput::skeleton(size_t, const std::function<void(const std::vector<uint8_t>&)>& chunk) {
    lead_skeleton(chunk);
    frames_skeleton(0, layout_.frames, es_size(), chunk);
    woven_tail(layout_.frames, es_size(), chunk, chunk);
}

}  // namespace brevane
