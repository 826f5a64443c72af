// LATM in LOAS frames through the binary: ffmpeg's mono, stereo and 5.1
// streams come back byte for byte with their payloads coded (not stored),
// and so do cut or damaged ones; a stream whose first mux config is of a
// form that is not carried is refused with a message that names it; a long
// one carries its skeleton with its segments (the reader holds a segment's
// share, not the whole).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/error.h"
#include "container/format.h"
#include "fuzz/fuzz_support.h"
#include "tests/binary_round_trip.h"
#include "tests/mp4_fixtures.h"

using namespace brevane;
using namespace brevane::test;

namespace {

bool coded_latm(const Bytes& c) {
    return c.size() > 6 && !(c[5] & kFlagStored) && c[6] == uint8_t(InputKindCode::latm);
}

// ffmpeg's LOAS of a fixture (extra: muxer options).
Bytes loas_of(const AacFixture& f, const std::string& extra = "") {
    const std::string aac = make_aac(f);
    if (aac.empty()) return {};
    const std::string out = temp_path(fixture_name(f) + ".loas");
    std::string log;
    if (run_command("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + quoted(aac) + " -c copy " + extra +
                        " -f latm " + quoted(out),
                    &log) != 0) {
        ADD_FAILURE() << log;
        return {};
    }
    Bytes b = read_file(out);
    std::remove(out.c_str());
    return b;
}

struct Stream {
    std::string name;
    int channels;
    std::string muxer_options;
};

void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

class LatmStreams : public ::testing::TestWithParam<Stream> {};

TEST_P(LatmStreams, ByteIdenticalWithThePayloadsCoded) {
    ASSERT_TRUE(require_ffmpeg());
    AacFixture f = aac_fixture("lc", 48000, GetParam().channels, "mix");
    f.seconds = 2.0;
    const Bytes loas = loas_of(f, GetParam().muxer_options);
    ASSERT_FALSE(loas.empty());
    const Outcome r = round_trip(loas, GetParam().name + ".loas");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.exact) << r.log;
    EXPECT_TRUE(coded_latm(r.container)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, LatmStreams,
                         ::testing::Values(Stream{"mono", 1, ""}, Stream{"stereo", 2, ""}, Stream{"surround_5_1", 6, ""},
                                           Stream{"config_in_every_frame", 2, "-smc-interval 1"}),
                         [](const ::testing::TestParamInfo<Stream>& i) { return i.param.name; });

// ffmpeg's stereo LOAS, made once, and where its frames start.
const Bytes& plain_loas() {
    static Bytes loas;
    if (loas.empty()) {
        AacFixture f = aac_fixture("lc", 44100, 2, "mix");
        f.seconds = 2.0;
        loas = loas_of(f);
    }
    return loas;
}

size_t frame_at(const Bytes& b, size_t n) {
    size_t at = 0;
    for (; n > 0 && at + 3 <= b.size(); --n) at += 3 + (size_t(b[at + 1] & 0x1F) << 8 | b[at + 2]);
    return at;
}

struct Damage {
    std::string name;
    Bytes (*make)(const Bytes&);
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

std::vector<Damage> damages() {
    return {
        // From inside frame 3: the frames before the next mux config are
        // carried as they are.
        {"starts_mid_stream",
         [](const Bytes& b) { return Bytes(b.begin() + std::ptrdiff_t(frame_at(b, 3) + 5), b.end()); }},
        {"cut_inside_a_frame", [](const Bytes& b) { return Bytes(b.begin(), b.end() - 50); }},
        // A payload garbled: the frames parse no further, the rest is carried.
        {"garbled_payload",
         [](const Bytes& b) {
             Bytes d = b;
             const size_t at = frame_at(d, 30);
             for (size_t i = 8; i < 60; ++i) d[at + i] ^= 0x3C;
             return d;
         }},
        // A frame's length one byte short: the coded frames end there.
        {"wrong_frame_length",
         [](const Bytes& b) {
             Bytes d = b;
             const size_t at = frame_at(d, 40);
             d[at + 2] = uint8_t(d[at + 2] - 1);
             return d;
         }},
        {"tag_in_front_junk_behind",
         [](const Bytes& b) {
             Bytes d = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
             d.insert(d.end(), 20, 0);
             d.insert(d.end(), b.begin(), b.end());
             d.insert(d.end(), 33, 0xAB);
             return d;
         }},
    };
}

class LatmDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(LatmDamage, CarriedByteForByte) {
    ASSERT_TRUE(require_ffmpeg());
    ASSERT_FALSE(plain_loas().empty());
    const Outcome r = round_trip(GetParam().make(plain_loas()), GetParam().name + ".loas");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.exact) << r.log;
    EXPECT_TRUE(coded_latm(r.container)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Damage, LatmDamage, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& i) { return i.param.name; });

// Two LOAS frames whose mux config starts with `head` (bits, left-aligned in
// the frame's 4 bytes).
Bytes two_frames(std::initializer_list<uint8_t> head) {
    Bytes frame = {0x56, 0xE0, 0x04};
    frame.insert(frame.end(), head);
    frame.resize(7, 0);
    Bytes b = frame;
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

TEST(LatmInput, ConfigOfAnotherFormRefusedNamingIt) {
    const struct {
        Bytes file;
        std::string named;
    } cases[] = {
        // useSameStreamMux 0, version 0, same framing, one subframe, numProgram 1.
        {two_frames({0x20, 0x08}), "2 programs"},
        // useSameStreamMux 0, version 1, audioMuxVersionA 1.
        {two_frames({0x60}), "audioMuxVersionA 1"},
        // ... one program, numLayer 2.
        {two_frames({0x20, 0x02}), "3 layers"},
    };
    for (const auto& c : cases) {
        const std::string in = temp_path("refused.loas");
        write_file(in, c.file);
        std::string log;
        EXPECT_EQ(run_guarded("-o" + quoted(in + ".brv") + " " + quoted(in), &log), 1) << log;
        EXPECT_NE(log.find(std::string(error_text(kErrLatmForm)) + " " + c.named), std::string::npos) << log;
        EXPECT_FALSE(file_exists(in + ".brv"));
        std::remove(in.c_str());
    }
}

// In memory through the library, in segments of 8 frames: coded one after
// another, and (with a byte behind, an odd size) side by side on two threads.
TEST(LatmInput, SegmentsInTurnAndSideBySide) {
    ASSERT_TRUE(require_ffmpeg());
    Bytes b = plain_loas();
    ASSERT_FALSE(b.empty());
    for (int odd = 0; odd < 2; ++odd) {
        if (odd) b.push_back(0x2A);
        EXPECT_EQ(fuzz::round_trip_difference(b.data(), b.size()), "") << (odd ? "two threads" : "one thread");
        const fuzz::Compressed c = fuzz::compress_bytes(b.data(), b.size(), RunOptions{});
        EXPECT_TRUE(c.written && c.container.size() > 6 && !(c.container[5] & kFlagStored));
    }
}

// Minutes of LOAS in several segments of 4096 frames: each segment's
// skeleton comes in front of it (so the reader places every frame as its
// segment is rebuilt), and behind the last one only the bytes behind the
// frames are left.
TEST(LatmInput, LongStreamWovenWithItsSegments) {
    ASSERT_TRUE(require_ffmpeg());
    AacFixture f = aac_fixture("lc", 48000, 1, "mix", "", 32);
    f.seconds = 200.0;  // 9375 frames: three segments
    const Bytes loas = loas_of(f, "-smc-interval 7");
    ASSERT_FALSE(loas.empty());
    const Outcome r = round_trip(loas, "long.loas");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.exact) << r.log;
    ASSERT_TRUE(coded_latm(r.container)) << r.log;
    EXPECT_TRUE(r.container[5] & kFlagWoven);
    ContainerHeader h;
    std::vector<SectionView> sections;
    ASSERT_FALSE(parse_container(r.container.data(), r.container.size(), "long", h, sections));
    size_t segments = 0, woven_segments = 0, skeleton_since = 0;
    for (const SectionView& s : sections) {
        if (s.tag == kSectionSkeleton) ++skeleton_since;
        if (s.tag == kSectionCodedStreams) {
            ++segments;
            woven_segments += skeleton_since > 0;
            skeleton_since = 0;
        }
    }
    EXPECT_EQ(segments, 3u);
    EXPECT_EQ(woven_segments, segments);
    EXPECT_EQ(skeleton_since, 0u);  // the file ends with its last frame
}

}  // namespace
