// Streams whose later ADTS headers change the sampling rate (files of two
// rates joined): each frame is parsed with its own header's rate, as the
// rebuilt header carries it, so the rebuilt file decodes to the same audio.
// Static mode codes the first header only and stops at such a change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/container.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

TEST(StreamChanges, RateChangeMidStreamRoundTrips) {
    AacFixture a;
    a.channels = 1;
    a.seconds = 0.3;
    a.signal = "tone";
    a.sample_rate = 32000;
    AacFixture b = a;
    b.sample_rate = 24000;
    const std::string first = make_aac(a);
    const std::string second = make_aac(b);
    ASSERT_FALSE(first.empty() || second.empty());
    std::vector<uint8_t> joined = read_file(first);
    const std::vector<uint8_t> tail = read_file(second);
    joined.insert(joined.end(), tail.begin(), tail.end());
    const std::string in = temp_path("rates.aac");
    const std::string swp = temp_path("rates.swp");
    const std::string rebuilt = temp_path("rates_rec.aac");
    write_file(in, joined);

    std::string out;
    ASSERT_EQ(run_brevane("'" + in + "'", &out), 0) << out;
    ASSERT_EQ(run_brevane("-d '" + swp + "'", &out), 0) << out;
    EXPECT_EQ(ffprobe_packet_count(rebuilt), ffprobe_packet_count(in));
    const std::string pcm = decode_pcm(in);
    EXPECT_FALSE(pcm.empty());
    EXPECT_EQ(decode_pcm(rebuilt), pcm);

    // Static mode: the frames before the change are kept, the run fails.
    std::remove(swp.c_str());
    EXPECT_EQ(run_brevane("-s '" + in + "'", &out), 1) << out;
    EXPECT_NE(out.find("Error: Unexpected channel configuration change\n"), std::string::npos) << out;
    ContainerData data;
    EXPECT_FALSE(read_container(swp, data));
    EXPECT_EQ(size_t(data.gain_count), split_adts_frames(read_file(first)).size());
    for (const std::string& f : {in, swp, rebuilt}) std::remove(f.c_str());
}
