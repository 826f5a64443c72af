// What compression finds in its input (kind, play time, rate, frames),
// through the public interface, in memory: the reports, not the notes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "syntax/sample_rates.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

using Bytes = std::vector<uint8_t>;

// What the report says of an ADTS stream, by the walk's formulas, computed
// from the file's frames as listed by split_adts_frames.
struct StreamFigures {
    float seconds = 0.0f;
    int kbps = 0;
    uint32_t sample_rate = 0;
    int channels = 0;
};

StreamFigures expected_figures(const Bytes& b, size_t start) {
    const auto frames = split_adts_frames(b, start);
    int64_t total = 0;
    for (const auto& f : frames) total += int64_t(f.length);
    const uint32_t sf = (b[start + 2] >> 2) & 15;
    const float fps = float(sample_rate_of(sf) * 0.0009765625);
    const double bpf = frames.empty() ? 0.0 : double(total) / double(int64_t(frames.size()) * 1000);
    StreamFigures e;
    e.kbps = int(8.0 * bpf * fps + 0.5);
    e.seconds = fps != 0.0f ? float(frames.size()) / fps : 1.0f;
    e.sample_rate = sample_rate_of(sf);
    e.channels = ((b[start + 2] & 1) << 2) | (b[start + 3] >> 6);
    return e;
}

struct Compressed {
    Error error;
    CompressReport report;
    Bytes container;
};

Compressed compress_bytes(const Bytes& input) {
    Compressed c;
    CompressOptions options;
    options.name = "input.aac";
    c.error = compress(Source::memory(input.data(), input.size()), Sink::memory(c.container), options, &c.report);
    return c;
}

void expect_figures(const CompressReport& r, const StreamFigures& e, const std::string& what) {
    EXPECT_EQ(r.input_kind, InputKind::adts) << what;
    EXPECT_FLOAT_EQ(r.length_seconds, e.seconds) << what;
    EXPECT_EQ(r.bitrate_kbps, e.kbps) << what;
    EXPECT_EQ(r.sample_rate, e.sample_rate) << what;
    EXPECT_EQ(int(r.channels), e.channels) << what;
}

Bytes id3v2_tag(size_t body) {
    Bytes t(10 + body, 0);  // header, one title frame, then padding
    const uint8_t head[10] = {'I', 'D', '3', 4, 0, 0, uint8_t((body >> 21) & 0x7F), uint8_t((body >> 14) & 0x7F),
                              uint8_t((body >> 7) & 0x7F), uint8_t(body & 0x7F)};
    std::memcpy(t.data(), head, 10);
    const char frame[] = "TIT2\0\0\0\x05\0\0\x03Test";
    std::memcpy(t.data() + 10, frame, sizeof frame - 1);
    return t;
}

Bytes id3v1_tag() {
    Bytes t(128, 'x');
    std::memcpy(t.data(), "TAG", 3);
    return t;
}

}  // namespace

TEST(CompressInput, EveryFixtureReportsItsStreamAndParsesEveryFrame) {
    for (const AacFixture& f : standard_fixtures()) {
        const std::string path = make_aac(f);
        ASSERT_FALSE(path.empty());
        const Bytes bytes = read_file(path);
        const int packets = ffprobe_packet_count(path);
        ASSERT_GT(packets, 0);
        ASSERT_EQ(split_adts_frames(bytes).size(), size_t(packets)) << fixture_name(f);

        const Compressed c = compress_bytes(bytes);
        EXPECT_FALSE(c.error) << fixture_name(f) << ": " << error_message(c.error);
        expect_figures(c.report, expected_figures(bytes, 0), fixture_name(f));
        EXPECT_EQ(c.report.frames, uint64_t(packets)) << fixture_name(f);
        EXPECT_FALSE(c.container.empty());
    }
}

TEST(CompressInput, TagsAroundTheFramesAreSteppedOver) {
    const std::string path = make_aac(small_mono());
    ASSERT_FALSE(path.empty());
    const Bytes aac = read_file(path);
    const int packets = ffprobe_packet_count(path);
    Bytes ape(32, 0);
    std::memcpy(ape.data(), "APETAGEX", 8);
    const Bytes lyrics = text("LYRICSBEGININD0000211LYRICS200");
    // A tag whose size field says 2 MB: it runs past the end of the file.
    Bytes too_long = id3v2_tag(400);
    too_long[6] = 0;
    too_long[7] = 0x7A;
    too_long[8] = 0x12;
    too_long[9] = 0x00;
    struct Case {
        std::string name;
        Bytes file;
        size_t audio_start;
    };
    const std::vector<Case> cases = {
        {"id3v2_and_id3v1", cat({id3v2_tag(400), aac, id3v1_tag()}), 410},
        {"id3v2_longer_than_the_buffer", cat({id3v2_tag(60000), aac}), 60010},
        {"ape_tag", cat({aac, ape}), 0},
        {"lyrics3_then_id3v1", cat({aac, lyrics, id3v1_tag()}), 0},
        {"short_id3v1_remnant", cat({aac, text("TAGx")}), 0},
        {"id3v2_size_past_the_end", cat({too_long, aac}), 410},
    };
    for (const Case& c : cases) {
        const Compressed r = compress_bytes(c.file);
        EXPECT_FALSE(r.error) << c.name << ": " << error_message(r.error);
        expect_figures(r.report, expected_figures(c.file, c.audio_start), c.name);
        // Tags change nothing of what the stream is.
        expect_figures(r.report, expected_figures(aac, 0), c.name + ": tags change the figures");
        EXPECT_EQ(r.report.frames, uint64_t(packets)) << c.name;
        Bytes rebuilt;
        EXPECT_FALSE(decompress(Source::memory(r.container.data(), r.container.size()), Sink::memory(rebuilt), {}));
        EXPECT_EQ(rebuilt, c.file) << c.name;
    }
}

TEST(CompressInput, JunkBehindTheFramesIsCarriedWhateverItLooksLike) {
    const std::string path = make_aac(small_mono());
    ASSERT_FALSE(path.empty());
    const Bytes aac = read_file(path);
    const int packets = ffprobe_packet_count(path);
    // An ADTS header of the stream's own kind, 64 bytes long, then noise.
    const auto header_then_noise = [&](uint8_t last_byte_bits, uint8_t rate_index) {
        Bytes j(aac.begin(), aac.begin() + 7);
        j[1] |= 1;  // no CRC
        j[2] = uint8_t((j[2] & ~0x3C) | (rate_index << 2));
        j[3] = uint8_t((j[3] & 0xFC) | 0);
        j[4] = uint8_t(64 >> 3);
        j[5] = uint8_t(((64 & 7) << 5) | 0x1F);
        j[6] = uint8_t(0xFC | last_byte_bits);
        for (int i = 0; i < 57; ++i) j.push_back(uint8_t(i * 97 + 13));
        return j;
    };
    struct Case {
        const char* name;
        Bytes junk;
    };
    const Case cases[] = {
        {"a header of two raw data blocks", header_then_noise(1, 4)},
        {"a header of a rate no table has", header_then_noise(0, 13)},
        {"a plain header, then noise", header_then_noise(0, 4)},
    };
    for (const Case& c : cases) {
        const Bytes file = cat({aac, c.junk});
        const Compressed r = compress_bytes(file);
        ASSERT_FALSE(r.error) << c.name << ": " << error_message(r.error);
        EXPECT_EQ(r.report.frames, uint64_t(packets)) << c.name;
        Bytes rebuilt;
        EXPECT_FALSE(decompress(Source::memory(r.container.data(), r.container.size()), Sink::memory(rebuilt), {}));
        EXPECT_EQ(rebuilt, file) << c.name;
    }
}

TEST(CompressInput, LayerOneHeadersShowAsRawButAreParsedAsAdts) {
    const std::string path = make_aac(small_mono());
    ASSERT_FALSE(path.empty());
    Bytes bytes = read_file(path);
    const auto frames = split_adts_frames(bytes);
    for (const auto& f : frames) bytes[f.offset + 1] |= 0x02;  // layer 1: 0xFF 0xF3
    const Compressed c = compress_bytes(bytes);
    EXPECT_FALSE(c.error) << error_message(c.error);
    EXPECT_EQ(c.report.input_kind, InputKind::raw);
    EXPECT_EQ(c.report.frames, frames.size());
    EXPECT_FALSE(c.container.empty());
}
