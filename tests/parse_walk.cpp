#include "tests/parse_walk.h"

#include "parse/raw_data_block.h"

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

namespace {

AdtsHeader read_header(BitReader& br) {
    AdtsHeader h{};
    h.syncword = uint16_t(read_bits(br, 12));
    h.id = uint8_t(read_bits(br, 1));
    h.layer = uint8_t(read_bits(br, 2));
    h.protection_absent = uint8_t(read_bits(br, 1));
    h.profile = uint8_t(read_bits(br, 2));
    h.sf_index = uint8_t(read_bits(br, 4));
    h.private_bit = uint8_t(read_bits(br, 1));
    h.channel_configuration = uint8_t(read_bits(br, 3));
    h.original_copy = uint8_t(read_bits(br, 1));
    h.home = uint8_t(read_bits(br, 1));
    h.copyright_identification_bit = uint8_t(read_bits(br, 1));
    h.copyright_identification_start = uint8_t(read_bits(br, 1));
    h.aac_frame_length = uint16_t(read_bits(br, 13));
    h.adts_buffer_fullness = uint16_t(read_bits(br, 11));
    h.number_of_raw_data_blocks_in_frame = uint8_t(read_bits(br, 2));
    if (!h.protection_absent) h.crc_check = uint16_t(read_bits(br, 16));
    return h;
}

}  // namespace

std::vector<AdtsFrame> split_adts(const std::vector<uint8_t>& file) {
    std::vector<AdtsFrame> frames;
    size_t pos = 0;
    while (pos + 7 <= file.size()) {
        if (file[pos] != 0xFF || (file[pos + 1] & 0xF0) != 0xF0) break;
        std::vector<uint8_t> head(file.begin() + long(pos), file.begin() + long(std::min(pos + 9, file.size())));
        BitReader br = reader_over(head);
        AdtsFrame f;
        f.offset = pos;
        f.header = read_header(br);
        f.length = f.header.aac_frame_length;
        f.header_bytes = f.header.protection_absent ? 7 : 9;
        if (f.length < f.header_bytes || pos + f.length > file.size()) break;
        frames.push_back(f);
        pos += f.length;
    }
    return frames;
}

std::vector<uint8_t> adts_frame(const BitString& raw, int profile, int sf_index, int channel_configuration) {
    const uint32_t length = 7 + (raw.bits + 7) / 8;
    BitString s;
    s.put(0xFFF, 12).put(0, 1).put(0, 2).put(1, 1).put(uint32_t(profile), 2).put(uint32_t(sf_index), 4).put(0, 1);
    s.put(uint32_t(channel_configuration), 3).put(0, 1).put(0, 1).put(0, 1).put(0, 1);
    s.put(length, 13).put(0x7FF, 11).put(0, 2);
    s.append(raw).align();
    return s.bytes;
}

void apply_header(DecoderState& state, const AdtsHeader& h) {
    state.adts_header_present = 1;
    state.adts = h;
    state.sf_index = h.sf_index;
    state.object_type = uint8_t(h.profile + 1);
    state.channel_configuration = h.channel_configuration;
}

FrameParse parse_frame(RunContext& ctx, DecoderState& state, const AdtsHeader& h, const uint8_t* bytes, uint32_t n) {
    apply_header(state, h);
    BitReader br;
    init_reader(br, bytes, n);
    for (uint32_t skip = h.protection_absent ? 56 : 72; skip > 0;) {
        const uint32_t step = skip < 32 ? skip : 32;
        skip_bits(br, step);
        skip -= step;
    }
    FrameInfo info;
    raw_data_block(ctx, state, info, br);
    return {info.error, bits_consumed(br), br.overrun != 0};
}

WalkResult walk_adts(RunContext& ctx, DecoderState& state, const std::vector<uint8_t>& file) {
    WalkResult r;
    for (const AdtsFrame& f : split_adts(file)) {
        const FrameParse p = parse_frame(ctx, state, f.header, file.data() + f.offset, f.length);
        if (p.error) {
            r.error = p.error;
            r.error_frame = r.frames;
            break;
        }
        if ((p.bits + 7) / 8 != f.length || p.overrun) ++r.length_mismatches;
        r.channels += state.channel_count;
        if (ctx.streams[ICSI].history[1] == 2) ++r.short_window_frames;
        ++r.frames;
    }
    return r;
}

}  // namespace brevane::test
