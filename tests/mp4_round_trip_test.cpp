// MP4-family input through the binary: every shape comes back byte for
// byte, the AAC track coded (not stored); hostile layouts are stored whole
// or refused, never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "container/format.h"
#include "mp4/track_walker.h"
#include "tests/mp4_fixtures.h"

using namespace brevane;
using namespace brevane::test;

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The binary under a time limit, sanitizer reports turned into status 86.
int run_guarded(const std::string& args, std::string* output) {
    return run_command("ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=exitcode=86:halt_on_error=1 timeout 120 '" +
                           std::string(BREVANE_BINARY) + "' " + args,
                       output);
}

struct Outcome {
    int status = -1;
    std::string log;
    Bytes container;
    bool exact = false;  // the rebuilt file is the input byte for byte
};

// Compresses bytes (as NAME), rebuilds them and compares.
Outcome round_trip(const Bytes& input, const std::string& name) {
    Outcome r;
    const std::string in = temp_path(name);
    const std::string swp = temp_path(name + ".swp");
    const std::string back = temp_path(name + ".back");
    write_file(in, input);
    r.status = run_guarded("-o" + quoted(swp) + " " + quoted(in), &r.log);
    r.container = read_file(swp);
    std::string log;
    if (r.status == 0 && run_guarded("-d -o" + quoted(back) + " " + quoted(swp), &log) == 0)
        r.exact = read_file(back) == input;
    r.log += log;
    std::remove(in.c_str());
    std::remove(swp.c_str());
    std::remove(back.c_str());
    return r;
}

// Whether a container holds a section of the tag.
bool has_section(const Bytes& c, uint8_t tag) {
    ContainerHeader h;
    std::vector<SectionView> sections;
    if (parse_container(c.data(), c.size(), "test", h, sections)) return false;
    return std::any_of(sections.begin(), sections.end(), [tag](const SectionView& s) { return s.tag == tag; });
}

size_t find_text(const Bytes& b, const std::string& s, size_t from = 0) {
    const auto it = std::search(b.begin() + std::ptrdiff_t(from), b.end(), s.begin(), s.end());
    return it == b.end() ? std::string::npos : size_t(it - b.begin());
}

bool stored(const Bytes& c) { return c.size() > 6 && (c[5] & kFlagStored); }
bool coded_mp4(const Bytes& c) { return c.size() > 6 && !stored(c) && c[6] == uint8_t(InputKindCode::mp4); }

AacFixture sweep(int rate, int channels, const std::string& profile = "lc") {
    AacFixture f = aac_fixture(profile, rate, channels, "sweep");
    f.seconds = 2.0;
    return f;
}

class Mp4RoundTripShapes : public ::testing::TestWithParam<Mp4Shape> {};

TEST_P(Mp4RoundTripShapes, ByteIdenticalWithTheTrackCoded) {
    const std::string path = make_mp4_shape(GetParam(), sweep(44100, 2));
    ASSERT_FALSE(path.empty());
    const Bytes input = read_file(path);
    const Outcome r = round_trip(input, GetParam().name + "." + GetParam().extension);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.exact) << r.log;
    EXPECT_TRUE(coded_mp4(r.container)) << r.log;
    EXPECT_LT(r.container.size(), input.size());
    // A size table behind the samples (moov last) is blanked and given back
    // from the rebuilt samples; one in front of them is carried.
    EXPECT_EQ(has_section(r.container, kSectionSizeTable), find_text(input, "moov") > find_text(input, "mdat"));
    std::printf("%s: %zu -> %zu bytes (%.2f %%)\n", GetParam().name.c_str(), input.size(), r.container.size(),
                100.0 * double(r.container.size()) / double(input.size()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, Mp4RoundTripShapes, ::testing::ValuesIn(mp4_shapes()),
                         [](const auto& info) { return info.param.name; });

// Profiles, rates and channel counts in the plainest shape.
TEST(Mp4RoundTrip, ProfilesRatesAndChannels) {
    const Mp4Shape plain = mp4_shapes()[0];
    for (const AacFixture& f : {sweep(22050, 1), sweep(48000, 2, "main"), sweep(32000, 1, "ltp"), sweep(8000, 1)}) {
        const std::string path = make_mp4_shape(plain, f);
        ASSERT_FALSE(path.empty());
        const Outcome r = round_trip(read_file(path), fixture_name(f) + ".m4a");
        EXPECT_EQ(r.status, 0) << fixture_name(f) << r.log;
        EXPECT_TRUE(r.exact) << fixture_name(f) << r.log;
        EXPECT_TRUE(coded_mp4(r.container)) << fixture_name(f) << r.log;
    }
}

struct LayoutCase {
    std::string name;
    std::function<Bytes()> make;
    bool coded;          // the AAC track is coded (else the file is stored whole)
    std::string note;    // part of the log
};

TEST(Mp4RoundTrip, HostileAndUnusualLayouts) {
    const std::string plain = make_mp4_shape(mp4_shapes()[0], sweep(44100, 2));
    ASSERT_FALSE(plain.empty());
    const Bytes file = read_file(plain);
    const size_t mdat = find_text(file, "mdat");
    ASSERT_NE(mdat, std::string::npos);
    // A second AAC stream of other audio.
    AacFixture other = aac_fixture("lc", 44100, 1, "tone");
    other.seconds = 2.0;
    const std::string second = make_mp4_shape(mp4_shapes()[0], other);
    ASSERT_FALSE(second.empty());
    const std::string two = temp_path("two_tracks.m4a");
    ASSERT_EQ(run_command("ffmpeg -nostdin -loglevel error -y -i " + quoted(plain) + " -i " + quoted(second) +
                          " -map 0:a -map 1:a -c copy -f mp4 " + quoted(two)),
              0);
    const Bytes two_tracks = read_file(two);

    const std::vector<LayoutCase> cases = {
        {"second_aac_track", [&] { return two_tracks; }, true, "only the first AAC track is coded"},
        {"not_aac", [&] {
             Bytes b = file;
             const size_t at = find_text(b, "mp4a");
             std::copy_n("alac", 4, b.begin() + std::ptrdiff_t(at));
             return b;
         },
         false, "alac audio"},
        {"encrypted", [&] {
             Bytes b = file;
             const size_t at = find_text(b, "mp4a");
             std::copy_n("enca", 4, b.begin() + std::ptrdiff_t(at));
             return b;
         },
         false, "encrypted"},
        {"damaged_sample_mid_track", [&] {
             Bytes b = file;
             // Bytes in the middle of the audio data: the samples from there
             // on are carried as they are.
             std::fill_n(b.begin() + std::ptrdiff_t(mdat + (b.size() - mdat) / 3), 200, uint8_t(0xFF));
             return b;
         },
         true, ""},
        {"first_sample_unparsable", [&] {
             Bytes b = file;
             std::fill_n(b.begin() + std::ptrdiff_t(mdat + 4), 64, uint8_t(0xE0));  // an end element and zeros
             return b;
         },
         false, "the first sample of the AAC track does not parse"},
        {"sample_table_past_the_end", [&] {
             Bytes b = file;
             const size_t at = find_text(b, "stco");
             b[at + 12] = 0x7F;  // the first chunk far behind the end of the file
             return b;
         },
         false, "outside the file"},
        {"box_size_past_the_end", [&] {
             Bytes b = file;
             const size_t at = find_text(b, "trak");
             b[at - 4] = 0x7F;
             return b;
         },
         false, "runs past its parent"},
        {"a_million_tiny_boxes", [&] {
             Bytes tiny(8 * 1000000);
             for (size_t i = 0; i < tiny.size(); i += 8) {
                 tiny[i + 3] = 8;
                 std::copy_n("free", 4, tiny.begin() + std::ptrdiff_t(i) + 4);
             }
             return cat_bytes({file, tiny});
         },
         true, ""},
    };
    for (const LayoutCase& c : cases) {
        const Bytes input = c.make();
        const Outcome r = round_trip(input, c.name + ".m4a");
        EXPECT_EQ(r.status, 0) << c.name << r.log;
        EXPECT_TRUE(r.exact) << c.name << r.log;
        EXPECT_EQ(coded_mp4(r.container), c.coded) << c.name << r.log;
        EXPECT_EQ(stored(r.container), !c.coded) << c.name << r.log;
        EXPECT_NE(r.log.find(c.note), std::string::npos) << c.name << r.log;
    }
}

}  // namespace

namespace {

// A container made again from its header and a changed list of sections
// (each with a good checksum), as damage that checksums do not catch.
Bytes rebuilt_container(const ContainerHeader& h, const std::vector<std::pair<uint8_t, Bytes>>& sections) {
    Bytes out = serialize_header(h);
    for (const auto& [tag, payload] : sections) append_section(out, tag, payload.data(), payload.size());
    append_section(out, kSectionEnd, nullptr, 0);
    return out;
}

}  // namespace

// Sections of an MP4 container dropped, doubled or changed: decompression
// refuses the container (status 1, no output left), never crashes.
TEST(Mp4RoundTrip, DamagedSectionsAreRefused) {
    const std::string path = make_mp4_shape(mp4_shapes()[0], sweep(44100, 2));
    ASSERT_FALSE(path.empty());
    const Outcome good = round_trip(read_file(path), "damage_source.m4a");
    ASSERT_TRUE(good.exact && coded_mp4(good.container)) << good.log;
    ContainerHeader h;
    std::vector<SectionView> views;
    ASSERT_FALSE(parse_container(good.container.data(), good.container.size(), "good", h, views));
    std::vector<std::pair<uint8_t, Bytes>> sections;
    for (const SectionView& v : views) sections.push_back({v.tag, Bytes(v.payload, v.payload + v.size)});
    auto without = [&](uint8_t tag) {
        auto s = sections;
        s.erase(std::remove_if(s.begin(), s.end(), [tag](const auto& x) { return x.first == tag; }), s.end());
        return s;
    };
    auto doubled = [&](uint8_t tag) {
        auto s = sections;
        const auto it = std::find_if(s.begin(), s.end(), [tag](const auto& x) { return x.first == tag; });
        if (it != s.end()) s.insert(it, *it);
        return s;
    };
    ContainerHeader as_adts = h;
    as_adts.input_kind = InputKindCode::adts;
    ContainerHeader lossy = h;
    lossy.flags = kFlagLossy;
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"no_track_config", rebuilt_container(h, without(kSectionTrackConfig))},
        {"no_gaps", rebuilt_container(h, without(kSectionSampleGaps))},
        {"no_skeleton", rebuilt_container(h, without(kSectionSkeleton))},
        {"no_size_table", rebuilt_container(h, without(kSectionSizeTable))},
        {"gaps_twice", rebuilt_container(h, doubled(kSectionSampleGaps))},
        {"size_table_twice", rebuilt_container(h, doubled(kSectionSizeTable))},
        {"config_twice", rebuilt_container(h, doubled(kSectionTrackConfig))},
        {"taken_for_adts", rebuilt_container(as_adts, sections)},
        {"flagged_lossy", rebuilt_container(lossy, sections)},
    };
    for (const auto& [name, container] : cases) {
        const std::string swp = temp_path("damaged_" + name + ".swp");
        const std::string out = temp_path("damaged_" + name + ".m4a");
        write_file(swp, container);
        std::string log;
        EXPECT_EQ(run_guarded("-d -o" + quoted(out) + " " + quoted(swp), &log), 1) << name << log;
        EXPECT_FALSE(file_exists(out)) << name;
        std::remove(swp.c_str());
    }
}

// A gap of 5 MiB between two samples (more skeleton than one section holds):
// the segment closes in front of it, decompression streams it, and the file
// comes back byte for byte with the track coded.
TEST(Mp4RoundTrip, SkeletonLargerThanASectionBetweenSamples) {
    const std::string path = make_mp4_shape(mp4_shapes()[0], sweep(44100, 2));
    ASSERT_FALSE(path.empty());
    const Bytes real = read_file(path);
    mp4::Layout layout;
    ASSERT_TRUE(mp4::walk_mp4(real.data(), real.size(), layout)) << layout.problem;
    ASSERT_FALSE(layout.tracks.empty());
    const std::vector<mp4::Sample>& samples = layout.tracks[0].samples;
    ASSERT_GT(samples.size(), 10u);
    // The same samples in a hand-built file: ftyp, movie, then mdat with
    // noise after the first half of them.
    Bytes noise(5u << 20);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const size_t half = samples.size() / 2;
    const Bytes ftyp = mp4_box("ftyp", {'M', '4', 'A', ' ', 0, 0, 0, 0});
    std::vector<HandSample> table(samples.size());
    const size_t movie_size = hand_movie(table).size();
    Bytes data;
    uint32_t offset = uint32_t(ftyp.size() + movie_size + 8);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i == half) {
            data.insert(data.end(), noise.begin(), noise.end());
            offset += uint32_t(noise.size());
        }
        table[i] = {offset, samples[i].size};
        data.insert(data.end(), real.begin() + std::ptrdiff_t(samples[i].offset),
                    real.begin() + std::ptrdiff_t(samples[i].offset + samples[i].size));
        offset += samples[i].size;
    }
    const Bytes input = cat_bytes({ftyp, hand_movie(table), mp4_box("mdat", data)});
    const Outcome r = round_trip(input, "big_gap.m4a");
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.exact) << r.log;
    EXPECT_TRUE(coded_mp4(r.container)) << r.log;
    // Two segments: the second starts behind the noise.
    ContainerHeader h;
    std::vector<SectionView> sections;
    ASSERT_FALSE(parse_container(r.container.data(), r.container.size(), "big_gap", h, sections));
    EXPECT_EQ(std::count_if(sections.begin(), sections.end(),
                            [](const SectionView& v) { return v.tag == kSectionCodedStreams; }),
              2);
}
