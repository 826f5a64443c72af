#pragma once
// An input whose AAC frames are taken out of another stream on the
// compression side (a transport stream's packets, LOAS frames): the frames
// as an ADTS stream of their own (read through a stream like a file: its
// bytes in memory, or taken out of the input where they are read), the
// layout that goes in front of the frames, and the skeleton (everything
// else, byte for byte): written behind the frames, or woven, in pieces with
// the segments of the frames they lie around.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "container/format.h"

namespace brevane {

class DemuxedInput {
public:
    virtual ~DemuxedInput();
    DemuxedInput() = default;
    DemuxedInput(const DemuxedInput&) = delete;
    DemuxedInput& operator=(const DemuxedInput&) = delete;

    virtual InputKindCode kind() const = 0;
    // The file information line's start ("MPEG-TS, ...").
    virtual std::string describe() const = 0;
    // The layout section's tag and payload.
    virtual uint8_t layout_tag() const = 0;
    virtual std::vector<uint8_t> layout_section() const = 0;
    // The skeleton in chunks of at most `chunk_bytes` (the input file's
    // position is left where it was).
    virtual void skeleton(size_t chunk_bytes, const std::function<void(const std::vector<uint8_t>&)>& chunk) = 0;
    // Why the file is stored whole when no stream was found.
    virtual std::string nothing_found() const = 0;

    using Chunk = std::function<void(const std::vector<uint8_t>&)>;
    // The woven form: the skeleton in front of the first frame (with the
    // layout), that of the frames [from, to) (in front of their segment;
    // es_end: where in the stream the last of them ends),
    // and behind the first `frames` frames, the stream's bytes from es_from
    // on (trailing) and the skeleton of the rest, each in chunks of at most
    // kMaxRawChunk, a trailing chunk in front of the skeleton of its frames.
    virtual bool woven() const { return false; }
    virtual void lead_skeleton(const Chunk&) {}
    virtual void frames_skeleton(uint64_t, uint64_t, int64_t, const Chunk&) {}
    virtual void woven_tail(uint64_t, int64_t, const Chunk&, const Chunk&) {}

    // Gathers bytes into chunks of at most kMaxRawChunk.
    struct Chunker {
        const Chunk& emit;
        std::vector<uint8_t> held;

        void add(const uint8_t* b, size_t n) {
            for (size_t at = 0; at < n;) {
                const size_t k = std::min(n - at, size_t(kMaxRawChunk) - held.size());
                held.insert(held.end(), b + at, b + at + k);
                at += k;
                if (held.size() == kMaxRawChunk) flush();
            }
        }
        void flush() {
            if (held.empty()) return;
            emit(held);
            held.clear();
        }
    };

    // A stream of frames was found (and could be opened).
    bool found() const { return es_file_ != nullptr; }
    bool read_failed() const { return read_failed_; }
    std::FILE* es_file() const { return es_file_; }
    int64_t es_size() const { return es_size_; }
    int64_t file_size() const { return file_size_; }

protected:
    // Opens the stream over es_ (when it has bytes).
    void open_es();
    // Takes f (or nothing) as the stream, of `size` bytes.
    void adopt_es(std::FILE* f, int64_t size) {
        es_file_ = f;
        es_size_ = size;
    }
    // Takes as the stream, of `size` bytes, one whose bytes s makes as they
    // are read (s.read(out, n), s.seek(to), and its place s.at + s.pos in
    // s.size bytes); s must outlive the stream.
    template <class MadeStream>
    void adopt_made_es(MadeStream& s, int64_t size) {
        const cookie_io_functions_t io{
            [](void* c, char* out, size_t n) { return ssize_t(static_cast<MadeStream*>(c)->read(out, n)); },
            nullptr,
            [](void* c, off64_t* offset, int whence) {
                auto* m = static_cast<MadeStream*>(c);
                const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at + int64_t(m->pos) : m->size;
                const int64_t to = base + int64_t(*offset);
                if (!m->seek(to)) return -1;
                *offset = to;
                return 0;
            },
            [](void*) { return 0; }};
        adopt_es(fopencookie(&s, "rb", io), size);
    }

    std::vector<uint8_t> es_;
    int64_t es_size_ = 0;
    int64_t file_size_ = 0;
    bool read_failed_ = false;

private:
    std::FILE* es_file_ = nullptr;
};

}  // namespace brevane
