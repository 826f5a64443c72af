// MPEG transport streams through the binary: what muxers write (ffmpeg's
// TS, HLS segments and M2TS, TS with video and two audio tracks,
// GStreamer's mpegtsmux with one and two audio streams) and damaged or cut
// streams come back byte for byte, every AAC PID's frames coded (not
// stored), those behind a damaged stretch too; a long one of one PID
// carries its skeleton with its segments (the reader holds a segment's
// share, not the whole).
#include <gtest/gtest.h>

#include <algorithm>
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

bool coded_ts(const Bytes& c) {
    return c.size() > 6 && !(c[5] & kFlagStored) && c[6] == uint8_t(InputKindCode::mpeg_ts);
}

// What a container's sections say of its coded frames: the tracks (0 in the
// form of one PID), how many of them have frames coded, and the frames.
struct CodedFrames {
    size_t tracks = 0;
    size_t tracks_with_frames = 0;
    uint64_t frames = 0;
};

CodedFrames coded_frames(const Bytes& c) {
    CodedFrames out;
    ContainerHeader h;
    std::vector<SectionView> sections;
    if (parse_container(c.data(), c.size(), "container", h, sections)) return out;
    for (const SectionView& s : sections) {
        if (s.tag == kSectionTrackConfig) ++out.tracks;
        if (s.tag != kSectionCodedStreams || s.size < 8) continue;
        out.frames += get_u64(s.payload);
        // (With tracks every track's share of a segment is a section.)
        if (h.flags & kFlagTracks) ++out.tracks_with_frames;
    }
    out.tracks_with_frames = std::min(out.tracks_with_frames, out.tracks);
    return out;
}

// A muxer's command: AAC stands for the ADTS fixture, OUT for the file it
// writes (DIR for a folder of its own, for HLS).
struct Muxed {
    std::string name;
    std::string command;
    std::string file;  // the file taken, relative to DIR ("" for OUT; "*.ts": every segment)
    size_t tracks;     // AAC PIDs coded as tracks (0: the form of one PID)
};

std::string replace_all(std::string s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

const char kFfmpeg[] = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

std::vector<Muxed> muxers() {
    const std::string ff = kFfmpeg;
    // A second audio stream beside the fixture: mono, or 5.1 from ffmpeg's encoder.
    const std::string mono = "-f lavfi -i sine=frequency=300:duration=3 ";
    const std::string surround =
        "-f lavfi -i 'aevalsrc=sin(300*t)|sin(400*t)|sin(500*t)|0.1*sin(60*t)|sin(700*t)|sin(800*t):c=5.1:d=3' ";
    // GStreamer's AAC of a test signal (its source's settings, its channels).
    const auto gst_aac = [](const std::string& source, int channels, int bitrate) {
        return "audiotestsrc " + source + " num-buffers=120 ! audio/x-raw,rate=44100,channels=" +
               std::to_string(channels) + " ! voaacenc bitrate=" + std::to_string(bitrate) + " ! aacparse";
    };
    return {
        {"ffmpeg_mpegts", ff + "-i AAC -c copy -f mpegts OUT", "", 0},
        {"ffmpeg_m2ts", ff + "-i AAC -c copy -f mpegts -mpegts_m2ts_mode 1 OUT", "", 0},
        {"hls_first_segment",
         ff + "-i AAC -c copy -f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename DIR/seg%d.ts DIR/list.m3u8",
         "seg0.ts", 0},
        {"hls_later_segment",
         ff + "-i AAC -c copy -f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename DIR/seg%d.ts DIR/list.m3u8",
         "seg1.ts", 0},
        {"video_and_two_audio_tracks",
         ff + "-f lavfi -i testsrc=size=96x64:rate=25:duration=2 -i AAC " + mono +
             "-map 0:v -map 1:a -map 2:a -c:v mpeg2video -q:v 10 -c:a:0 copy -c:a:1 aac -b:a:1 64k -f mpegts OUT",
         "", 2},
        {"video_stereo_and_5_1_m2ts",
         ff + "-f lavfi -i testsrc=size=96x64:rate=25:duration=2 -i AAC " + surround +
             "-map 0:v -map 1:a -map 2:a -c:v mpeg2video -q:v 10 -c:a:0 copy -c:a:1 aac -b:a:1 192k "
             "-f mpegts -mpegts_m2ts_mode 1 OUT",
         "", 2},
        {"hls_two_audio_tracks_every_segment",
         ff + "-i AAC " + mono +
             "-map 0:a -map 1:a -c:a:0 copy -c:a:1 aac -b:a:1 48k -t 2.9 -f hls -hls_time 1 -hls_list_size 0 "
             "-hls_segment_filename DIR/seg%d.ts DIR/list.m3u8",
         "*.ts", 2},
        {"gstreamer_mpegtsmux",
         "gst-launch-1.0 -q " + gst_aac("wave=saw", 2, 96000) + " ! mpegtsmux ! filesink location=OUT", "", 0},
        {"gstreamer_mpegtsmux_two_audio_streams",
         "gst-launch-1.0 -q mpegtsmux name=mux ! filesink location=OUT " + gst_aac("wave=saw", 2, 96000) + " ! mux. " +
             gst_aac("wave=sine freq=300", 1, 48000) + " ! mux.",
         "", 2},
    };
}

void PrintTo(const Muxed& m, std::ostream* os) { *os << m.name; }

class TsMuxers : public ::testing::TestWithParam<Muxed> {};

TEST_P(TsMuxers, ByteIdenticalWithTheAudioCoded) {
    ASSERT_TRUE(require_ffmpeg());
    if (GetParam().name.rfind("gstreamer", 0) == 0) {
        ASSERT_TRUE(require_voaacenc());
    }
    AacFixture f = aac_fixture("lc", 44100, 2, "mix");
    f.seconds = 3.0;
    const std::string aac = make_aac(f);
    ASSERT_FALSE(aac.empty());
    const std::string dir = temp_path("ts_" + GetParam().name);
    ASSERT_EQ(run_command("rm -rf " + quoted(dir) + " && mkdir -p " + quoted(dir)), 0);
    const std::string out = GetParam().file.empty() ? dir + "/out.ts" : dir + "/" + GetParam().file;
    std::string cmd = replace_all(GetParam().command, "AAC", quoted(aac));
    cmd = replace_all(replace_all(cmd, "OUT", quoted(out)), "DIR", dir);
    std::string log;
    ASSERT_EQ(run_command(cmd, &log), 0) << cmd << "\n" << log;
    std::vector<std::string> files = {out};
    if (GetParam().file == "*.ts") {
        files.clear();
        for (int i = 0;; ++i) {
            const std::string segment = dir + "/seg" + std::to_string(i) + ".ts";
            if (read_file(segment).empty()) break;
            files.push_back(segment);
        }
        ASSERT_GE(files.size(), 2u);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Bytes ts = read_file(file);
        ASSERT_GT(ts.size(), 188u * 10);
        const Outcome r = round_trip(ts, GetParam().name + ".ts");
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_TRUE(r.exact) << r.log;
        EXPECT_TRUE(coded_ts(r.container)) << r.log;
        // Every AAC PID coded: a track each, each with frames.
        const CodedFrames coded = coded_frames(r.container);
        EXPECT_EQ(coded.tracks, GetParam().tracks) << r.log;
        EXPECT_EQ(coded.tracks_with_frames, GetParam().tracks) << r.log;
    }
    run_command("rm -rf " + quoted(dir));
}

INSTANTIATE_TEST_SUITE_P(Muxers, TsMuxers, ::testing::ValuesIn(muxers()),
                         [](const ::testing::TestParamInfo<Muxed>& i) { return i.param.name; });

// ffmpeg's TS of the fixture, made once.
const Bytes& plain_ts() {
    static Bytes ts;
    if (!ts.empty()) return ts;
    AacFixture f = aac_fixture("lc", 48000, 2, "mix");
    f.seconds = 2.0;
    const std::string aac = make_aac(f);
    if (aac.empty()) return ts;
    const std::string out = temp_path("plain.ts");
    std::string log;
    if (run_command(std::string(kFfmpeg) + "-i " + quoted(aac) + " -c copy -f mpegts " + quoted(out), &log) != 0)
        ADD_FAILURE() << log;
    ts = read_file(out);
    std::remove(out.c_str());
    return ts;
}

// Where the n-th packet of the audio PID (256, ffmpeg's first) starts.
size_t audio_packet(const Bytes& ts, size_t n) {
    for (size_t at = 0; at + 188 <= ts.size(); at += 188)
        if (ts[at] == 0x47 && ((ts[at + 1] & 0x1F) << 8 | ts[at + 2]) == 256 && n-- == 0) return at;
    return ts.size();
}

struct Damage {
    std::string name;
    Bytes (*make)(const Bytes&);
    bool coded;    // the audio is still coded (else the file is stored whole)
    bool resumes;  // the frames behind the damage are coded too (all but a few)
};

std::vector<Damage> damages() {
    return {
        // Starts 37 packets in: mid-PES, mid-frame.
        {"starts_mid_stream", [](const Bytes& t) { return Bytes(t.begin() + 37 * 188, t.end()); }, true, false},
        // Ends inside a packet.
        {"cut_inside_a_packet", [](const Bytes& t) { return Bytes(t.begin(), t.end() - 100); }, true, false},
        // An audio packet's payload garbled: the frame that does not parse is
        // carried, the frames behind it coded.
        {"garbled_payload",
         [](const Bytes& t) {
             Bytes b = t;
             const size_t at = audio_packet(b, 40);
             for (size_t i = 20; i < 120; ++i) b[at + i] ^= 0x5A;
             return b;
         },
         true, true},
        // A lost sync byte and a packet with the error flag.
        {"bad_sync_and_error_flag",
         [](const Bytes& t) {
             Bytes b = t;
             b[audio_packet(b, 30)] = 0x46;
             b[audio_packet(b, 50) + 1] |= 0x80;
             return b;
         },
         true, true},
        // A packet missing from the middle.
        {"packet_dropped",
         [](const Bytes& t) {
             Bytes b = t;
             const size_t at = audio_packet(b, 25);
             b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 188));
             return b;
         },
         true, true},
        // Every PES header of the audio 3 bytes longer: no PES payload starts
        // on a frame (the PID is found by the frames further on).
        {"pes_not_on_frames",
         [](const Bytes& t) {
             Bytes b = t;
             for (size_t n = 0;; ++n) {
                 const size_t at = audio_packet(b, n);
                 if (at == b.size()) break;
                 if (!(b[at + 1] & 0x40)) continue;
                 const size_t pes = (b[at + 3] & 0x20) ? at + 5 + b[at + 4] : at + 4;
                 b[pes + 8] = uint8_t(b[pes + 8] + 3);
             }
             return b;
         },
         true, false},
        // An ID3v2 tag in front of the first packet, junk behind the last.
        {"tag_in_front_junk_behind",
         [](const Bytes& t) {
             Bytes b = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
             b.insert(b.end(), 20, 0);
             b.insert(b.end(), t.begin(), t.end());
             b.insert(b.end(), 77, 0xAB);
             return b;
         },
         true, false},
    };
}

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class TsDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(TsDamage, CarriedByteForByte) {
    ASSERT_TRUE(require_ffmpeg());
    const Bytes& ts = plain_ts();
    ASSERT_FALSE(ts.empty());
    const Outcome r = round_trip(GetParam().make(ts), GetParam().name + ".ts");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.exact) << r.log;
    EXPECT_EQ(coded_ts(r.container), GetParam().coded) << r.log;
    if (GetParam().resumes) {
        static const uint64_t undamaged = coded_frames(round_trip(ts, "plain.ts").container).frames;
        EXPECT_GE(coded_frames(r.container).frames + 3, undamaged) << r.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, TsDamage, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& i) { return i.param.name; });

// A transport stream without ADTS audio (MP2 audio) is stored whole, and one
// is refused where only ADTS would be taken (the headerless form).
TEST(TsInput, WithoutAacStoredWholeAndRefusedHeaderless) {
    ASSERT_TRUE(require_ffmpeg());
    const std::string out = temp_path("mp2.ts");
    std::string log;
    ASSERT_EQ(run_command(std::string(kFfmpeg) + "-f lavfi -i sine=duration=1 -c:a mp2 -f mpegts " + quoted(out), &log),
              0)
        << log;
    const Outcome r = round_trip(read_file(out), "mp2.ts");
    std::remove(out.c_str());
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.exact);
    EXPECT_NE(r.log.find("holds no ADTS audio"), std::string::npos) << r.log;
    const std::string in = temp_path("headerless.ts");
    write_file(in, plain_ts());
    EXPECT_NE(run_guarded("--headerless -o" + quoted(in + ".brv") + " " + quoted(in), &log), 0);
    EXPECT_NE(log.find(error_text(kErrTsInput)), std::string::npos) << log;
    std::remove(in.c_str());
    std::remove((in + ".brv").c_str());
}

// In memory through the library, in segments of 8 frames: coded one after
// another, and (with a byte behind, an odd size) side by side on two threads.
TEST(TsInput, SegmentsInTurnAndSideBySide) {
    ASSERT_TRUE(require_ffmpeg());
    Bytes b = plain_ts();
    ASSERT_FALSE(b.empty());
    for (int odd = 0; odd < 2; ++odd) {
        if (odd) b.push_back(0x2A);
        EXPECT_EQ(fuzz::round_trip_difference(b.data(), b.size()), "") << (odd ? "two threads" : "one thread");
        const fuzz::Compressed c = fuzz::compress_bytes(b.data(), b.size(), RunOptions{});
        EXPECT_TRUE(c.written && c.container.size() > 6 && !(c.container[5] & kFlagStored));
    }
}

// Minutes of one PID in 192-byte packets (a time code to carry on too),
// three segments of 4096 frames: the skeleton comes in pieces behind the
// stream it lies around (a segment's share in front of a later segment once that stream
// makes 4 MiB, the rest behind the frames), so the reader holds about
// that much stream and no skeleton; the counts carried as differences run
// on across the pieces.
TEST(TsInput, LongStreamWovenWithItsSegments) {
    ASSERT_TRUE(require_ffmpeg());
    AacFixture f = aac_fixture("lc", 48000, 2, "mix", "", 320);
    f.seconds = 180.0;  // 8438 frames: three segments, the first two over 4 MiB
    const std::string aac = make_aac(f);
    ASSERT_FALSE(aac.empty());
    {
        const std::string form = "-mpegts_m2ts_mode 1 ";
        const std::string out = temp_path("long.ts");
        std::string log;
        ASSERT_EQ(run_command(std::string(kFfmpeg) + "-i " + quoted(aac) + " -c copy -f mpegts " + form + quoted(out), &log),
                  0)
            << log;
        const Bytes ts = read_file(out);
        std::remove(out.c_str());
        const Outcome r = round_trip(ts, "long.ts");
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_TRUE(r.exact) << r.log;
        ASSERT_TRUE(coded_ts(r.container)) << r.log;
        EXPECT_TRUE(r.container[5] & kFlagWoven);
        EXPECT_FALSE(r.container[5] & kFlagTracks);
        ContainerHeader h;
        std::vector<SectionView> sections;
        ASSERT_FALSE(parse_container(r.container.data(), r.container.size(), "long", h, sections));
        // Skeleton in front of each segment, and behind the last one.
        std::vector<uint64_t> pieces(1, 0);
        for (const SectionView& s : sections) {
            if (s.tag == kSectionSkeleton) pieces.back() += s.size;
            if (s.tag == kSectionCodedStreams) pieces.push_back(0);
        }
        ASSERT_EQ(pieces.size(), 4u);
        EXPECT_GT(pieces[2], 0u) << "the first two segments' share, in front of the third";
        EXPECT_GT(pieces[3], 0u) << "the last segment's share, behind it";
    }
}

}  // namespace
