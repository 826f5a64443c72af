#include "api/streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace brevane {

Source Source::memory(const void* data, size_t size) {
    Source s;
    s.bytes = static_cast<const uint8_t*>(data);
    s.size = size;
    return s;
}

Source Source::file(std::FILE* stream) {
    Source s;
    s.stream = stream;
    return s;
}

Source Source::callbacks(uint64_t size, ReadAt read_at) {
    Source s;
    s.size = size;
    s.read_at = std::move(read_at);
    return s;
}

Sink Sink::memory(std::vector<uint8_t>& out) {
    Sink s;
    s.vector = &out;
    return s;
}

Sink Sink::file(std::FILE* stream) {
    Sink s;
    s.stream = stream;
    return s;
}

Sink Sink::callbacks(Write write) {
    Sink s;
    s.write = std::move(write);
    return s;
}

namespace api {

void StreamCloser::operator()(std::FILE* f) const {
    if (f) std::fclose(f);
}

OwnedStream& OwnedStream::operator=(OwnedStream&& o) noexcept {
    if (this != &o) {
        close();
        f_ = o.f_;
        owned_ = o.owned_;
        o.f_ = nullptr;
    }
    return *this;
}

bool OwnedStream::close() {
    bool ok = true;
    if (f_ && owned_) ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
}

namespace {

// A source read through a cookie stream: memory or the caller's reader.
struct SourceCookie {
    const Source* source;
    uint64_t offset = 0;
};

ssize_t source_read(void* cookie, char* buf, size_t n) {
    auto* c = static_cast<SourceCookie*>(cookie);
    const Source& s = *c->source;
    if (c->offset >= s.size) return 0;
    if (n > s.size - c->offset) n = size_t(s.size - c->offset);
    if (s.bytes) {
        std::memcpy(buf, s.bytes + c->offset, n);
        c->offset += n;
        return ssize_t(n);
    }
    const long got = s.read_at(c->offset, buf, n);
    if (got < 0) return -1;
    c->offset += uint64_t(got);
    return got;
}

int source_seek(void* cookie, off64_t* offset, int whence) {
    auto* c = static_cast<SourceCookie*>(cookie);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(c->offset) : int64_t(c->source->size);
    const int64_t to = base + *offset;
    if (to < 0) return -1;
    c->offset = uint64_t(to);
    *offset = to;
    return 0;
}

int source_close(void* cookie) {
    delete static_cast<SourceCookie*>(cookie);
    return 0;
}

// A sink written through a cookie stream: a vector or the caller's writer.
struct SinkCookie {
    const Sink* sink;
    std::shared_ptr<uint64_t> written;
};

ssize_t sink_write(void* cookie, const char* buf, size_t n) {
    auto* c = static_cast<SinkCookie*>(cookie);
    if (!put(*c->sink, reinterpret_cast<const uint8_t*>(buf), n)) return -1;
    *c->written += n;
    return ssize_t(n);
}

int sink_close(void* cookie) {
    delete static_cast<SinkCookie*>(cookie);
    return 0;
}

}  // namespace

OwnedStream open_source(const Source& source) {
    if (source.stream) {
        if (std::fseek(source.stream, 0, SEEK_SET) != 0) return {};
        return OwnedStream(source.stream, false);
    }
    if (!source.bytes && !source.read_at && source.size > 0) return {};
    cookie_io_functions_t io{};
    io.read = source_read;
    io.seek = source_seek;
    io.close = source_close;
    auto* cookie = new SourceCookie{&source};
    std::FILE* f = ::fopencookie(cookie, "rb", io);
    if (!f) {
        delete cookie;
        return {};
    }
    return OwnedStream(f, true);
}

SinkStream open_sink(const Sink& sink) {
    SinkStream out;
    out.written = std::make_shared<uint64_t>(0);
    if (sink.stream) {
        struct stat st {};
        const int fd = ::fileno(sink.stream);
        out.seekable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::ftell(sink.stream) == 0;
        out.stream = OwnedStream(sink.stream, false);
        return out;
    }
    cookie_io_functions_t io{};
    io.write = sink_write;
    io.close = sink_close;
    auto* cookie = new SinkCookie{&sink, out.written};
    std::FILE* f = ::fopencookie(cookie, "wb", io);
    if (!f) {
        delete cookie;
        return out;
    }
    out.stream = OwnedStream(f, true);
    return out;
}

bool put(const Sink& sink, const uint8_t* data, size_t n) {
    if (n == 0) return true;
    if (sink.vector) {
        sink.vector->insert(sink.vector->end(), data, data + n);
        return true;
    }
    if (sink.stream) return std::fwrite(data, 1, n, sink.stream) == n;
    return sink.write && sink.write(data, n);
}

}  // namespace api
}  // namespace brevane
