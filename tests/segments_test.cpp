// Independent segments and -T N on one file: short segments (a run option
// only tests set) cut ffmpeg files into many segments, which must code to
// the same container and rebuild the same file whatever the thread count,
// come back byte for byte, and fail cleanly where one is damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "container/container.h"
#include "container/format.h"
#include "brevane/brevane.hpp"
#include "stage/model_priors.h"
#include "stage/run_context.h"
#include "mp4/track_walker.h"
#include "tests/mp4_fixtures.h"
#include "tests/parse_walk.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kFrames = 64;  // frames of a segment in these tests

// Compresses the file in to the file out through the library, in memory:
// 0 done, 2 a lossy container, 1 an error (nothing written).
int compress_with(const std::string& in, const std::string& out, int threads, RunOptions o) {
    const Bytes input = read_file(in);
    CompressOptions options;
    options.threads = threads;
    options.segment_frames = kFrames;
    options.form.generation = o.generation;
    options.form.hi_cutoff = o.hi_cutoff;
    options.name = in;
    Bytes container;
    CompressReport report;
    if (compress(Source::memory(input.data(), input.size()), Sink::memory(container), options, &report)) return 1;
    write_file(out, container);
    return report.lossy ? 2 : 0;
}

// Rebuilds the container in to out: 0 done, 1 damage (out written only
// with salvage, holding what came before it).
int decompress_with(const std::string& in, const std::string& out, int threads, bool salvage = false) {
    std::remove(out.c_str());
    const Bytes container = read_file(in);
    DecompressOptions options;
    options.threads = threads;
    options.name = in;
    Bytes rebuilt;
    DecompressReport report;
    const Error e = decompress(Source::memory(container.data(), container.size()), Sink::memory(rebuilt), options,
                              &report);
    EXPECT_EQ(report.bytes_out, rebuilt.size());
    if (!e || (salvage && report.frames > 0)) write_file(out, rebuilt);
    return e ? 1 : 0;
}

// The sections of a container with this tag, in order.
std::vector<SectionView> sections_of(const Bytes& container, uint8_t tag) {
    ContainerHeader h;
    std::vector<SectionView> sections, found;
    if (parse_container(container.data(), container.size(), "container", h, sections)) return {};
    for (const SectionView& s : sections)
        if (s.tag == tag) found.push_back(s);
    return found;
}

std::vector<SectionView> coded_segments(const Bytes& container) { return sections_of(container, kSectionCodedStreams); }

// The place of a section in its container (1 for the first).
uint64_t place_of(const Bytes& container, const SectionView& section) {
    ContainerHeader h;
    std::vector<SectionView> sections;
    if (parse_container(container.data(), container.size(), "container", h, sections)) return 0;
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].payload == section.payload) return i + 1;
    return 0;
}

// The container with a coded segment that claims one frame more than its
// streams hold, its section's checksum made right so that a rebuild meets it.
Bytes one_frame_more(const Bytes& container, const SectionView& segment) {
    Bytes bad = container;
    const size_t at = size_t(segment.payload - container.data());
    bad[at] = uint8_t(bad[at] + 1);
    const uint64_t sum = section_checksum(kSectionCodedStreams, segment.size, bad.data() + at, segment.size,
                                          section_place(container[5], place_of(container, segment)));
    for (int i = 0; i < 8; ++i) bad[at + segment.size + size_t(i)] = uint8_t(sum >> (8 * i));
    return bad;
}

// An ID3v2.3 tag of a few bytes.
Bytes id3v2_tag() {
    const uint8_t head[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    Bytes t(30, 0);
    std::copy(head, head + 10, t.begin());
    return t;
}

// The input with extra bytes before frame `frame`.
Bytes insert_before(const Bytes& input, size_t frame, const Bytes& extra) {
    const size_t at = split_adts_frames(input)[frame].offset;
    Bytes out(input.begin(), input.begin() + std::ptrdiff_t(at));
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), input.begin() + std::ptrdiff_t(at), input.end());
    return out;
}

}  // namespace

TEST(Segments, SameContainerAndRebuildWhateverTheThreadCount) {
    enum class Shape {
        plain,
        // An ID3v2 tag in front and an ID3v1 tag behind (where the pre-scan
        // of the frame headers ends, as the audio does).
        tags,
        // Junk between two frames of the fourth segment (where the pre-scan
        // stops, and the frame loop steps over it) and an ID3v1 tag behind.
        junk,
        // A frame that fails to parse in the second segment (the pre-scan
        // walks over it, the parse does not).
        failing_frame,
        // The same audio in an MP4 file (its segments coded in turn).
        mp4,
    };
    struct Case {
        const char* name;
        AacFixture fixture;
        Shape shape;
        int generation;    // 0: the default
        double hi_cutoff;  // lossy when set
    };
    // 8 seconds: ffmpeg repeats its identification element at frame 256,
    // in a segment of its own.
    AacFixture stereo = aac_fixture("lc", 44100, 2, "mix");
    stereo.seconds = 8.0;
    AacFixture mono = aac_fixture("lc", 48000, 1, "mix");
    mono.seconds = 6.0;
    AacFixture surround = aac_fixture("lc", 44100, 6, "mix");
    surround.seconds = 6.5;
    const Case cases[] = {
        {"stereo", stereo, Shape::plain, 0, 0.0},
        {"stereo with tags", stereo, Shape::tags, 0, 0.0},
        {"mono with junk", mono, Shape::junk, 0, 0.0},
        {"stereo with a frame that fails", stereo, Shape::failing_frame, 0, 0.0},
        {"5.1 (layout form, LFE model)", surround, Shape::plain, 0, 0.0},
        {"stereo, cut-off band (lossy)", stereo, Shape::plain, 0, 8000.0},
        {"stereo, first generation", stereo, Shape::plain, 1, 0.0},
        {"stereo in MP4", stereo, Shape::mp4, 0, 0.0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool mp4 = c.shape == Shape::mp4;
        const std::string made = mp4 ? make_mp4(c.fixture) : make_aac(c.fixture);
        ASSERT_FALSE(made.empty());
        Bytes input = read_file(made);
        if (!mp4) {
            ASSERT_GT(split_adts_frames(input).size(), size_t(4 * kFrames));
        }
        if (c.shape == Shape::tags || c.shape == Shape::junk) {
            if (c.shape == Shape::junk) input = insert_before(input, 3 * kFrames + 10, Bytes(37, 0x5A));
            if (c.shape == Shape::tags) input = insert_before(input, 0, id3v2_tag());
            Bytes id3v1(128, 0);
            id3v1[0] = 'T';
            id3v1[1] = 'A';
            id3v1[2] = 'G';
            input.insert(input.end(), id3v1.begin(), id3v1.end());
        } else if (c.shape == Shape::failing_frame) {
            // The first frame's header with a length of 9 bytes, then an
            // empty block (the end element at once): no channel, the parse
            // fails there.
            Bytes fake(input.begin(), input.begin() + 7);
            fake[1] |= 1;  // protection_absent
            fake[3] &= 0xFC;
            fake[4] = uint8_t(9 >> 3);
            fake[5] = uint8_t((9 & 7) << 5 | (fake[5] & 0x1F));
            fake.push_back(0xFF);
            fake.push_back(0xFF);
            input = insert_before(input, kFrames + 10, fake);
        }
        const std::string in = temp_path("seg_in_" + std::to_string(index) + (mp4 ? ".m4a" : ".aac"));
        write_file(in, input);
        const bool lossy = c.hi_cutoff > 0.0;
        RunOptions o;
        o.generation = c.generation;
        o.hi_cutoff = c.hi_cutoff;

        Bytes first_container, first_rebuild;
        for (const int threads : {1, 2, 4}) {
            SCOPED_TRACE("-T " + std::to_string(threads));
            const std::string swp = temp_path("seg_" + std::to_string(index) + "_" + std::to_string(threads) + ".swp");
            ASSERT_EQ(compress_with(in, swp, threads, o), lossy ? 2 : 0);
            const Bytes container = read_file(swp);
            ASSERT_GT(container.size(), 5u);
            if (threads == 1) {
                first_container = container;
                EXPECT_EQ(container[4], c.generation == 0 ? 3 : c.generation);
                EXPECT_EQ((container[5] & kFlagStored), 0) << "coded by the models";
                EXPECT_EQ((container[5] & kFlagIndependent) != 0, c.generation != 1);
                // (The frame that fails ends the coded frames in the second
                // segment: the rest travels as it is.)
                EXPECT_GE(coded_segments(container).size(), c.shape == Shape::failing_frame ? 2u : 4u);
                // ffmpeg's identification element again, in a later segment
                // (the layout form carries it whole, lossy runs drop it).
                const bool plain = c.shape == Shape::plain || c.shape == Shape::tags || mp4;
                if (plain && c.fixture.channels <= 2 && !lossy) {
                    EXPECT_FALSE(sections_of(container, kSectionIdRepeats).empty());
                }
            } else {
                EXPECT_TRUE(container == first_container) << "the container depends on the thread count";
            }
            for (const int rebuild_threads : {1, 4}) {
                const std::string rec = swp + "_" + std::to_string(rebuild_threads) + ".aac";
                ASSERT_EQ(decompress_with(swp, rec, rebuild_threads), 0);
                const Bytes rebuilt = read_file(rec);
                if (!lossy) {
                    EXPECT_TRUE(rebuilt == input) << "not rebuilt byte for byte, -T " << rebuild_threads;
                } else if (first_rebuild.empty()) {
                    first_rebuild = rebuilt;
                    EXPECT_FALSE(rebuilt == input);
                } else {
                    EXPECT_TRUE(rebuilt == first_rebuild) << "a lossy rebuild that depends on the thread count";
                }
                std::remove(rec.c_str());
            }
        }
        ++index;
    }
}

// A damaged segment in the middle, met by a rebuild on four threads while
// the segments behind it are in flight: the run fails with nothing left,
// --salvage keeps exactly the frames before the damage, --test says so.
TEST(Segments, DamagedMiddleSegmentFailsCleanlyOnFourThreads) {
    AacFixture f = aac_fixture("lc", 44100, 2, "mix");
    f.seconds = 8.0;
    const std::string in = make_aac(f);
    ASSERT_FALSE(in.empty());
    const Bytes input = read_file(in);
    const auto frames = split_adts_frames(input);
    const std::string swp = temp_path("seg_damaged_good.swp");
    ASSERT_EQ(compress_with(in, swp, 1, RunOptions{}), 0);
    const Bytes good = read_file(swp);
    const std::vector<SectionView> coded = coded_segments(good);
    ASSERT_GE(coded.size(), 5u);

    // The third segment claims one frame more than its streams hold; its
    // section's checksum is made right so that the rebuild meets it.
    Bytes bad = one_frame_more(good, coded[2]);
    // And the same damage without a new checksum: the section is refused.
    Bytes unsealed = good;
    const size_t at = size_t(coded[2].payload - good.data());
    unsealed[at] = uint8_t(unsealed[at] + 1);

    for (const auto& [what, bytes, damage_frames] :
         {std::tuple{"frame count", &bad, int64_t(3 * kFrames)}, std::tuple{"checksum", &unsealed, int64_t(2 * kFrames)}}) {
        SCOPED_TRACE(what);
        const std::string damaged = temp_path("seg_damaged.swp");
        write_file(damaged, *bytes);
        const std::string rec = temp_path("seg_damaged_rec.aac");
        std::remove(rec.c_str());
        EXPECT_EQ(decompress_with(damaged, rec, 4), 1);
        EXPECT_FALSE(file_exists(rec)) << "a damaged rebuild left its output";

        // Salvage: the frames of the segments before the damage (and, for
        // a wrong count, of the damaged one), a prefix of the input; the
        // same on one thread.
        EXPECT_EQ(decompress_with(damaged, rec, 4, true), 1);
        const Bytes salvaged = read_file(rec);
        const size_t expected = size_t(frames[size_t(damage_frames)].offset);
        EXPECT_EQ(salvaged.size(), expected);
        EXPECT_TRUE(std::equal(salvaged.begin(), salvaged.end(), input.begin())) << "salvaged bytes that are not the input's";
        const std::string rec1 = temp_path("seg_damaged_rec1.aac");
        EXPECT_EQ(decompress_with(damaged, rec1, 1, true), 1);
        EXPECT_TRUE(read_file(rec1) == salvaged);
        std::remove(rec.c_str());
        std::remove(rec1.c_str());

        std::string out;
        EXPECT_EQ(run_brevane("-T 4 --test '" + damaged + "'", &out), 1) << out;
    }
}

// MP4 with video between the audio samples, rebuilt on four threads: the
// gaps and skeleton read while segments are in flight wait for the samples
// in front of them. A damaged middle segment fails the run with nothing
// left, and --salvage keeps the same prefix of the file as on one thread.
TEST(Segments, Mp4SideDataWaitsForTheSamplesInFront) {
    AacFixture f = aac_fixture("lc", 44100, 2, "mix");
    f.seconds = 8.0;
    const std::string audio = make_aac(f);
    ASSERT_FALSE(audio.empty());
    const std::string in = temp_path("seg_video.mp4");
    ASSERT_EQ(run_command("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10:d=8 -i '" + audio +
                          "' -map 0:v -map 1:a -c:v mpeg4 -c:a copy -f mp4 '" + in + "'"),
              0);
    const Bytes input = read_file(in);
    const std::string swp = temp_path("seg_video.swp");
    ASSERT_EQ(compress_with(in, swp, 1, RunOptions{}), 0);
    const Bytes good = read_file(swp);
    const std::vector<SectionView> coded = coded_segments(good);
    ASSERT_GE(coded.size(), 5u);
    ASSERT_GE(sections_of(good, kSectionSkeleton).size(), coded.size()) << "no skeleton between the segments";
    for (const int threads : {1, 4}) {
        const std::string rec = temp_path("seg_video_rec.mp4");
        ASSERT_EQ(decompress_with(swp, rec, threads), 0);
        EXPECT_TRUE(read_file(rec) == input) << "-T " << threads;
    }

    // The third segment claims one frame more than its streams hold.
    const Bytes bad = one_frame_more(good, coded[2]);
    const std::string damaged = temp_path("seg_video_damaged.swp");
    write_file(damaged, bad);
    const std::string rec = temp_path("seg_video_damaged.mp4");
    std::remove(rec.c_str());
    EXPECT_EQ(decompress_with(damaged, rec, 4), 1);
    EXPECT_FALSE(file_exists(rec)) << "a damaged rebuild left its output";
    Bytes salvaged[2];
    for (const int threads : {1, 4}) {
        EXPECT_EQ(decompress_with(damaged, rec, threads, true), 1);
        salvaged[threads == 4] = read_file(rec);
    }
    EXPECT_TRUE(salvaged[0] == salvaged[1]) << "salvage depends on the thread count " << salvaged[0].size() << " " << salvaged[1].size() << " of " << input.size();
    EXPECT_GT(salvaged[0].size(), input.size() / 4);
    EXPECT_LT(salvaged[0].size(), input.size());
    EXPECT_TRUE(std::equal(salvaged[0].begin(), salvaged[0].end(), input.begin())) << "salvaged bytes that are not the file's";
}

// An MP4 sample that does not parse in the second segment: with threads the
// first segment is coded side by side, the sample loop takes over at the
// second one's start and ends the coded samples at the bad one; the
// container is the one a single thread writes, and rebuilds the file.
TEST(Segments, Mp4SampleThatFailsHandsOverToTheSampleLoop) {
    AacFixture f = aac_fixture("lc", 44100, 2, "mix");
    f.seconds = 5.0;
    const std::string made = make_mp4(f);
    ASSERT_FALSE(made.empty());
    const Bytes real = read_file(made);
    mp4::Layout layout;
    ASSERT_TRUE(mp4::walk_mp4(real.data(), real.size(), layout)) << layout.problem;
    const mp4::SampleList& samples = layout.tracks[0].samples;
    constexpr size_t kBad = kFrames + 36;
    ASSERT_GT(samples.size(), kBad + 10);
    const Bytes ftyp = mp4_box("ftyp", {'M', '4', 'A', ' ', 0, 0, 0, 0});
    std::vector<HandSample> table(samples.size());
    uint32_t offset = uint32_t(ftyp.size() + hand_movie(table).size() + 8);
    Bytes data;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The bad sample is an end element at once: no channel.
        const Bytes sample = i == kBad ? Bytes{0xFF, 0xFF}
                                       : Bytes(real.begin() + std::ptrdiff_t(samples[i].offset),
                                               real.begin() + std::ptrdiff_t(samples[i].offset + samples[i].size));
        table[i] = {offset, uint32_t(sample.size())};
        data.insert(data.end(), sample.begin(), sample.end());
        offset += uint32_t(sample.size());
    }
    const Bytes input = cat_bytes({ftyp, hand_movie(table), mp4_box("mdat", data)});
    const std::string in = temp_path("seg_bad_sample.m4a");
    write_file(in, input);
    Bytes containers[2];
    for (const int threads : {1, 4}) {
        const std::string swp = temp_path("seg_bad_sample.swp");
        ASSERT_EQ(compress_with(in, swp, threads, RunOptions{}), 0);
        containers[threads == 4] = read_file(swp);
        const std::string rec = temp_path("seg_bad_sample_rec.m4a");
        ASSERT_EQ(decompress_with(swp, rec, threads), 0);
        EXPECT_TRUE(read_file(rec) == input) << "-T " << threads;
    }
    EXPECT_TRUE(containers[0] == containers[1]) << "the container depends on the thread count";
    EXPECT_EQ(coded_segments(containers[0]).size(), 2u);
}

// restart_models puts back everything the coding of the streams depends on:
// a file's frames coded after another file's and a restart come out as the
// very bytes a new run context gives them (and differ without the restart).
// The layout form brings in the LFE channels' spectral model.
TEST(Segments, RestartedModelsCodeAsFreshOnes) {
    AacFixture surround = aac_fixture("lc", 44100, 6, "mix");
    const std::string surround_file = make_aac(surround);
    ASSERT_FALSE(surround_file.empty());
    struct Case {
        std::string file, before;
        bool layout;
    };
    const Case cases[] = {
        {data_file("sample.aac"), data_file("main_pred.aac"), false},
        {surround_file, surround_file, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = read_file(c.file), before = read_file(c.before);
        // Codes every frame of `bytes` with ctx (its coders started here).
        const auto code = [&](RunContext& ctx, const Bytes& bytes) {
            for (auto& st : ctx.streams) init_encoder(st.coder);
            ctx.flags.fill_captured = c.layout;
            ctx.flags.fill_flushed = false;
            auto state = open_decoder(ctx, bytes);
            EXPECT_TRUE(state);
            if (!state) return Bytes{};
            const WalkResult walk = walk_adts(ctx, *state, bytes);
            EXPECT_EQ(walk.error, kErrNone);
            finish_coded_streams(ctx);
            Bytes out;
            append_coded_streams(ctx, out);
            return out;
        };
        const auto context = [&] {
            auto ctx = make_parse_context();
            ctx->options.generation = 2;
            ctx->options.layout = c.layout;
            start_models(*ctx);  // as a run starts: from the priors
            return ctx;
        };
        auto fresh = context(), restarted = context(), going_on = context();
        const Bytes expected = code(*fresh, file);
        code(*restarted, before);
        restart_models(*restarted);
        EXPECT_TRUE(code(*restarted, file) == expected) << "a model, history or counter outlives restart_models";
        code(*going_on, before);
        EXPECT_FALSE(code(*going_on, file) == expected) << "the models learn nothing from the file before";
    }
}
