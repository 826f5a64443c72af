// Whole-file parsing of real encoder output: every frame of every fixture
// must parse without error and end exactly at its aac_frame_length.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "container/container.h"
#include "brevane/brevane.hpp"
#include "parse/raw_data_block.h"
#include "tests/parse_walk.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

std::vector<AacFixture> parser_fixtures() {
    std::vector<AacFixture> v = standard_fixtures();
    auto add = [&](std::string profile, int rate, int ch, std::string signal, std::string extra, int kbps = 0) {
        v.push_back(aac_fixture(profile, rate, ch, signal, extra, kbps));
    };
    // Short windows with every stereo tool at once, low-rate noise
    // substitution, high-rate escapes, and prediction / LTP in stereo pairs.
    add("lc", 44100, 2, "clicks", "-aac_is 1 -aac_pns 1 -aac_tns 1 -aac_ms 1");
    add("lc", 44100, 1, "noise", "-aac_pns 1", 24);
    add("lc", 48000, 2, "mix", "", 320);
    add("lc", 11025, 2, "speechlike", "-aac_ms 1 -aac_is 1");
    add("main", 32000, 2, "clicks", "-aac_ms 1");
    add("ltp", 22050, 2, "speechlike", "-aac_tns 1");
    return v;
}

class FixtureParse : public ::testing::TestWithParam<AacFixture> {};

TEST_P(FixtureParse, EveryFrameEndsAtItsFrameLength) {
    const AacFixture& f = GetParam();
    const std::string path = make_aac(f);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> file = read_file(path);
    const std::vector<AdtsFrameSpan> frames = split_adts_frames(file);
    ASSERT_FALSE(frames.empty());
    size_t covered = 0;
    for (const AdtsFrameSpan& fr : frames) covered += fr.length;
    ASSERT_EQ(covered, file.size()) << "the file is not a plain sequence of ADTS frames";

    auto ctx = make_parse_context();
    auto state = open_decoder(*ctx, file);
    ASSERT_TRUE(state);
    const WalkResult r = walk_adts(*ctx, *state, file);
    EXPECT_EQ(r.error, 0) << "frame " << r.error_frame;
    EXPECT_EQ(r.frames, int(frames.size()));
    EXPECT_EQ(r.length_mismatches, 0);
    // One global gain per channel and frame.
    EXPECT_EQ(r.channels, int64_t(frames.size()) * f.channels);
    EXPECT_EQ(ctx->models.coding.global_gain_count, int64_t(frames.size()) * f.channels);
    EXPECT_EQ(ffprobe_packet_count(path), int(frames.size()));
    if (f.signal == "mix" || f.signal == "clicks") {
        EXPECT_GT(r.short_window_frames, 0);
    }
}

TEST(CompressedFile, StoredGainCountIsFramesTimesChannels) {
    for (const AacFixture& f : {standard_fixtures()[1], standard_fixtures()[8], parser_fixtures().back()}) {
        const std::string path = make_aac(f);
        ASSERT_FALSE(path.empty());
        const size_t frames = split_adts_frames(read_file(path)).size();
        const std::vector<uint8_t> input = read_file(path);
        CompressOptions options;
        options.form.headerless = true;  // the coded streams themselves, never the stored form
        std::vector<uint8_t> container;
        ASSERT_FALSE(brevane::compress(Source::memory(input.data(), input.size()), Sink::memory(container), options));
        ContainerData data;
        ASSERT_FALSE(read_container(container, "gains", data));
        EXPECT_EQ(data.gain_count, int32_t(frames) * f.channels) << fixture_name(f);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureParse, ::testing::ValuesIn(parser_fixtures()),
                         [](const ::testing::TestParamInfo<AacFixture>& info) { return fixture_name(info.param); });

}  // namespace

namespace {

// The long-window mono frame of the typical case, at 44.1 kHz: tag 0, global
// gain 100, max_sfb 2 with one codebook-11 section, scalefactor differences
// 0 and -1, and the pairs (16, -32), (31, 0), (0, 0), (0, 0) with escapes.
BitString mono_lc_block(bool with_end = true) {
    BitString s;
    s.put(0, 3).put(0, 4);                                // SCE, tag 0
    s.put(100, 8);                                        // global_gain
    s.put(0, 1).put(0, 2).put(1, 1).put(2, 6).put(0, 1);  // ics_info
    s.put(11, 4).put(2, 5);                               // one section
    s.put_code(kScalefactorCodebook, 60).put_code(kScalefactorCodebook, 59);
    s.put(0, 1).put(0, 1).put(0, 1);  // pulse, TNS, gain control
    s.put_code(kSpectralCodebooks[11], 16 * 17 + 16).put(0, 1).put(1, 1);
    s.put(0, 1).put(0, 4);            // escape 16
    s.put(1, 1).put(0, 1).put(0, 5);  // escape 32
    s.put_code(kSpectralCodebooks[11], 16 * 17).put(0, 1);
    s.put(0, 1).put(15, 4);  // escape 31
    s.put_code(kSpectralCodebooks[11], 0).put_code(kSpectralCodebooks[11], 0);
    if (with_end) s.put(7, 3);  // END
    return s;
}

// A list flushed once into a fresh context: its values, then zeros.
void expect_history(const RunContext& ctx, int stream, const std::vector<int32_t>& values) {
    const ElementStream& st = ctx.streams[stream];
    EXPECT_EQ(st.count, 0) << kStreamNames[stream];
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(st.history[i], values[i]) << kStreamNames[stream] << " " << i;
    for (size_t i = values.size(); i < size_t(kListCapacity); ++i)
        ASSERT_EQ(st.history[i], 0) << kStreamNames[stream] << " " << i;
}

TEST(RawDataBlock, MonoLongWindowFrameReachesEveryStream) {
    auto ctx = make_parse_context();
    const std::vector<uint8_t> frame = adts_frame(mono_lc_block(), 1, 4, 1);
    auto state = open_decoder(*ctx, frame);
    ASSERT_TRUE(state);
    const FrameParse p = parse_frame(*ctx, *state, frame);
    ASSERT_EQ(p.error, 0);
    EXPECT_EQ(p.bytes_consumed, frame.size());
    EXPECT_EQ(state->channel_count, 1);
    expect_history(*ctx, GG, {100});
    expect_history(*ctx, ICSI, {0, 0, 1, 2, 0});
    expect_history(*ctx, STC, {0, 0, 0, 0, 7});
    expect_history(*ctx, SBN, {11, 2});
    expect_history(*ctx, SCF, {0, 1, 0, 0});
    expect_history(*ctx, TNS, {0});
    expect_history(*ctx, QMDCT_0, {16, -32, 31});
    EXPECT_EQ(ctx->streams[FAACStr].count, 0);
}

TEST(RawDataBlock, StaticModeFeedsStcOnlyInTheFirstBlock) {
    auto ctx = make_parse_context();
    ctx->options.static_mode = true;
    const std::vector<uint8_t> frame = adts_frame(mono_lc_block(), 1, 4, 1);
    auto state = open_decoder(*ctx, frame);
    ASSERT_TRUE(state);
    ASSERT_EQ(parse_frame(*ctx, *state, frame).error, 0);
    EXPECT_FALSE(ctx->flags.first_block_pending);
    EXPECT_FALSE(ctx->flags.first_element_pending);
    // First block: no reserved-bit placeholder, window_shape still coded.
    expect_history(*ctx, ICSI, {0, 1, 2, 0});
    expect_history(*ctx, STC, {0, 0, 0, 0, 7});
    ASSERT_EQ(parse_frame(*ctx, *state, frame).error, 0);
    EXPECT_EQ(ctx->streams[STC].count, 0);
    expect_history(*ctx, STC, {0, 0, 0, 0, 7});
    EXPECT_EQ(ctx->streams[ICSI].history[0], 0);  // window_sequence
    EXPECT_EQ(ctx->streams[ICSI].history[1], 2);  // max_sfb: window_shape no longer coded
}

TEST(RawDataBlock, OtherElementsAreSteppedOver) {
    BitString s;
    s.put(5, 3);  // PCE: one front SCE, a comment of 2 bytes
    s.put(1, 4).put(1, 2).put(4, 4).put(1, 4).put(0, 4).put(0, 4).put(0, 2).put(0, 3).put(0, 4);
    s.put(0, 1).put(0, 1).put(0, 1);
    s.put(0, 1).put(1, 4);
    s.align().put(2, 8).put('h', 8).put('i', 8);
    s.put(4, 3).put(0, 4).put(1, 1).put(3, 8).align().put(1, 8).put(2, 8).put(3, 8);  // DSE, byte-aligned
    s.put(4, 3).put(0, 4).put(0, 1).put(255, 8).put(1, 8);                            // DSE of 256 bytes
    for (int i = 0; i < 256; ++i) s.put(uint32_t(i), 8);
    const BitString block = mono_lc_block();
    s.append(block);
    auto ctx = make_parse_context();
    const std::vector<uint8_t> frame = adts_frame(s, 1, 4, 1);
    auto state = open_decoder(*ctx, frame);
    ASSERT_TRUE(state);
    const FrameParse p = parse_frame(*ctx, *state, frame);
    ASSERT_EQ(p.error, 0);
    EXPECT_EQ(p.bytes_consumed, frame.size());
    EXPECT_EQ(state->pce.num_front_channel_elements, 1);
    EXPECT_EQ(state->pce.channels, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state->pce.comment_field_data)), "hi");
    expect_history(*ctx, STC, {0, 0, 0, 0, 7});
}

TEST(RawDataBlock, StandAloneFillElementGoesToFaacStr) {
    BitString s;
    s.put(6, 3).put(3, 4).put(0, 4).put(0, 4).put('o', 8).put('k', 8);  // FIL "ok"
    s.append(mono_lc_block());
    auto ctx = make_parse_context();
    const std::vector<uint8_t> frame = adts_frame(s, 1, 4, 1);
    auto state = open_decoder(*ctx, frame);
    ASSERT_TRUE(state);
    const FrameParse p = parse_frame(*ctx, *state, frame);
    ASSERT_EQ(p.error, 0);
    const ElementStream& faac = ctx->streams[FAACStr];
    EXPECT_EQ(std::vector<int32_t>(faac.values, faac.values + faac.count),
              (std::vector<int32_t>{6, 3, 0, 0, 'o', 'k'}));
    expect_history(*ctx, STC, {0, 0, 0, 0, 7});
}

TEST(RawDataBlock, SbrDataAfterTheChannelElementIsSkipped) {
    BitString s = mono_lc_block(false);
    s.put(6, 3).put(9, 4).put(13, 4);  // FIL with 9 bytes of SBR data
    for (int i = 0; i < 17; ++i) s.put(0xC, 4);
    s.put(7, 3);
    auto ctx = make_parse_context();
    const std::vector<uint8_t> frame = adts_frame(s, 1, 4, 1);
    auto state = open_decoder(*ctx, frame);
    ASSERT_TRUE(state);
    const FrameParse p = parse_frame(*ctx, *state, frame);
    ASSERT_EQ(p.error, 0);
    EXPECT_EQ(p.bytes_consumed, frame.size());
    EXPECT_EQ(state->sbr_present, 1);
    EXPECT_EQ(state->element_has_sbr[0], 1);
    EXPECT_TRUE(ctx->flags.fill_captured);
    EXPECT_EQ(ctx->streams[FAACStr].count, 0);
    expect_history(*ctx, STC, {0, 0, 0, 0, 6});
}

// A block of the given element ids, each a minimal element.
BitString block_of(const std::vector<int>& ids) {
    BitString s;
    for (int id : ids) {
        s.put(uint32_t(id), 3);
        if (id == 0 || id == 3) {
            s.put(0, 4).put(100, 8).put(0, 1).put(0, 2).put(0, 1).put(0, 6).put(0, 1).put(0, 3);
        } else if (id == 1) {
            s.put(0, 4).put(0, 1);
            for (int ch = 0; ch < 2; ++ch) s.put(100, 8).put(0, 1).put(0, 2).put(0, 1).put(0, 6).put(0, 1).put(0, 3);
        } else if (id == 2) {
            s.put(0, 32);
        } else if (id == 6) {
            s.put(2, 4).put(13, 4).put(0, 4);
        }
    }
    s.put(7, 3);
    return s;
}

TEST(RawDataBlock, RefusalsAndErrors) {
    struct Case {
        const char* what;
        std::vector<int> ids;
        int profile, sf_index, channels;
        uint8_t error;
    };
    const Case cases[] = {
        {"mono SCE", {0}, 1, 4, 1, 0},
        {"stereo CPE", {1}, 1, 4, 2, 0},
        {"channels given by a program config element", {0}, 1, 4, 0, kErrUnsupportedChannels},
        {"three channels", {0, 1}, 1, 4, 3, kErrUnsupportedChannels},
        {"SCE in a stereo stream", {0}, 1, 4, 2, kErrUnsupportedChannels},
        {"CPE in a mono stream", {1}, 1, 4, 1, kErrUnsupportedChannels},
        {"two SCEs", {0, 0}, 1, 4, 1, kErrUnsupportedChannels},
        {"LFE", {3}, 1, 4, 1, kErrUnsupportedChannels},
        {"SCE then LFE", {0, 3}, 1, 4, 1, kErrUnsupportedChannels},
        {"coupling channel element", {2, 0}, 1, 4, 1, 6},
        {"coupling after the SCE", {0, 2}, 1, 4, 1, 6},
        {"SBR in a stand-alone fill element", {6, 0}, 1, 4, 1, 24},
        {"reserved sampling index", {0}, 1, 13, 1, kErrUnsupportedRate},
    };
    for (const Case& c : cases) {
        auto ctx = make_parse_context();
        const std::vector<uint8_t> frame = adts_frame(block_of(c.ids), c.profile, c.sf_index, c.channels);
        auto state = open_decoder(*ctx, frame);
        ASSERT_TRUE(state);
        const FrameParse p = parse_frame(*ctx, *state, frame);
        EXPECT_EQ(p.error, c.error) << c.what;
        if (c.error == 0) {
            EXPECT_EQ(p.bytes_consumed, frame.size()) << c.what;
        }
    }
}

TEST(RawDataBlock, ResilientObjectTypesAreRefused) {
    auto ctx = make_parse_context();
    const std::vector<uint8_t> frame = adts_frame(block_of({0}), 1, 4, 1);
    auto state = open_decoder(*ctx, frame);
    ASSERT_TRUE(state);
    // ADTS cannot say object type 17 (its profile field has two bits).
    state->adts.channel_configuration = 1;
    state->object_type = 17;
    BitReader br = reader_over(frame);
    skip_bits(br, 28);
    skip_bits(br, 28);
    FrameInfo info;
    raw_data_block(*ctx, *state, info, br);
    EXPECT_EQ(info.error, kErrUnsupportedObjectType);
}

TEST(RawDataBlock, MonoToStereoInOneSlotIsAConfigurationChange) {
    auto ctx = make_parse_context();
    const std::vector<uint8_t> mono = adts_frame(block_of({0}), 1, 4, 1);
    const std::vector<uint8_t> stereo = adts_frame(block_of({1}), 1, 4, 2);
    auto state = open_decoder(*ctx, mono);
    ASSERT_TRUE(state);
    ASSERT_EQ(parse_frame(*ctx, *state, mono).error, 0);
    EXPECT_EQ(parse_frame(*ctx, *state, stereo).error, 21);
}

// Bad input: every outcome is allowed except a crash, a hang, or a refusal
// of data that simply ran out.
TEST(BadInput, CutFramesEndWithAFrameError) {
    for (const AacFixture& f : {standard_fixtures()[0], standard_fixtures()[1], standard_fixtures()[8]}) {
        const std::string path = make_aac(f);
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> file = read_file(path);
        const std::vector<AdtsFrameSpan> frames = split_adts_frames(file);
        int errors = 0;
        int cuts = 0;
        for (size_t i = 0; i < frames.size(); i += 3) {
            const AdtsFrameSpan& fr = frames[i];
            const size_t header_bytes = (file[fr.offset + 1] & 1) ? 7 : 9;
            for (size_t cut :
                 {header_bytes, header_bytes + 1, fr.length / 4, fr.length / 2, fr.length * 3 / 4, fr.length - 2}) {
                if (cut < header_bytes || cut >= fr.length) continue;
                auto ctx = make_parse_context();
                auto state = open_decoder(*ctx, file);
                ASSERT_TRUE(state);
                const FrameParse p = parse_frame(*ctx, *state, file.data() + fr.offset, cut);
                ++cuts;
                if (p.error) ++errors;
                EXPECT_FALSE(is_refusal(p.error)) << fixture_name(f) << " frame " << i << " cut at " << cut;
            }
        }
        // Most cuts are noticed (a cut inside trailing fill bytes may not be).
        EXPECT_GT(errors, cuts * 3 / 4) << fixture_name(f);
    }
}

TEST(BadInput, RandomBytesAfterAValidHeader) {
    std::mt19937 rng(2024);
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        const int channels = 1 + round % 2;
        BitString raw;
        const int n = 1 + int(rng() % 600);
        for (int i = 0; i < n; ++i) raw.put(rng() & 0xFF, 8);
        if (round % 3 == 0) raw.bytes[0] = uint8_t(channels == 1 ? 0x00 : 0x20) | (raw.bytes[0] & 0x0F);
        const std::vector<uint8_t> frame = adts_frame(raw, int(rng() % 4), int(rng() % 12), channels);
        auto ctx = make_parse_context();
        auto state = open_decoder(*ctx, frame);
        if (!state) continue;  // object type 3 is refused by the set-up
        if (parse_frame(*ctx, *state, frame).error == 0) ++parsed;
    }
    EXPECT_LT(parsed, 3000);
}

TEST(BadInput, HugeSectionCountsEndTheStream) {
    // A long window of max_sfb 49 whose section lengths are all escapes, and
    // one whose sections are all empty.
    for (bool escapes : {true, false}) {
        BitString s;
        s.put(0, 3).put(0, 4).put(100, 8).put(0, 1).put(0, 2).put(0, 1).put(49, 6).put(0, 1);
        if (escapes) {
            s.put(1, 4);
            for (int i = 0; i < 200; ++i) s.put(31, 5);
        } else {
            for (int i = 0; i < 200; ++i) s.put(1, 4).put(0, 5);
        }
        s.put(7, 3);
        auto ctx = make_parse_context();
        const std::vector<uint8_t> frame = adts_frame(s, 1, 4, 1);
        auto state = open_decoder(*ctx, frame);
        ASSERT_TRUE(state);
        const FrameParse p = parse_frame(*ctx, *state, frame);
        EXPECT_EQ(p.error, 15) << (escapes ? "escapes" : "empty sections");
    }
}

}  // namespace
