// Whole-program round trips: compress with the binary, decompress, and
// compare what ffmpeg decodes from the original and the rebuilt file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "container/format.h"
#include "tests/synthetic_aac.h"
#include "tests/test_support.h"

using namespace brevane::test;

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string stem_of(const std::string& path) { return path.substr(0, path.rfind('.')); }

// Runs the binary under a time limit with sanitizer reports turned into a
// status of their own. Returns the status (124 on a hang).
int run_guarded(const std::string& args, std::string* output) {
    return run_command("ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=exitcode=86:halt_on_error=1 timeout 120 '" +
                           std::string(BREVANE_BINARY) + "' --verbose -f " + args,
                       output);
}

// Largest difference between two s16le sample strings and the number of
// samples that differ.
std::pair<int, size_t> sample_difference(const std::string& a, const std::string& b) {
    int worst = 0;
    size_t count = 0;
    for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
        const int x = int16_t(uint16_t(uint8_t(a[i])) | uint16_t(uint8_t(a[i + 1])) << 8);
        const int y = int16_t(uint16_t(uint8_t(b[i])) | uint16_t(uint8_t(b[i + 1])) << 8);
        if (x != y) {
            ++count;
            worst = std::max(worst, std::abs(x - y));
        }
    }
    return {worst, count};
}

struct RoundTripFiles {
    std::string exact;       // rebuilt from the self-describing container
    std::string headerless;  // rebuilt from the headerless form
    std::vector<uint8_t> container;  // the self-describing container
};

// Compresses a copy of the input in every mode and decompresses. The
// self-describing container must give the input back byte for byte; the
// headerless form (and the ten -m files, and -m -v) must give one and the
// same file, whose decoded audio is checked (exact_pcm: ffmpeg's samples
// must be identical).
RoundTripFiles round_trip(const std::string& source, const std::string& name, bool exact_pcm = true) {
    const std::string input = temp_path(name + ".aac");
    write_file(input, read_file(source));
    const std::string stem = stem_of(input);
    std::string out;
    RoundTripFiles files{stem + "_exact.aac", stem + "_rec.aac", {}};

    EXPECT_EQ(run_guarded(quoted(input), &out), 0) << out;
    files.container = read_file(input + ".brv");
    EXPECT_EQ(run_guarded("-d '-o" + files.exact + "' " + quoted(input + ".brv"), &out), 0) << out;
    EXPECT_NE(out.find("Written: "), std::string::npos) << out;
    EXPECT_TRUE(read_file(files.exact) == read_file(input)) << name << ": not byte-identical";

    EXPECT_EQ(run_guarded("--headerless " + quoted(input), &out), 0) << out;
    EXPECT_EQ(run_guarded("-d " + quoted(stem + ".swp"), &out), 0) << out;
    const std::string rebuilt = files.headerless;
    const std::vector<uint8_t> rebuilt_bytes = read_file(rebuilt);
    const std::string pcm_in = decode_pcm(input);
    const std::string pcm_out = decode_pcm(rebuilt);
    EXPECT_FALSE(pcm_in.empty()) << name;
    EXPECT_EQ(pcm_in.size(), pcm_out.size()) << name;
    if (exact_pcm) {
        EXPECT_TRUE(pcm_in == pcm_out) << name << ": decoded audio differs";
    }

    // The per-stream files (-m) and the container read through -m -v give
    // the very same file.
    EXPECT_EQ(run_guarded("-m " + quoted(input), &out), 0) << out;
    std::remove(rebuilt.c_str());
    EXPECT_EQ(run_guarded("-d -m " + quoted(stem), &out), 0) << out;
    EXPECT_TRUE(read_file(rebuilt) == rebuilt_bytes) << name << " via -m";
    std::remove(rebuilt.c_str());
    EXPECT_EQ(run_guarded("-d -m -v " + quoted(stem), &out), 0) << out;
    EXPECT_TRUE(read_file(rebuilt) == rebuilt_bytes) << name << " via -m -v";
    return files;
}

// Prints and records the container's size relative to the input's. The
// container must be the smaller unless the input was stored whole; returns
// whether it was.
bool check_container_size(const std::string& name, const std::vector<uint8_t>& container, size_t input_size) {
    const bool stored = container.size() > 5 && (container[5] & brevane::kFlagStored);
    const double ratio = double(container.size()) / double(input_size);
    std::printf("%s: container %zu / input %zu bytes = %.3f%s\n", name.c_str(), container.size(), input_size, ratio,
                stored ? " (stored whole)" : "");
    ::testing::Test::RecordProperty(name + "_container_ratio", std::to_string(ratio));
    EXPECT_TRUE(stored || container.size() < input_size) << name;
    return stored;
}

// A minimal ID3v2.3 tag with one title frame and some padding.
std::vector<uint8_t> id3v2_tag() {
    const std::string title = "Brevane round trip";
    std::string frame = std::string("TIT2") + '\0' + '\0' + '\0' + char(title.size() + 1) + '\0' + '\0' + '\0' + title;
    frame.append(20, '\0');
    const std::string tag = std::string("ID3") + char(3) + '\0' + '\0' + '\0' + '\0' + '\0' + char(frame.size()) + frame;
    return std::vector<uint8_t>(tag.begin(), tag.end());
}

class FixtureRoundTrip : public ::testing::TestWithParam<AacFixture> {};

}  // namespace

TEST_P(FixtureRoundTrip, DecodesToIdenticalAudio) {
    const std::string source = make_aac(GetParam());
    ASSERT_FALSE(source.empty());
    const RoundTripFiles files = round_trip(source, fixture_name(GetParam()));
    // ffmpeg's encoder writes no fill elements beyond the identification
    // string in a second-long file, and no pulses: even the headerless form
    // gives the file back whole.
    EXPECT_TRUE(read_file(files.headerless) == read_file(source)) << "not byte-identical";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRoundTrip, ::testing::ValuesIn(standard_fixtures()),
                         [](const auto& info) { return fixture_name(info.param); });

TEST(RoundTrip, Id3v2TaggedInput) {
    AacFixture f;
    f.channels = 1;
    const std::string source = make_aac(f);
    ASSERT_FALSE(source.empty());
    std::vector<uint8_t> bytes = id3v2_tag();
    const std::vector<uint8_t> audio = read_file(source);
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    const std::string tagged = temp_path("tagged_source.aac");
    write_file(tagged, bytes);
    const RoundTripFiles files = round_trip(tagged, "id3v2_tagged");
    EXPECT_TRUE(read_file(files.headerless) == audio) << "the headerless form keeps the audio without the tag";
}

TEST(RoundTrip, PulsesFoldedIntoTheSpectrumDecodeToTheSameAudio) {
    ASSERT_TRUE(require_ffmpeg());
    SyntheticAacOptions o;
    const std::string source = temp_path("synthetic_pulses_source.aac");
    write_file(source, make_synthetic_aac(o));
    // The hand-built file is valid AAC: ffmpeg decodes it without complaint.
    std::string log;
    ASSERT_EQ(run_command("ffmpeg -nostdin -v error -i " + quoted(source) + " -f null -", &log), 0);
    EXPECT_EQ(log, "");
    const std::string pcm = decode_pcm(source);
    ASSERT_FALSE(pcm.empty());
    EXPECT_NE(pcm, std::string(pcm.size(), '\0')) << "the synthetic audio should not be silent";

    const RoundTripFiles files = round_trip(source, "synthetic_pulses", false);
    const std::string rebuilt = files.headerless;
    EXPECT_EQ(ffprobe_packet_count(rebuilt), o.frames);
    // ffmpeg's float decoder adds a pulse to the dequantised value (through a
    // fourth root and a cube root) rather than to the quantised one, so the
    // original may differ from the rebuilt file by rounding in a few samples.
    // faad adds pulses to the quantised values: there both decode exactly
    // alike.
    const auto [worst, count] = sample_difference(pcm, decode_pcm(rebuilt));
    EXPECT_LE(worst, 2);
    EXPECT_LE(count * 1000, pcm.size() / 2) << "more than 0.1% of the samples differ";
    if (require_faad()) {
        const std::string faad_in = decode_pcm_faad(source);
        EXPECT_FALSE(faad_in.empty());
        EXPECT_TRUE(faad_in == decode_pcm_faad(rebuilt)) << "faad decodes the rebuilt file differently";
    }
    // The headerless form does not write pulses back and some sections
    // needed a larger codebook; the self-describing form patches those frames.
    EXPECT_FALSE(read_file(rebuilt) == read_file(source));
}

TEST(RoundTrip, LossyModesGiveValidFiles) {
    struct Case {
        const char* options;
        int channels;
    };
    const Case cases[] = {{"-s", 1}, {"-s -t", 1}, {"-l3000", 2}, {"-h8000", 2}, {"-l2000 -h11000", 1}};
    for (const Case& c : cases) {
        AacFixture f;
        f.channels = c.channels;
        f.extra_args = "-aac_tns 1";
        const std::string source = make_aac(f);
        ASSERT_FALSE(source.empty());
        const std::string input = temp_path("lossy.aac");
        write_file(input, read_file(source));
        std::string out;
        const std::string stem = stem_of(input);
        // The warning status: the rebuild will not be the original (unless
        // the input was stored whole).
        const int status = run_guarded(std::string(c.options) + " " + quoted(input), &out);
        const std::vector<uint8_t> container = read_file(input + ".brv");
        ASSERT_GT(container.size(), 5u) << c.options << out;
        EXPECT_EQ(status, (container[5] & 1) ? 0 : 2) << c.options << out;
        // The container records the options: decompression takes none.
        const std::string rebuilt = stem + "_rec.aac";
        ASSERT_EQ(run_guarded("-d " + quoted("-o" + rebuilt) + " " + quoted(input + ".brv"), &out), 0)
            << c.options << out;
        std::string log;
        EXPECT_EQ(run_command("ffmpeg -nostdin -v error -i " + quoted(rebuilt) + " -f null -", &log), 0);
        EXPECT_EQ(log, "") << c.options;
        EXPECT_EQ(ffprobe_packet_count(rebuilt), ffprobe_packet_count(input)) << c.options;
        EXPECT_FALSE(decode_pcm(rebuilt).empty()) << c.options;
    }
}

TEST(RoundTrip, OutputNames) {
    AacFixture f;
    f.channels = 1;
    f.seconds = 0.3;
    const std::string source = make_aac(f);
    ASSERT_FALSE(source.empty());
    const std::string input = temp_path("names.v1.aac");
    write_file(input, read_file(source));
    std::string out;
    ASSERT_EQ(run_guarded(quoted(input), &out), 0) << out;
    const std::string container = input + ".brv";  // names.v1.aac.brv
    const std::vector<uint8_t> audio = read_file(input);

    // Back under the recorded name, beside the container.
    std::remove(input.c_str());
    ASSERT_EQ(run_guarded("-d " + quoted(container), &out), 0) << out;
    EXPECT_TRUE(read_file(input) == audio);
    // A container of standard input records no name: its stem (the name up
    // to its last ".") with "_rec.aac"; a name without "." gets it whole.
    const std::string bare = temp_path("names_bare");
    ASSERT_EQ(run_guarded(quoted("-o" + bare) + " - <" + quoted(input), &out), 0) << out;
    ASSERT_EQ(run_guarded("-d " + quoted(bare), &out), 0) << out;
    EXPECT_TRUE(read_file(bare + "_rec.aac") == audio);
    write_file(temp_path("names.v2.swp"), read_file(bare));
    ASSERT_EQ(run_guarded("-d " + quoted(temp_path("names.v2.swp")), &out), 0) << out;
    EXPECT_TRUE(read_file(temp_path("names.v2_rec.aac")) == audio);
    // -o names the output.
    const std::string named = temp_path("named output.aac");
    ASSERT_EQ(run_guarded("-d " + quoted("-o" + named) + " " + quoted(container), &out), 0) << out;
    EXPECT_TRUE(read_file(named) == audio);
    EXPECT_FALSE(file_exists(named + ".part"));
}

// What surrounds the frames comes back too: junk in front (the frames are
// found behind it), ID3v2 in front, ID3v1, APE and junk behind, a last frame
// cut short, padding between frames.
TEST(RoundTrip, BytesAroundAndBetweenTheFramesComeBack) {
    const std::vector<uint8_t> audio = read_file(data_file("sample.aac"));
    std::mt19937 rng(3);
    std::vector<uint8_t> junk(300);
    for (auto& b : junk) b = static_cast<uint8_t>(rng() & 0x7F);  // never a syncword
    const std::string id3v1 = "TAG" + std::string(125, 'x');
    const std::string ape = std::string("APETAGEX") + std::string(24, '\1');
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // Padding between frames: zero bytes after frame 10.
    const auto frames = split_adts_frames(audio);
    ASSERT_GT(frames.size(), 20u);
    const auto split = audio.begin() + std::ptrdiff_t(frames[10].offset);
    std::vector<uint8_t> padded(audio.begin(), split);
    padded.insert(padded.end(), 40, 0);
    padded.insert(padded.end(), split, audio.end());

    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"junk_in_front", cat({junk, audio})},
        {"id3v2_and_id3v1", cat({id3v2_tag(), audio, bytes(id3v1)})},
        {"ape_behind", cat({audio, bytes(ape)})},
        {"junk_behind", cat({audio, junk})},
        {"cut_last_frame", std::vector<uint8_t>(audio.begin(), audio.end() - 100)},
        {"padding_between_frames", padded},
    };
    for (const auto& c : cases) {
        const std::string in = temp_path(std::string("around_") + c.name + ".aac");
        const std::string swp = temp_path(std::string("around_") + c.name + ".swp");
        const std::string rebuilt = temp_path(std::string("around_") + c.name + "_rec.aac");
        write_file(in, c.file);
        std::string out;
        EXPECT_EQ(run_guarded("'-o" + swp + "' '" + in + "'", &out), 0) << c.name << "\n" << out;
        EXPECT_EQ(run_guarded("-d '-o" + rebuilt + "' '" + swp + "'", &out), 0) << c.name << "\n" << out;
        EXPECT_TRUE(read_file(rebuilt) == c.file) << c.name << ": not byte-identical";
        EXPECT_LT(read_file(swp).size(), c.file.size()) << c.name;
    }
}

// Frames with elements the models do not carry come back through patches:
// data stream elements in front of or behind the channel element, SBR fill
// elements (an HE-AAC-like stream: a 22.05 kHz core with SBR in every
// frame), fill padding, and pulses with data stream elements (some frames
// with one on either side of the channel element) in one stream.
// Each hand-built file decodes in ffmpeg without complaint. Compression ends
// with status 0 also when the input is stored whole (the models' container
// is checked before its size is weighed against the stored form's; a failed
// check gives 2), and the container is smaller than the input unless the
// input is stored whole.
TEST(RoundTrip, DataStreamSbrAndFillElementsComeBackExactly) {
    ASSERT_TRUE(require_ffmpeg());
    auto options = [](auto set) {
        SyntheticAacOptions o;
        o.pulses = false;
        set(o);
        return o;
    };
    const struct {
        const char* name;
        SyntheticAacOptions options;
        const char* profile;  // as ffprobe names it
    } cases[] = {
        {"dse_in_front", options([](auto& o) { o.dse_before_every = 2; }), "LC"},
        {"dse_behind", options([](auto& o) { o.dse_after_every = 2; }), "LC"},
        {"sbr", options([](auto& o) { o.sf_index = 7; o.sbr = true; }), "HE-AAC"},
        {"fill", options([](auto& o) { o.fill_every = 2; }), "LC"},
        {"pulses_dse", options([](auto& o) { o.pulses = true; o.dse_before_every = 3; o.dse_after_every = 2; }), "LC"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = make_synthetic_aac(c.options);
        const std::string in = temp_path(std::string("elements_") + c.name + ".aac");
        const std::string swp = temp_path(std::string("elements_") + c.name + ".swp");
        const std::string rebuilt = temp_path(std::string("elements_") + c.name + "_rec.aac");
        write_file(in, file);
        std::string log;
        EXPECT_EQ(run_command("ffmpeg -nostdin -v error -i " + quoted(in) + " -f null -", &log), 0) << c.name;
        EXPECT_EQ(log, "") << c.name;
        EXPECT_EQ(run_command("ffprobe -v error -show_entries stream=profile -of csv=p=0 " + quoted(in), &log), 0);
        EXPECT_EQ(log.rfind(c.profile, 0), 0u) << c.name << ": " << log;

        std::string out;
        EXPECT_EQ(run_guarded(quoted("-o" + swp) + " " + quoted(in), &out), 0) << c.name << "\n" << out;
        EXPECT_EQ(run_guarded("-d " + quoted("-o" + rebuilt) + " " + quoted(swp), &out), 0) << c.name << "\n" << out;
        EXPECT_TRUE(read_file(rebuilt) == file) << c.name << ": not byte-identical";
        check_container_size(c.name, read_file(swp), file.size());
    }
}

// A second encoder: GStreamer's voaacenc, mono and stereo at two rates. Most
// of its mono frames end in fill padding, carried as patches; the models
// carry every file, none is stored whole. The headerless form decodes to the
// same audio.
TEST(RoundTrip, VoaacencFilesComeBackExactly) {
    ASSERT_TRUE(require_ffmpeg());
    ASSERT_TRUE(require_voaacenc());
    auto fixture = [](const char* wave, int rate, int channels, int bitrate) {
        VoAacFixture f;
        f.wave = wave;
        f.sample_rate = rate;
        f.channels = channels;
        f.bitrate = bitrate;
        return f;
    };
    const VoAacFixture cases[] = {
        fixture("saw", 44100, 1, 64000),
        fixture("square", 22050, 1, 48000),
        fixture("saw", 22050, 2, 64000),
        fixture("square", 44100, 2, 128000),
    };
    for (const VoAacFixture& f : cases) {
        const std::string source = make_aac_voaacenc(f);
        ASSERT_FALSE(source.empty());
        const RoundTripFiles files = round_trip(source, fixture_name(f));
        EXPECT_FALSE(check_container_size(fixture_name(f), files.container, read_file(source).size()))
            << fixture_name(f) << ": stored whole rather than carried by the models";
    }
}
