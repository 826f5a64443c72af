// Whole-file parsing of real encoder output: every frame of every fixture
// must parse without error and end exactly at its aac_frame_length.
#include <gtest/gtest.h>

#include "tests/parse_walk.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

std::vector<AacFixture> parser_fixtures() {
    std::vector<AacFixture> v = standard_fixtures();
    auto add = [&](std::string profile, int rate, int ch, std::string signal, std::string extra, int kbps = 0) {
        AacFixture f;
        f.profile = profile;
        f.sample_rate = rate;
        f.channels = ch;
        f.signal = signal;
        f.extra_args = extra;
        f.bitrate_kbps = kbps;
        v.push_back(f);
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
    if (path.empty()) GTEST_SKIP() << "ffmpeg not available";
    const std::vector<uint8_t> file = read_file(path);
    const std::vector<AdtsFrame> frames = split_adts(file);
    ASSERT_FALSE(frames.empty());
    size_t covered = 0;
    for (const AdtsFrame& fr : frames) covered += fr.length;
    ASSERT_EQ(covered, file.size()) << "the file is not a plain sequence of ADTS frames";

    auto ctx = make_parse_context();
    auto state = std::make_unique<DecoderState>();
    const WalkResult r = walk_adts(*ctx, *state, file);
    EXPECT_EQ(r.error, 0) << "frame " << r.error_frame;
    EXPECT_EQ(r.frames, int(frames.size()));
    EXPECT_EQ(r.length_mismatches, 0);
    // One global gain per channel and frame.
    EXPECT_EQ(r.channels, int64_t(frames.size()) * f.channels);
    if (ctx->coding.global_gain_count != 0) {
        EXPECT_EQ(ctx->coding.global_gain_count, r.channels);
    }
    EXPECT_EQ(ffprobe_packet_count(path), int(frames.size()));
    if (f.signal == "mix" || f.signal == "clicks") {
        EXPECT_GT(r.short_window_frames, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureParse, ::testing::ValuesIn(parser_fixtures()),
                         [](const ::testing::TestParamInfo<AacFixture>& info) { return fixture_name(info.param); });

}  // namespace
