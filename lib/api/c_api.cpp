// The C interface over the C++ one.
#include "brevane/brevane.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "brevane/brevane.hpp"

struct brevane_options {
    brevane::CompressOptions compress;
    brevane::DecompressOptions decompress;
    brevane_message_fn message = nullptr;
    brevane_progress_fn progress = nullptr;
    void* user = nullptr;
};

namespace {

using namespace brevane;

const brevane_options& or_default(const brevane_options* o) {
    static const brevane_options kDefaults;
    return o ? *o : kDefaults;
}

void fill(brevane_report* r, const CompressReport& c) {
    if (!r) return;
    *r = brevane_report{};
    r->format_version = c.format_version;
    r->stored = c.stored;
    r->verified = c.verified;
    r->lossy = c.lossy;
    r->frames = c.frames;
    r->patched_frames = c.patched_frames;
    r->side_bytes = c.side_bytes;
    r->bytes_in = c.bytes_in;
    r->bytes_out = c.bytes_out;
}

void fill(brevane_report* r, const DecompressReport& d) {
    if (!r) return;
    *r = brevane_report{};
    r->format_version = d.format_version;
    r->stored = d.stored;
    r->verified = d.verified;
    r->lossy = d.lossy;
    r->frames = d.frames;
    r->bytes_in = d.bytes_in;
    r->bytes_out = d.bytes_out;
}

int give(const std::vector<uint8_t>& bytes, void** out, size_t* out_size) {
    if (!out || !out_size) return kErrWriteOutput;
    void* p = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!p) return kErrWriteOutput;
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    *out = p;
    *out_size = bytes.size();
    return 0;
}

Source stream_source(uint64_t size, brevane_read_fn read, void* user) {
    return Source::callbacks(size, [read, user](uint64_t offset, void* buf, size_t n) {
        return read ? read(user, offset, buf, n) : -1L;
    });
}

Sink stream_sink(brevane_write_fn write, void* user) {
    return Sink::callbacks([write, user](const void* data, size_t n) { return write && write(user, data, n) == 0; });
}

}  // namespace

extern "C" {

const char* brevane_version(void) { return library_version(); }
int brevane_oldest_format_version(void) { return oldest_format_version(); }
int brevane_newest_format_version(void) { return newest_format_version(); }
int brevane_default_format_version(void) { return default_format_version(); }
const char* brevane_error_text(int code) { return code >= 0 && code < 256 ? error_text(ErrorCode(code)) : ""; }

brevane_options* brevane_options_new(void) { return new (std::nothrow) brevane_options(); }
void brevane_options_free(brevane_options* options) { delete options; }

int brevane_options_set_generation(brevane_options* o, int generation) {
    if (!o || generation < 0 || generation > newest_format_version()) return BREVANE_BAD_VALUE;
    o->compress.form.generation = generation;
    return 0;
}

int brevane_options_set_level(brevane_options* o, int level) {
    if (!o || level < 0 || level > 9) return BREVANE_BAD_VALUE;
    o->compress.form.level = level;
    return 0;
}

int brevane_options_set_threads(brevane_options* o, int threads) {
    if (!o || threads < 1 || threads > 1024) return BREVANE_BAD_VALUE;
    o->compress.threads = o->decompress.threads = threads;
    return 0;
}

int brevane_options_set_verify(brevane_options* o, int verify) {
    if (!o) return BREVANE_BAD_VALUE;
    o->compress.verify = verify != 0;
    return 0;
}

int brevane_options_set_name(brevane_options* o, const char* name) {
    if (!o) return BREVANE_BAD_VALUE;
    o->compress.name = o->decompress.name = name ? name : "";
    return 0;
}

int brevane_options_set_scratch(brevane_options* o, FILE* scratch) {
    if (!o) return BREVANE_BAD_VALUE;
    o->compress.scratch = scratch;
    return 0;
}

void brevane_options_set_callbacks(brevane_options* o, brevane_message_fn message, brevane_progress_fn progress,
                                   void* user) {
    if (!o) return;
    o->message = message;
    o->progress = progress;
    o->user = user;
    Callbacks c;
    if (message)
        c.message = [message, user](MessageLevel level, const std::string& text) {
            message(user, level == MessageLevel::warning ? BREVANE_WARNING : BREVANE_NOTE, text.c_str());
        };
    if (progress)
        c.progress = [progress, user](Stage stage, uint64_t done, uint64_t total) {
            progress(user, int(stage), done, total);
        };
    o->compress.callbacks = c;
    o->decompress.callbacks = c;
}

int brevane_compress_buffer(const void* in, size_t in_size, void** out, size_t* out_size,
                            const brevane_options* options, brevane_report* report) {
    std::vector<uint8_t> bytes;
    CompressReport r;
    const Error e = compress(Source::memory(in, in_size), Sink::memory(bytes), or_default(options).compress, &r);
    fill(report, r);
    if (e) return e.code;
    return give(bytes, out, out_size);
}

int brevane_decompress_buffer(const void* in, size_t in_size, void** out, size_t* out_size,
                              const brevane_options* options, brevane_report* report) {
    std::vector<uint8_t> bytes;
    DecompressReport r;
    const Error e = decompress(Source::memory(in, in_size), Sink::memory(bytes), or_default(options).decompress, &r);
    fill(report, r);
    if (e) return e.code;
    return give(bytes, out, out_size);
}

int brevane_test_buffer(const void* in, size_t in_size, const brevane_options* options, brevane_report* report) {
    DecompressReport r;
    const Error e = test_container(Source::memory(in, in_size), or_default(options).decompress, &r);
    fill(report, r);
    return e.code;
}

void brevane_free(void* p) { std::free(p); }

int brevane_compress_stream(uint64_t in_size, brevane_read_fn read, void* read_user, brevane_write_fn write,
                            void* write_user, const brevane_options* options, brevane_report* report) {
    CompressReport r;
    const Error e = compress(stream_source(in_size, read, read_user), stream_sink(write, write_user),
                             or_default(options).compress, &r);
    fill(report, r);
    return e.code;
}

int brevane_decompress_stream(uint64_t in_size, brevane_read_fn read, void* read_user, brevane_write_fn write,
                              void* write_user, const brevane_options* options, brevane_report* report) {
    DecompressReport r;
    const Error e = decompress(stream_source(in_size, read, read_user), stream_sink(write, write_user),
                               or_default(options).decompress, &r);
    fill(report, r);
    return e.code;
}

}  // extern "C"
