#pragma once
// The public byte sources and sinks as the streams the engine reads and
// writes.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "brevane/brevane.hpp"

namespace brevane::api {

struct StreamCloser {
    void operator()(std::FILE* f) const;
};

// A stream owned by the call: closed at the end (for the caller's own
// stream: left open, only its position is reset).
class OwnedStream {
public:
    OwnedStream() = default;
    OwnedStream(std::FILE* f, bool owned) : f_(f), owned_(owned) {}
    OwnedStream(OwnedStream&& o) noexcept : f_(o.f_), owned_(o.owned_) { o.f_ = nullptr; }
    OwnedStream& operator=(OwnedStream&& o) noexcept;
    OwnedStream(const OwnedStream&) = delete;
    OwnedStream& operator=(const OwnedStream&) = delete;
    ~OwnedStream() { close(); }
    std::FILE* get() const { return f_; }
    // Closes a stream of the call's own; false when its last bytes could
    // not be written.
    bool close();

private:
    std::FILE* f_ = nullptr;
    bool owned_ = false;
};

// A readable, seekable stream over the source, at its start; null when it
// cannot be had.
OwnedStream open_source(const Source& source);

// A writable stream into the sink. seekable: the caller's own regular file
// at offset 0, which the engine may rewind and truncate.
struct SinkStream {
    OwnedStream stream;
    bool seekable = false;
    std::shared_ptr<uint64_t> written;  // bytes written through the stream
};
SinkStream open_sink(const Sink& sink);

// Bytes straight to the sink (no stream): false on a write error.
bool put(const Sink& sink, const uint8_t* data, size_t n);

}  // namespace brevane::api
