// Streams whose later ADTS headers change the sampling rate (files of two
// rates joined): each frame is parsed with its own header's rate, as the
// rebuilt header carries it, so the rebuilt file decodes to the same audio.
// Static mode codes the first header only and stops at such a change.
// A header whose sampling frequency index is damaged harms its own frame
// only.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "container/container.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The bytes of each ADTS frame of a file.
std::vector<std::vector<uint8_t>> frames_of(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> frames;
    for (const AdtsFrameSpan& f : split_adts_frames(bytes))
        frames.emplace_back(bytes.begin() + long(f.offset), bytes.begin() + long(f.offset + f.length));
    return frames;
}

int sf_index_of(const std::vector<uint8_t>& frame) { return (frame[2] >> 2) & 0x0F; }

// The runs of frames that share one sampling frequency index, each written
// to a file of its own (NAME_0.aac, NAME_1.aac, ...): faad keeps the first
// frame's rate to the end, so it decodes such a stream part by part.
std::vector<std::string> rate_parts(const std::vector<uint8_t>& bytes, const std::string& name) {
    std::vector<std::vector<uint8_t>> parts;
    int index = -1;
    for (const std::vector<uint8_t>& frame : frames_of(bytes)) {
        if (sf_index_of(frame) != index) parts.emplace_back();
        index = sf_index_of(frame);
        parts.back().insert(parts.back().end(), frame.begin(), frame.end());
    }
    std::vector<std::string> paths;
    for (size_t i = 0; i < parts.size(); ++i) {
        paths.push_back(temp_path(name + "_" + std::to_string(i) + ".aac"));
        write_file(paths.back(), parts[i]);
    }
    return paths;
}

// Compresses the input in the default form and checks that it comes back
// byte for byte; then in the headerless form, whose rebuild (NAME_rec.aac
// beside the input) is returned, or "" when a run failed.
std::string rebuild_both_forms(const std::string& input) {
    const std::string stem = input.substr(0, input.rfind('.'));
    const std::string swp = stem + ".swp";
    const std::string exact = stem + "_exact.aac";
    const std::string rebuilt = stem + "_rec.aac";
    std::string out;
    EXPECT_EQ(run_brevane(quoted(input), &out), 0) << out;
    EXPECT_EQ(run_brevane("-d " + quoted("-o" + exact) + " " + quoted(input + ".brv"), &out), 0) << out;
    std::remove((input + ".brv").c_str());
    EXPECT_TRUE(read_file(exact) == read_file(input)) << "the default form does not give the input back";
    std::remove(exact.c_str());
    std::remove(rebuilt.c_str());
    if (run_brevane("--headerless " + quoted(input), &out) != 0 || run_brevane("-d " + quoted(swp), &out) != 0) {
        ADD_FAILURE() << "the headerless form failed:\n" << out;
        return "";
    }
    std::remove(swp.c_str());
    return rebuilt;
}

}  // namespace

// A stream whose channels change (ffmpeg files of one, two, then one
// channel joined): every part is coded by the models, in the layout form,
// none carried as side data, and it comes back byte for byte.
TEST(StreamChanges, ChannelCountChangeMidStreamCodesEveryPart) {
    std::vector<uint8_t> joined;
    for (const int channels : {1, 2, 1}) {
        AacFixture f;
        f.channels = channels;
        f.seconds = 4.0;
        f.signal = "tone";
        const std::string part = make_aac(f);
        ASSERT_FALSE(part.empty());
        const std::vector<uint8_t> bytes = read_file(part);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> container, rebuilt;
    CompressReport report;
    ASSERT_FALSE(compress(Source::memory(joined.data(), joined.size()), Sink::memory(container), {}, &report));
    EXPECT_FALSE(report.stored);
    EXPECT_TRUE(report.layout_form);
    EXPECT_EQ(report.side_bytes, 0u) << "a part went on as side data";
    ASSERT_FALSE(decompress(Source::memory(container.data(), container.size()), Sink::memory(rebuilt), {}));
    EXPECT_EQ(rebuilt, joined);
}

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
    const std::string swp = temp_path("rates.aac.brv");
    const std::string rebuilt = temp_path("rates_rec.aac");
    write_file(in, joined);

    std::string out;
    ASSERT_EQ(run_brevane("'" + in + "'", &out), 0) << out;
    ASSERT_EQ(run_brevane("-d '-o" + rebuilt + "' '" + swp + "'", &out), 0) << out;
    EXPECT_EQ(ffprobe_packet_count(rebuilt), ffprobe_packet_count(in));
    const std::string pcm = decode_pcm(in);
    EXPECT_FALSE(pcm.empty());
    EXPECT_EQ(decode_pcm(rebuilt), pcm);

    // Static mode stops at the change: the run fails and leaves no container.
    std::remove(swp.c_str());
    EXPECT_EQ(run_brevane("-s '" + in + "'", &out), 1) << out;
    EXPECT_NE(out.find(": Unexpected channel configuration change\n"), std::string::npos) << out;
    EXPECT_FALSE(file_exists(swp));
    // The headerless form keeps the frames before it, as it always did.
    const std::string old_swp = temp_path("rates.swp");
    EXPECT_EQ(run_brevane("-s --headerless '" + in + "'", &out), 1) << out;
    ContainerData data;
    EXPECT_FALSE(read_container_file(old_swp, data));
    EXPECT_EQ(size_t(data.gain_count), split_adts_frames(read_file(first)).size());
    std::remove(old_swp.c_str());
    for (const std::string& f : {in, swp, rebuilt}) std::remove(f.c_str());
}

namespace {

struct RatePair {
    int first;
    int second;
    int channels;
};

void PrintTo(const RatePair& p, std::ostream* os) {
    *os << p.first << "_to_" << p.second << "_" << p.channels << "ch";
}

class RateChange : public ::testing::TestWithParam<RatePair> {};

}  // namespace

// The headerless form rebuilds the stream from the coded values alone, so
// it shows whether every frame was parsed and rebuilt with its own rate: a
// frame parsed with another frame's rate or band still decodes, to other
// audio. Both decoders check it, faad part by part.
TEST_P(RateChange, HeaderlessRebuildDecodesAlike) {
    const RatePair p = GetParam();
    AacFixture a;
    a.channels = p.channels;
    a.seconds = 0.3;
    a.sample_rate = p.first;
    AacFixture b = a;
    b.sample_rate = p.second;
    const std::string first = make_aac(a);
    const std::string second = make_aac(b);
    ASSERT_FALSE(first.empty() || second.empty());
    ASSERT_TRUE(require_faad());
    std::vector<uint8_t> joined = read_file(first);
    const std::vector<uint8_t> tail = read_file(second);
    joined.insert(joined.end(), tail.begin(), tail.end());
    std::ostringstream name;
    PrintTo(p, &name);
    const std::string in = temp_path("rates_" + name.str() + ".aac");
    write_file(in, joined);

    const std::string rebuilt = rebuild_both_forms(in);
    ASSERT_FALSE(rebuilt.empty());
    const std::vector<uint8_t> rebuilt_bytes = read_file(rebuilt);
    EXPECT_EQ(frames_of(rebuilt_bytes).size(), frames_of(joined).size());
    const std::string pcm = decode_pcm(in);
    EXPECT_FALSE(pcm.empty());
    EXPECT_TRUE(decode_pcm(rebuilt) == pcm) << "ffmpeg decodes the rebuilt file differently";

    const std::vector<std::string> parts_in = rate_parts(joined, "rates_in");
    const std::vector<std::string> parts_out = rate_parts(rebuilt_bytes, "rates_out");
    ASSERT_EQ(parts_in.size(), 2u);
    ASSERT_EQ(parts_out.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string faad_in = decode_pcm_faad(parts_in[i]);
        // More than the WAV header: faad decoded the part.
        EXPECT_GT(faad_in.size(), 1000u) << "part " << i;
        EXPECT_TRUE(decode_pcm_faad(parts_out[i]) == faad_in) << "faad decodes part " << i << " differently";
        std::remove(parts_in[i].c_str());
        std::remove(parts_out[i].c_str());
    }
    std::remove(in.c_str());
    std::remove(rebuilt.c_str());
}

INSTANTIATE_TEST_SUITE_P(Pairs, RateChange,
                         ::testing::Values(RatePair{8000, 16000, 1}, RatePair{22050, 44100, 2},
                                           RatePair{32000, 48000, 1}, RatePair{44100, 96000, 2},
                                           RatePair{48000, 22050, 1}, RatePair{96000, 8000, 2}),
                         [](const auto& info) {
                             std::ostringstream os;
                             PrintTo(info.param, &os);
                             return os.str();
                         });

namespace {

// A sampling frequency index changed in the header of one frame, to another
// rate whose band tables still parse that frame.
struct DamagedIndex {
    int sample_rate;
    int channels;
    size_t frame;
    int sf_index;
    const char* why;
};

void PrintTo(const DamagedIndex& d, std::ostream* os) {
    *os << d.sample_rate << "_" << d.channels << "ch_frame" << d.frame << "_index" << d.sf_index;
}

class DamagedRateIndex : public ::testing::TestWithParam<DamagedIndex> {};

}  // namespace

// The damaged frame may rebuild to anything; every other frame of the
// headerless rebuild is the input's frame, byte for byte, and the default
// form gives the damaged file back whole.
TEST_P(DamagedRateIndex, HarmsItsOwnFrameOnly) {
    const DamagedIndex d = GetParam();
    AacFixture f;
    f.channels = d.channels;
    f.seconds = 0.5;
    f.sample_rate = d.sample_rate;
    const std::string source = make_aac(f);
    ASSERT_FALSE(source.empty());
    std::vector<uint8_t> bytes = read_file(source);
    const std::vector<AdtsFrameSpan> spans = split_adts_frames(bytes);
    ASSERT_GT(spans.size(), d.frame + 1);
    uint8_t& index_byte = bytes[spans[d.frame].offset + 2];
    ASSERT_NE((index_byte >> 2) & 0x0F, d.sf_index);
    index_byte = uint8_t((index_byte & 0xC3) | (d.sf_index << 2));
    std::ostringstream name;
    PrintTo(d, &name);
    const std::string in = temp_path("damaged_" + name.str() + ".aac");
    write_file(in, bytes);

    const std::string rebuilt = rebuild_both_forms(in);
    ASSERT_FALSE(rebuilt.empty()) << d.why;
    const std::vector<std::vector<uint8_t>> want = frames_of(bytes);
    const std::vector<std::vector<uint8_t>> got = frames_of(read_file(rebuilt));
    ASSERT_EQ(got.size(), want.size()) << d.why;
    for (size_t i = 0; i < want.size(); ++i) {
        if (i != d.frame) {
            EXPECT_TRUE(got[i] == want[i]) << "frame " << i << " differs; " << d.why;
        }
    }
    std::remove(in.c_str());
    std::remove(rebuilt.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DamagedRateIndex,
    ::testing::Values(
        DamagedIndex{44100, 1, 0, 5, "a lower first rate must not narrow the band of the frames after it"},
        DamagedIndex{16000, 1, 0, 9, "a lower first rate must not narrow the band of the frames after it"},
        DamagedIndex{48000, 2, 0, 5, "a lower first rate must not narrow the band of the frames after it"},
        DamagedIndex{48000, 1, 0, 0, "a block parsed past its frame must not take the next frame along"},
        DamagedIndex{96000, 1, 0, 11, "a block parsed past its frame must not take the next frames along"},
        DamagedIndex{96000, 1, 5, 8, "a block parsed past its frame must not take the next frames along"}),
    [](const auto& info) {
        std::ostringstream os;
        PrintTo(info.param, &os);
        return os.str();
    });

namespace {

// The frames of an ADTS file, by their frame lengths.
std::vector<std::vector<uint8_t>> model_frames(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> frames;
    for (const AdtsFrameSpan& f : split_adts_frames(bytes))
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(f.offset), bytes.begin() + std::ptrdiff_t(f.offset + f.length));
    return frames;
}

// Compresses with the options, rebuilds and returns the rebuilt file.
std::vector<uint8_t> model_rebuild(const std::vector<uint8_t>& input, const std::string& name, const std::string& options) {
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
        const std::vector<uint8_t> headerless = model_rebuild(joined, name + "_h", "--headerless");
        const std::string pcm = decode_pcm(temp_path(name + "_h.aac"));
        EXPECT_FALSE(pcm.empty()) << name;
        EXPECT_TRUE(decode_pcm(temp_path(name + "_h_rec.aac")) == pcm) << name << ": the models' rebuild sounds different";
        // The second part's identification element is the only thing the
        // models drop: its first frame is the one frame that may differ.
        const auto a = model_frames(joined), b = model_frames(headerless);
        ASSERT_EQ(a.size(), b.size()) << name;
        int differing = 0;
        for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
        EXPECT_LE(differing, 1) << name;
        EXPECT_TRUE(model_rebuild(joined, name, "") == joined) << name << ": not byte-identical";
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
        const auto input = model_frames(damaged);
        const auto output = model_frames(model_rebuild(damaged, "first_header_" + std::to_string(index), "--headerless"));
        ASSERT_EQ(output.size(), input.size()) << int(index);
        int differing = 0;
        for (size_t i = 1; i < input.size(); ++i) differing += output[i] != input[i];
        EXPECT_EQ(differing, 0) << "index " << int(index) << ": later frames changed";
    }
}
