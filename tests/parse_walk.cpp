#include "tests/parse_walk.h"

#include "tests/test_support.h"

namespace brevane::test {

BitString& BitString::put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (bits % 8 == 0) bytes.push_back(0);
        if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
        ++bits;
    }
    return *this;
}

BitString& BitString::put_code(const HuffmanCodebook& book, int index) {
    return put(book.codes[index], book.lengths[index]);
}

BitString& BitString::append(const BitString& other) {
    for (uint32_t i = 0; i < other.bits; ++i) put((other.bytes[i / 8] >> (7 - i % 8)) & 1, 1);
    return *this;
}

BitString& BitString::align() {
    while (bits % 8) put(0, 1);
    return *this;
}

std::vector<int32_t> stream_list(const RunContext& ctx, int stream) {
    const ElementStream& st = ctx.streams[stream];
    return std::vector<int32_t>(st.values, st.values + st.count);
}

std::unique_ptr<RunContext> make_parse_context() {
    auto ctx = std::make_unique<RunContext>();
    for (auto& st : ctx->streams) init_encoder(st.coder);
    return ctx;
}

BitReader reader_over(const std::vector<uint8_t>& bytes) {
    BitReader br;
    init_reader(br, bytes.data(), uint32_t(bytes.size()));
    return br;
}

BitReader reader_over(const BitString& s) { return reader_over(s.bytes); }

std::vector<uint8_t> adts_frame(const BitString& raw, int profile, int sf_index, int channel_configuration) {
    const uint32_t length = 7 + (raw.bits + 7) / 8;
    BitString s;
    s.put(0xFFF, 12).put(0, 1).put(0, 2).put(1, 1).put(uint32_t(profile), 2).put(uint32_t(sf_index), 4).put(0, 1);
    s.put(uint32_t(channel_configuration), 3).put(0, 1).put(0, 1).put(0, 1).put(0, 1);
    s.put(length, 13).put(0x7FF, 11).put(0, 2);
    s.append(raw).align();
    return s.bytes;
}

std::unique_ptr<DecoderState> open_decoder(RunContext& ctx, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<DecoderState> state = decoder_open();
    uint32_t rate = 0;
    uint8_t channels = 0;
    if (decoder_init(ctx, *state, bytes.data(), uint32_t(bytes.size()), rate, channels) < 0) return nullptr;
    return state;
}

FrameParse parse_frame(RunContext& ctx, DecoderState& state, const uint8_t* bytes, size_t n) {
    FrameInfo info;
    decode_frame(ctx, state, info, bytes, uint32_t(n));
    return {info.error, info.bytes_consumed};
}

FrameParse parse_frame(RunContext& ctx, DecoderState& state, const std::vector<uint8_t>& frame) {
    return parse_frame(ctx, state, frame.data(), frame.size());
}

WalkResult walk_adts(RunContext& ctx, DecoderState& state, const std::vector<uint8_t>& file) {
    WalkResult r;
    for (const AdtsFrameSpan& f : split_adts_frames(file)) {
        const FrameParse p = parse_frame(ctx, state, file.data() + f.offset, file.size() - f.offset);
        if (p.error) {
            r.error = p.error;
            r.error_frame = r.frames;
            break;
        }
        if (p.bytes_consumed != f.length) ++r.length_mismatches;
        r.channels += state.channel_count;
        if (ctx.streams[ICSI].history[1] == 2) ++r.short_window_frames;
        ++r.frames;
    }
    return r;
}

}  // namespace brevane::test
