// Channel layouts beyond one single channel or channel pair element per
// frame, through the binary: ffmpeg's multichannel and program-config
// streams and hand-built frames with LFE, coupling and data stream elements
// come back byte for byte from the layout form (header flag 4), mono and
// stereo keep the plain form, and what the layout form cannot take is
// refused cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/format.h"
#include "syntax/frame_syntax.h"
#include "tests/synthetic_aac.h"
#include "brevane/brevane.hpp"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

std::string q(const std::string& s) { return "'" + s + "'"; }

// A multichannel ADTS file from ffmpeg: one tone (with a little noise and a
// slow tremolo, so that frames differ) per channel, each at its own pitch,
// in the named channel layout.
struct LayoutFixture {
    std::string name;    // also the file stem
    std::string layout;  // ffmpeg channel layout
    int channels = 0;
    std::string extra;   // further encoder options
    int configuration = 0;  // the ADTS channel_configuration ffmpeg writes
    std::string info;       // what the information line calls it
};

std::string make_layout_aac(const LayoutFixture& f) {
    if (!require_ffmpeg()) return "";
    const std::string path = temp_dir() + "/layout_" + f.name + "_2s.aac";
    if (file_exists(path)) return path;
    std::string exprs;
    for (int c = 0; c < f.channels; ++c) {
        if (c) exprs += "|";
        exprs += "0.3*sin(2*PI*" + std::to_string(110 + 97 * c) + "*t)*(0.6+0.4*sin(2*PI*" + std::to_string(c + 1) +
                 "*t))+0.02*(random(" + std::to_string(c) + ")-0.5)";
    }
    const std::string tmp = path + ".part";
    std::string log;
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"aevalsrc=exprs='" + exprs +
                            "':s=44100:d=2:c=" + f.layout + "\" -c:a aac " + f.extra + " -f adts " + q(tmp);
    if (run_command(cmd, &log) != 0) {
        ADD_FAILURE() << "ffmpeg could not make " << f.name << ":\n" << log;
        return "";
    }
    std::rename(tmp.c_str(), path.c_str());
    return path;
}

// The ADTS channel_configuration of a file's first frame.
int first_configuration(const std::vector<uint8_t>& bytes) {
    return bytes.size() < 4 ? -1 : ((bytes[2] & 1) << 2) | (bytes[3] >> 6);
}

struct Outcome {
    int status = -1;
    std::string output;  // the library's notes and warnings, and the error
    int flags = -1;      // the container's header flags, but for independent segments (every version 2 coded form) and sealing (every coded form)
    uint64_t patched_frames = 0;
    bool same = false;
};

// Compresses, rebuilds and compares, in memory through the library.
Outcome round_trip(const std::string& in, const std::string& /*stem*/) {
    Outcome r;
    const std::vector<uint8_t> input = read_file(in);
    CompressOptions options;
    options.name = in;
    options.callbacks.message = [&r](MessageLevel, const std::string& text) { r.output += text; };
    std::vector<uint8_t> c;
    CompressReport report;
    const Error e = compress(Source::memory(input.data(), input.size()), Sink::memory(c), options, &report);
    r.status = e ? 1 : report.check_failed ? 2 : 0;
    if (e) r.output += error_message(e);
    if (r.status != 0) return r;
    r.patched_frames = report.patched_frames;
    if (c.size() > 5) r.flags = c[5] & ~(kFlagIndependent | kFlagSealed);
    std::vector<uint8_t> rebuilt;
    DecompressOptions d;
    d.name = in;
    const Error de = decompress(Source::memory(c.data(), c.size()), Sink::memory(rebuilt), d);
    if (de) {
        r.output += error_message(de);
        return r;
    }
    r.same = rebuilt == input;
    return r;
}

}  // namespace

TEST(Layouts, FfmpegLayoutsComeBackByteForByte) {
    const std::vector<LayoutFixture> cases = {
        {"3_0", "3.0", 3, "", 3, "3.0 (3 channels)"},
        {"4_0", "4.0", 4, "", 4, "4.0 (4 channels)"},
        {"5_0", "5.0", 5, "", 5, "5.0 (5 channels)"},
        {"5_1", "5.1", 6, "", 6, "5.1 (6 channels)"},
        {"7_1", "7.1", 8, "", 7, "7.1 (8 channels)"},
        {"stereo_pce", "stereo", 2, "-aac_pce 1", 0, "PCE"},
        {"5_1_side_pce", "5.1(side)", 6, "-aac_pce 1", 0, "PCE"},
    };
    for (const LayoutFixture& f : cases) {
        SCOPED_TRACE(f.name);
        const std::string in = make_layout_aac(f);
        ASSERT_FALSE(in.empty());
        const std::vector<uint8_t> bytes = read_file(in);
        ASSERT_EQ(first_configuration(bytes), f.configuration) << "the fixture is not the layout it is meant to be";
        // The fixture is sane: both decoders read it with its channel count.
        std::string probe;
        ASSERT_EQ(run_command("ffprobe -v error -select_streams a -show_entries stream=channels -of csv=p=0 " + q(in),
                              &probe), 0);
        EXPECT_EQ(std::stoi(probe), f.channels);
        if (require_faad()) {
            EXPECT_FALSE(decode_pcm_faad(in).empty());
        }

        const Outcome r = round_trip(in, "layout_" + f.name);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.flags, kFlagLayout) << "the layout form, not stored, not lossy";
        EXPECT_TRUE(r.same) << "not rebuilt byte for byte";
        EXPECT_NE(r.output.find("44100 Hz, " + f.info), std::string::npos) << r.output;
        if (f.channels != 2) {
            EXPECT_EQ(r.output.find("stereo"), std::string::npos) << r.output;
        }
        // The models rebuild every element: nothing travels as a patch.
        EXPECT_EQ(r.patched_frames, 0u) << r.output;

        // The same audio in an M4A file (a channel configuration in its
        // AudioSpecificConfig; a PCE layout has none to code by) is coded in
        // the layout form too.
        if (f.configuration == 0) continue;
        const std::string m4a = temp_path("layout_" + f.name + ".m4a");
        std::string log;
        ASSERT_EQ(run_command("ffmpeg -nostdin -v error -y -i " + q(in) + " -c copy -f mp4 " + q(m4a), &log), 0) << log;
        const Outcome m = round_trip(m4a, "layout_m4a_" + f.name);
        ASSERT_EQ(m.status, 0) << m.output;
        EXPECT_EQ(m.flags, kFlagLayout) << "the layout form, not stored";
        EXPECT_TRUE(m.same) << "the M4A file is not rebuilt byte for byte";
        EXPECT_NE(m.output.find("44100 Hz, " + f.info), std::string::npos) << m.output;
        std::remove(m4a.c_str());
    }
}

TEST(Layouts, MonoAndStereoKeepThePlainForm) {
    for (int channels : {1, 2}) {
        AacFixture f = aac_fixture("lc", 44100, channels, "tone");
        f.seconds = 4.0;  // long enough for the models to beat the stored form
        const std::string in = make_aac(f);
        ASSERT_FALSE(in.empty());
        const Outcome r = round_trip(in, "plain_" + std::to_string(channels));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.flags, 0) << channels;
        EXPECT_TRUE(r.same);
    }
}

// Frames no encoder at hand writes: an LFE, two single channel elements in a
// stereo header (found by the plain form's refusal, then coded again in the
// layout form), coupling and data stream elements around the channels, and
// fill padding last.
TEST(Layouts, HandBuiltElementsComeBackByteForByte) {
    struct Case {
        const char* name;
        std::vector<int> elements;
        int configuration;
        int cce_every, dse_before_every, dse_after_every, fill_every;
        bool ffmpeg_reads;  // an LFE in a mono header is beyond ffmpeg's decoder
    };
    const std::vector<Case> cases = {
        {"sce_cpe_cpe_lfe", {kIdSce, kIdCpe, kIdCpe, kIdLfe}, 6, 0, 0, 0, 0, true},
        {"two_sce_in_stereo_header", {kIdSce, kIdSce}, 2, 0, 0, 0, 0, true},
        {"lfe_in_mono_header", {kIdSce, kIdLfe}, 1, 0, 0, 0, 0, false},
        {"coupling", {kIdSce, kIdCpe}, 3, 2, 0, 0, 0, true},
        {"coupling_in_stereo_header", {kIdCpe}, 2, 3, 0, 0, 0, true},
        {"data_streams_and_padding", {kIdSce, kIdCpe, kIdLfe}, 0, 0, 3, 2, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticAacOptions o;
        o.frames = 24;
        o.pulses = false;
        o.elements = c.elements;
        o.channel_configuration = c.configuration;
        o.cce_every = c.cce_every;
        o.dse_before_every = c.dse_before_every;
        o.dse_after_every = c.dse_after_every;
        o.fill_every = c.fill_every;
        const std::string in = temp_path(std::string("handbuilt_") + c.name + ".aac");
        write_file(in, make_synthetic_aac(o));
        if (c.ffmpeg_reads) {
            // ffmpeg takes the hand-built frames as valid AAC.
            std::string log;
            EXPECT_EQ(run_command("ffmpeg -nostdin -v error -i " + q(in) + " -f null -", &log), 0) << log;
        }
        const Outcome r = round_trip(in, std::string("handbuilt_") + c.name);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.same) << r.output;
        EXPECT_EQ(r.flags, kFlagLayout);
        EXPECT_EQ(r.patched_frames, 0u) << r.output;
    }
}

TEST(Layouts, RefusedWhereTheLayoutFormCannotGo) {
    const LayoutFixture f{"5_1", "5.1", 6, "", 6, "5.1 (6 channels)"};
    const std::string in = make_layout_aac(f);
    ASSERT_FALSE(in.empty());
    struct Case {
        const char* options;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"--headerless", 1, "need the self-describing container"},
        {"-m", 1, "need the self-describing container"},
        {"-s", 1, "-s mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = temp_path("refused_layout");
        std::string output;
        EXPECT_EQ(run_brevane(std::string(c.options) + " " + q("-o" + out) + " " + q(in), &output), c.status);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_FALSE(file_exists(out)) << "nothing is left behind";
        EXPECT_FALSE(file_exists(out + "_STC.csv"));
    }
}

// A frame holds at most 48 channels: 24 channel pairs come back byte for
// byte, 25 are refused with nothing left behind.
TEST(Layouts, FramesOfUpTo48Channels) {
    for (int pairs : {24, 25}) {
        SCOPED_TRACE(pairs);
        SyntheticAacOptions o;
        o.frames = 12;
        o.max_sfb = 3;
        o.pulses = false;
        o.elements.assign(size_t(pairs), kIdCpe);
        o.channel_configuration = 0;
        const std::string in = temp_path("pairs_" + std::to_string(pairs) + ".aac");
        write_file(in, make_synthetic_aac(o));
        if (pairs == 24) {
            const Outcome r = round_trip(in, "pairs_24");
            ASSERT_EQ(r.status, 0) << r.output;
            EXPECT_TRUE(r.same);
            EXPECT_EQ(r.flags, kFlagLayout);
            continue;
        }
        const std::string out = temp_path("pairs_25.swp");
        std::string output;
        EXPECT_EQ(run_brevane(q("-o" + out) + " " + q(in), &output), 1);
        EXPECT_NE(output.find("Unsupported channel layout"), std::string::npos) << output;
        EXPECT_NE(output.find("up to 48 channels"), std::string::npos) << output;
        EXPECT_FALSE(file_exists(out));
    }
}

// A mono stream whose later frames add an LFE: the plain form takes the
// first frames, meets the LFE, and the whole file is coded again in the
// layout form (the information line is shown once).
TEST(Layouts, ElementsAddedInLaterFramesStartTheLayoutFormOver) {
    SyntheticAacOptions plain;
    plain.frames = 16;
    plain.pulses = false;
    SyntheticAacOptions with_lfe = plain;
    with_lfe.seed = 2;
    with_lfe.elements = {kIdSce, kIdLfe};
    std::vector<uint8_t> bytes = make_synthetic_aac(plain);
    const std::vector<uint8_t> tail = make_synthetic_aac(with_lfe);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const std::string in = temp_path("mono_then_lfe.aac");
    write_file(in, bytes);
    const Outcome r = round_trip(in, "mono_then_lfe");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.same);
    EXPECT_EQ(r.flags, kFlagLayout);
    const size_t info = r.output.find("file info");
    ASSERT_NE(info, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("file info", info + 1), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Hz, mono"), std::string::npos) << r.output;
}
