#include "container/container.h"

#include "container/format.h"
#include "stage/run_context.h"

namespace brevane {

namespace {

bool write_u32(std::FILE* f, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}

// Writes one finished encoder's length and bytes, oldest chunk first,
// releasing each chunk once written.
bool write_stream(RangeCoder& rc, std::FILE* f) {
    bool ok = write_u32(f, static_cast<uint32_t>(encoded_size(rc)));
    for (auto& c : rc.chunks) {
        if (ok) ok = std::fwrite(c->data, 1, c->used, f) == c->used;
        c.reset();
    }
    rc.chunks.clear();
    rc.chunk = nullptr;
    return ok;
}

}  // namespace

void finish_coded_streams(RunContext& ctx) {
    ElementStream& faac = ctx.streams[FAACStr];
    if (!faac.coder.chunk) init_encoder(faac.coder);
    if (!ctx.flags.fill_flushed) flush_stream(ctx, FAACStr);
    ctx.flags.fill_flushed = true;
    for (int s = 0; s < kNumStreams; ++s) {
        RangeCoder& rc = ctx.streams[s].coder;
        if (!rc.chunk) init_encoder(rc);  // a coder never bound still yields an empty stream
        finish_encoder(rc);
    }
}

void append_coded_streams(RunContext& ctx, std::vector<uint8_t>& out) {
    size_t total = 4;
    for (int s = 0; s < kNumStreams; ++s) total += 4 + encoded_size(ctx.streams[s].coder);
    out.reserve(out.size() + total);
    auto put_u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put_u32(static_cast<uint32_t>(ctx.models.coding.global_gain_count));
    for (int s = 0; s < kNumStreams; ++s) {
        RangeCoder& rc = ctx.streams[s].coder;
        put_u32(static_cast<uint32_t>(encoded_size(rc)));
        for (auto& c : rc.chunks) {
            out.insert(out.end(), c->data, c->data + c->used);
            c.reset();
        }
        rc.chunks.clear();
        rc.chunk = nullptr;
    }
}

int write_container(RunContext& ctx, std::FILE* const* outputs, int num_outputs) {
    if (!outputs || (num_outputs != 1 && num_outputs != kNumStreams)) return 1;
    const bool per_stream = num_outputs == kNumStreams;
    auto out = [&](int stream) { return outputs[per_stream ? stream : 0]; };

    finish_coded_streams(ctx);
    bool ok = write_u32(out(GG), static_cast<uint32_t>(ctx.models.coding.global_gain_count));
    for (int s = 0; s < kNumStreams; ++s)
        if (!write_stream(ctx.streams[s].coder, out(s))) ok = false;
    for (int i = 0; i < num_outputs; ++i)
        if (std::fflush(outputs[i]) != 0 || std::ferror(outputs[i])) ok = false;
    return ok ? 0 : 1;
}

bool take_stream_section(const uint8_t* bytes, size_t n, size_t& pos, std::vector<uint8_t>& stream) {
    if (pos > n || n - pos < 4) return false;
    const uint32_t length = get_u32le(bytes + pos);
    pos += 4;
    // Every coded stream is at least the five bytes of an untouched coder and
    // starts with the byte 0.
    if (length < 5 || n - pos < length || bytes[pos] != 0) return false;
    stream.assign(bytes + pos, bytes + pos + length);
    pos += length;
    return true;
}

bool take_stream_section(const std::vector<uint8_t>& bytes, size_t& pos, std::vector<uint8_t>& stream) {
    return take_stream_section(bytes.data(), bytes.size(), pos, stream);
}

Error parse_coded_streams(const uint8_t* bytes, size_t n, const std::string& name, ContainerData& out) {
    bool ok = n >= 4;
    if (ok) {
        out.gain_count = static_cast<int32_t>(get_u32le(bytes));
        ok = out.gain_count >= 0;
    }
    size_t pos = 4;
    for (int s = 0; ok && s < kNumStreams; ++s) ok = take_stream_section(bytes, n, pos, out.streams[s]);
    // Nothing may follow the last stream.
    if (!ok || pos != n) return Error(kErrCorruptInput, name);
    return {};
}

Error read_container(const std::vector<uint8_t>& bytes, const std::string& path, ContainerData& out) {
    if (!has_container_magic(bytes.data(), bytes.size()))
        return parse_coded_streams(bytes.data(), bytes.size(), path, out);
    ContainerHeader header;
    std::vector<SectionView> sections;
    const Error e = parse_container(bytes.data(), bytes.size(), path, header, sections);
    if (e) return e;
    for (const SectionView& s : sections)
        if (s.tag == kSectionCodedStreams && s.size >= 8) return parse_coded_streams(s.payload + 8, s.size - 8, path, out);
    return Error(kErrCorruptInput, path);
}

}  // namespace brevane
