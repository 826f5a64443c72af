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

namespace {

// The frames of an ADTS file, by their frame lengths.
std::vector<std::vector<uint8_t>> frames_of(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> frames;
    for (const AdtsFrameSpan& f : split_adts_frames(bytes))
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(f.offset), bytes.begin() + std::ptrdiff_t(f.offset + f.length));
    return frames;
}

// Compresses with the options, rebuilds and returns the rebuilt file.
std::vector<uint8_t> rebuild(const std::vector<uint8_t>& input, const std::string& name, const std::string& options) {
    const std::string in = temp_path(name + ".aac"), swp = temp_path(name + ".swp"), out = temp_path(name + "_rec.aac");
    write_file(in, input);
    std::string log;
    EXPECT_EQ(run_brevane(options + " '-o" + swp + "' '" + in + "'", &log), 0) << name << "\n" << log;
    EXPECT_EQ(run_brevane("-d '-o" + out + "' '" + swp + "'", &log), 0) << name << "\n" << log;
    return read_file(out);
}

}  // namespace

// Rates rising and falling between two joined files: the models alone (the
// headerless form) rebuild both parts to the same decoded audio, every frame
// byte for byte but the second part's first (its identification element is
// dropped); the default form gives the file back whole.
TEST(StreamChanges, RisingAndFallingRatesRebuildEveryFrame) {
    const int pairs[][2] = {{8000, 16000}, {22050, 44100}, {32000, 48000}, {44100, 96000}, {48000, 24000}};
    for (const auto& p : pairs) {
        std::vector<uint8_t> joined;
        for (int rate : p) {
            const std::string path = make_aac(aac_fixture("lc", rate, 2, "mix"));
            ASSERT_FALSE(path.empty());
            const std::vector<uint8_t> part = read_file(path);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        const std::string name = "rates_" + std::to_string(p[0]) + "_" + std::to_string(p[1]);
        const std::vector<uint8_t> headerless = rebuild(joined, name + "_h", "--headerless");
        const std::string pcm = decode_pcm(temp_path(name + "_h.aac"));
        EXPECT_FALSE(pcm.empty()) << name;
        EXPECT_TRUE(decode_pcm(temp_path(name + "_h_rec.aac")) == pcm) << name << ": the models' rebuild sounds different";
        // The second part's identification element is the only thing the
        // models drop: its first frame is the one frame that may differ.
        const auto a = frames_of(joined), b = frames_of(headerless);
        ASSERT_EQ(a.size(), b.size()) << name;
        int differing = 0;
        for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
        EXPECT_LE(differing, 1) << name;
        EXPECT_TRUE(rebuild(joined, name, "") == joined) << name << ": not byte-identical";
    }
}

// A damaged sampling frequency index in the first frame's header stays in
// that frame: every later frame of the models' rebuild is the input's.
TEST(StreamChanges, DamagedFirstHeaderLeavesLaterFramesAlone) {
    const std::string path = make_aac(aac_fixture("lc", 44100, 2, "mix"));
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes = read_file(path);
    for (const uint8_t index : {3, 5}) {  // 48 and 32 kHz instead of 44.1 kHz
        std::vector<uint8_t> damaged = bytes;
        damaged[2] = static_cast<uint8_t>((damaged[2] & ~0x3C) | (index << 2));
        const auto input = frames_of(damaged);
        const auto output = frames_of(rebuild(damaged, "first_header_" + std::to_string(index), "--headerless"));
        ASSERT_EQ(output.size(), input.size()) << int(index);
        int differing = 0;
        for (size_t i = 1; i < input.size(); ++i) differing += output[i] != input[i];
        EXPECT_EQ(differing, 0) << "index " << int(index) << ": later frames changed";
    }
}
