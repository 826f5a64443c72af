#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "container/checksum.h"
#include "container/container.h"
#include "container/format.h"
#include "syntax/adts_header.h"
#include "syntax/frame_syntax.h"
#include "engine/compress.h"
#include "brevane/brevane.hpp"

namespace brevane::fuzz {

void quiet_console() {
    static const bool done = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)done;
}

RunOptions options_for_input(size_t size) {
    RunOptions o;
    switch (size % 4) {
        case 1: o.static_mode = true; break;
        case 2:
            o.static_mode = true;
            o.tns_in_static = true;
            break;
        case 3:
            o.lo_cutoff = 1000.0;
            o.hi_cutoff = 8000.0;
            break;
        default:
            // Every other lossless input is coded at the strong level.
            if (size % 8 == 4) o.level = kLevelStrong;
            break;
    }
    return o;
}

namespace {

CompressOptions compress_options(const RunOptions& o) {
    CompressOptions c;
    c.form.static_mode = o.static_mode;
    c.form.tns_in_static = o.tns_in_static;
    c.form.lo_cutoff = o.lo_cutoff;
    c.form.hi_cutoff = o.hi_cutoff;
    c.form.headerless = o.headerless;
    c.form.generation = o.generation;
    c.form.level = o.level;
    c.verify = o.verify;
    c.threads = o.threads;
    c.segment_frames = o.segment_frames;
    c.name = "fuzz.aac";
    return c;
}

// The status the tool would give: 1 an error, 2 a warning, 0 success.
int status_of(const Error& e, const CompressReport& r) {
    if (e) return 1;
    return r.check_failed || (r.lossy && !r.stored) ? 2 : 0;
}

// A run with its element streams logged reaches inside the library.
Compressed compress_logged(const uint8_t* data, size_t size, const RunOptions& options,
                           std::vector<StreamEvent>* log) {
    Compressed result;
    CompressIo io;
    io.input = std::tmpfile();
    io.outputs = {std::tmpfile()};
    io.seekable_output = true;
    if (!io.input || !io.outputs[0] || (size && std::fwrite(data, 1, size, io.input) != size)) std::abort();
    std::rewind(io.input);
    auto ctx = std::make_unique<RunContext>(kModelsLater);
    ctx->options = options;
    ctx->stream_log = log;
    CompressSummary summary;
    const Error e = compress_stream(*ctx, "fuzz.aac", io, summary);
    result.written = summary.written;
    result.status = e ? 1 : summary.verify_failed || (summary.lossy && !summary.stored) ? 2 : 0;
    std::rewind(io.outputs[0]);
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, io.outputs[0])) > 0) result.container.insert(result.container.end(), buf, buf + n);
    std::fclose(io.input);
    std::fclose(io.outputs[0]);
    return result;
}

}  // namespace

Compressed compress_bytes(const uint8_t* data, size_t size, const RunOptions& options,
                          std::vector<StreamEvent>* log) {
    if (log) return compress_logged(data, size, options, log);
    Compressed result;
    CompressReport report;
    const Error e = compress(Source::memory(data, size), Sink::memory(result.container), compress_options(options),
                             &report);
    result.status = status_of(e, report);
    result.written = !e || report.incomplete;
    return result;
}

bool looks_like_mp4(const uint8_t* data, size_t size) {
    return size >= 8 && data[4] == 'f' && data[5] == 't' && data[6] == 'y' && data[7] == 'p';
}

std::string compress_problem(const uint8_t* data, size_t size) {
    // MP4 input is coded losslessly only: lossy options would only see it
    // refused.
    const RunOptions options = looks_like_mp4(data, size) ? RunOptions{} : options_for_input(size);
    const Compressed c = compress_bytes(data, size, options);
    if (c.written && !container_is_well_formed(c.container)) return "the container written is not well-formed";
    if (!c.written && c.status == 0) return "success without a container";
    // A lossy option ends a run that wrote its output with the warning
    // status; without one, that status means the check failed.
    const bool lossy = options.static_mode || options.lo_cutoff > 0 || options.hi_cutoff > 0;
    if (c.status == 2 && lossy && c.written) return "";
    if (c.status != 0 && c.status != 1) return "status " + std::to_string(c.status);
    return "";
}

bool container_is_well_formed(const Bytes& container) {
    if (has_container_magic(container.data(), container.size())) {
        ContainerHeader header;
        std::vector<SectionView> sections;
        return !parse_container(container.data(), container.size(), "fuzz.swp", header, sections);
    }
    if (container.size() < 4 || int32_t(get_u32le(container.data())) < 0) return false;
    size_t pos = 4;
    Bytes stream;
    for (int s = 0; s < kNumStreams; ++s)
        if (!take_stream_section(container, pos, stream)) return false;
    return pos == container.size();
}

Rebuilt decompress_bytes(const uint8_t* data, size_t size, const RunOptions& options) {
    DecompressOptions d;
    d.form = compress_options(options).form;
    d.threads = options.threads;
    d.name = "fuzz.swp";
    Rebuilt result;
    const Error e = decompress(Source::memory(data, size), Sink::memory(result.aac), d);
    result.status = e ? 1 : 0;
    // A damaged container leaves nothing (what came before the damage is
    // only kept on request).
    result.written = !e;
    if (e) result.aac.clear();
    return result;
}

std::string decompress_problem(const uint8_t* data, size_t size, const RunOptions& options) {
    DecompressOptions d;
    d.form = compress_options(options).form;
    d.threads = options.threads;
    d.name = "fuzz.swp";
    uint64_t got = 0;
    const Sink counting = Sink::callbacks([&got](const void*, size_t n) {
        got += n;
        return true;
    });
    DecompressReport report;
    const Error e = decompress(Source::memory(data, size), counting, d, &report);
    if (got != report.bytes_out) return "the report counts other bytes than the sink got";
    ContainerHeader h;
    if (size >= kHeaderFixedSize && has_container_magic(data, size) && header_size(data) <= size &&
        !check_header(data, header_size(data), "fuzz.swp", h)) {
        const bool lossy = (h.flags & kFlagLossy) != 0;
        const uint64_t bound = lossy ? 2 * h.original_size + 65536 : h.original_size;
        if (h.original_size < (uint64_t(1) << 62) && got > bound)
            return std::to_string(got) + " bytes rebuilt behind a header that allows " + std::to_string(bound);
        if (!e && !lossy && got != h.original_size) return "success with other than the header's size";
    }
    return "";
}

Bytes resealed(const uint8_t* data, size_t size) {
    Bytes b(data, data + size);
    if (size < kHeaderFixedSize || !has_container_magic(data, size)) return b;
    const size_t hs = header_size(b.data());
    if (hs > b.size()) return b;
    const auto put_at = [&b](size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put_at(hs - 8, checksum64(b.data(), hs - 8));
    const uint8_t flags = b[5];
    uint64_t index = 0;
    size_t pos = hs;
    while (b.size() - pos >= kSectionOverhead) {
        SectionHead head = section_head(b.data() + pos);
        const uint64_t room = b.size() - pos - kSectionOverhead;
        if (head.length > room) {
            head.length = room;
            put_at(pos + 1, room);
        }
        const size_t n = size_t(head.length);
        put_at(pos + 9 + n,
               section_checksum(head.tag, head.length, b.data() + pos + 9, n, section_place(flags, ++index)));
        pos += kSectionOverhead + n;
        if (head.tag == kSectionEnd) break;
    }
    return b;
}

std::string round_trip_difference(const uint8_t* data, size_t size) {
    // Segments of a few frames, so that short inputs have several
    // independent ones; odd sizes code and rebuild them on two threads.
    RunOptions options{};
    options.segment_frames = 8;
    options.threads = size % 2 ? 2 : 1;
    // Compression's own check of its container would rebuild it once more
    // and store the input whole when that fails, hiding the fault; the
    // decompression below is the check here. (A lossless container that
    // passes that check is the same without it.)
    options.verify = false;
    const Compressed original = compress_bytes(data, size, options);
    // Refused, or no frame could be parsed: nothing to rebuild.
    if (original.status != 0 && original.status != 2) return "";
    if (!original.written || !container_is_well_formed(original.container))
        return "a compression that succeeded wrote no well-formed container";

    const Rebuilt rebuilt = decompress_bytes(original.container.data(), original.container.size(), options);
    if (rebuilt.status != 0 || !rebuilt.written)
        return "the container does not decompress (status " + std::to_string(rebuilt.status) + ")";
    if (rebuilt.aac.size() != size) {
        return "the rebuilt file has " + std::to_string(rebuilt.aac.size()) + " bytes, the input " +
               std::to_string(size);
    }
    for (size_t i = 0; i < size; ++i)
        if (rebuilt.aac[i] != data[i]) return "the rebuilt file differs from the input at byte " + std::to_string(i);
    return "";
}

}  // namespace brevane::fuzz
