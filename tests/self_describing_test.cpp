// The self-describing container through the binary: the check changes no
// byte, tiny inputs are stored, lossy options travel in the header, and a
// container of an unknown version or with unknown flags is refused; a sink
// that cannot seek gets the container through the caller's scratch stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "container/checksum.h"
#include "container/format.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

std::string q(const std::string& s) { return "'" + s + "'"; }

// The header's checksum made right again after a field was changed on
// purpose, so that the field itself is what a reader sees.
void reseal_header(std::vector<uint8_t>& c) {
    const size_t end = header_size(c.data()) - 8;
    const uint64_t sum = checksum64(c.data(), end);
    for (int i = 0; i < 8; ++i) c[end + size_t(i)] = uint8_t(sum >> (8 * i));
}

}  // namespace

TEST(SelfDescribing, CheckChangesNoByteAndTinyInputsAreStored) {
    const std::vector<uint8_t> audio = read_file(data_file("sample.aac"));
    const std::string in = temp_path("sd_in.aac");
    write_file(in, audio);
    const std::string a = temp_path("sd_a.swp"), b = temp_path("sd_b.swp");
    std::string out;
    ASSERT_EQ(run_brevane(q("-o" + a) + " " + q(in), &out), 0) << out;
    ASSERT_EQ(run_brevane("--no-verify " + q("-o" + b) + " " + q(in), &out), 0) << out;
    EXPECT_EQ(read_file(a), read_file(b));
    EXPECT_EQ(read_file(a)[5] & kFlagStored, 0);

    // Two frames: zstd beats the models, the input is stored whole, and the
    // container costs little more than its header over the input.
    const auto frames = split_adts_frames(audio);
    const std::vector<uint8_t> tiny(audio.begin(), audio.begin() + std::ptrdiff_t(frames[2].offset));
    write_file(in, tiny);
    ASSERT_EQ(run_brevane(q("-o" + a) + " " + q(in), &out), 0) << out;
    const std::vector<uint8_t> stored = read_file(a);
    EXPECT_EQ(stored[5] & kFlagStored, kFlagStored);
    EXPECT_LE(stored.size(), tiny.size() + header_size(stored.data()) + 2 * kSectionOverhead + 16);
    const std::string rebuilt = temp_path("sd_tiny_rec.aac");
    ASSERT_EQ(run_brevane("-d " + q("-o" + rebuilt) + " " + q(a), &out), 0) << out;
    EXPECT_EQ(read_file(rebuilt), tiny);
}

TEST(SelfDescribing, LossyOptionsTravelInTheHeader) {
    const std::string in = temp_path("sd_lossy.aac");
    write_file(in, read_file(data_file("sample.aac")));
    const std::string described = temp_path("sd_lossy.swp"), headerless = temp_path("sd_lossy_h.swp");
    const std::string from_described = temp_path("sd_lossy_d.aac"), from_headerless = temp_path("sd_lossy_h.aac");
    std::string out;
    // A lossy option ends the run with the warning status.
    ASSERT_EQ(run_brevane("-l2000 -h11000 " + q("-o" + described) + " " + q(in), &out), 2) << out;
    EXPECT_EQ(read_file(described)[5] & kFlagLossy, kFlagLossy);
    ASSERT_EQ(run_brevane("-d " + q("-o" + from_described) + " " + q(described), &out), 0) << out;
    ASSERT_EQ(run_brevane("--headerless -l2000 -h11000 " + q("-o" + headerless) + " " + q(in), &out), 2) << out;
    ASSERT_EQ(run_brevane("-d -l2000 " + q("-o" + from_headerless) + " " + q(headerless), &out), 0) << out;
    EXPECT_EQ(read_file(from_described), read_file(from_headerless));
    EXPECT_NE(read_file(from_described), read_file(in));
}

TEST(SelfDescribing, UnknownVersionsAndFlagsAreRefused) {
    const std::string in = temp_path("sd_refuse.aac");
    write_file(in, read_file(data_file("sample.aac")));
    const std::string swp = temp_path("sd_refuse.swp");
    std::string out;
    ASSERT_EQ(run_brevane(q("-o" + swp) + " " + q(in), &out), 0) << out;
    const std::vector<uint8_t> good = read_file(swp);
    const struct {
        const char* what;
        size_t at;
        uint8_t value;
        bool reseal;
        const char* message;
    } cases[] = {
        {"version 6", 4, 6, false, "Unsupported container version (written by a newer Brevane)"},
        {"version 255", 4, 255, false, "Unsupported container version (written by a newer Brevane)"},
        {"unknown flag", 5, 0x40, true, "Unknown flags or options in container"},
        // Version 1 models run on across segments: independent segments
        // (the flag a version 2 container carries) are not of that version.
        {"independent segments in version 1", 4, 1, true, "Unknown flags or options in container"},
        // A woven skeleton (sealed, independent segments) is only LOAS input's.
        {"woven skeleton of ADTS input", 5, kFlagSealed | kFlagWoven | kFlagIndependent, true,
         "Unknown flags or options in container"},
        {"unknown option", 7, 0x04, true, "Unknown flags or options in container"},
        {"unknown input kind", 6, 9, true, "Unknown flags or options in container"},
        {"flag without a new checksum", 5, 0x40, false, "Damaged container (checksum mismatch)"},
    };
    const std::string damaged = temp_path("sd_refused.swp");
    const std::string rebuilt = temp_path("sd_refused_rec.aac");
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[c.at] = c.value;
        if (c.reseal) reseal_header(bytes);
        write_file(damaged, bytes);
        std::remove(rebuilt.c_str());
        EXPECT_EQ(run_brevane("-d " + q("-o" + rebuilt) + " " + q(damaged), &out), 1) << c.what << "\n" << out;
        EXPECT_NE(out.find("brevane: " + damaged + ": " + c.message), std::string::npos) << c.what << "\n" << out;
        EXPECT_FALSE(file_exists(rebuilt)) << c.what;
    }
}

// A woven skeleton is that of LOAS input or of a transport stream of one
// PID: a transport stream's container of several tracks (flag 16) with
// it is refused, whichever of the two flags came first.
TEST(SelfDescribing, WovenTransportStreamsAreOfOnePid) {
    const std::string golden = std::string(BREVANE_SOURCE_DIR) + "/tests/golden/";
    const std::string damaged = temp_path("sd_woven.brv"), rebuilt = temp_path("sd_woven.ts");
    for (const char* file : {"v2-sealed-tstracks/two_audio.ts.brv", "v2-sealed-tswoven/audio.ts.brv"}) {
        std::vector<uint8_t> bytes = read_file(golden + file);
        ASSERT_GT(bytes.size(), 6u) << file;
        bytes[5] = uint8_t(bytes[5] | kFlagWoven | kFlagTracks);
        reseal_header(bytes);
        write_file(damaged, bytes);
        std::remove(rebuilt.c_str());
        std::string out;
        EXPECT_EQ(run_brevane("-d " + q("-o" + rebuilt) + " " + q(damaged), &out), 1) << file << "\n" << out;
        EXPECT_NE(out.find("brevane: " + damaged + ": Unknown flags or options in container"), std::string::npos)
            << file << "\n" << out;
        EXPECT_FALSE(file_exists(rebuilt)) << file;
    }
    std::remove(damaged.c_str());
}

// A sink that cannot seek gets the container made in the caller's scratch
// stream and copied once whole (memory stays bounded), the same bytes as
// gathered in memory, whether coded, stored whole or MP4; a refused input
// leaves the sink untouched.
TEST(SelfDescribing, AnUnseekableSinkGetsTheContainerThroughTheScratch) {
    AacFixture longer{};
    longer.seconds = 3;
    longer.signal = "tone";
    const std::vector<uint8_t> sample = read_file(data_file("sample.aac"));
    const std::vector<uint8_t> tiny(sample.begin(), sample.begin() + std::ptrdiff_t(split_adts_frames(sample)[2].offset));
    const std::string mp4 = make_mp4(longer);
    ASSERT_FALSE(mp4.empty());
    const struct {
        const char* what;
        std::vector<uint8_t> input;
        bool stored;
        bool refused;
    } cases[] = {
        {"ADTS, coded", sample, false, false},
        {"ADTS, stored whole", tiny, true, false},
        {"MP4, coded", read_file(mp4), false, false},
        {"nothing to code", std::vector<uint8_t>(3000, 0x55), false, true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> gathered, piped;
        const Error in_memory = compress(Source::memory(c.input.data(), c.input.size()), Sink::memory(gathered), {});
        std::FILE* scratch = std::tmpfile();
        ASSERT_NE(scratch, nullptr);
        CompressOptions options;
        options.scratch = scratch;
        CompressReport report;
        const Error through = compress(Source::memory(c.input.data(), c.input.size()),
                                       Sink::callbacks([&piped](const void* p, size_t n) {
                                           piped.insert(piped.end(), static_cast<const uint8_t*>(p),
                                                        static_cast<const uint8_t*>(p) + n);
                                           return true;
                                       }),
                                       options, &report);
        std::fseek(scratch, 0, SEEK_END);
        const long scratch_bytes = std::ftell(scratch);
        std::fclose(scratch);
        EXPECT_EQ(bool(through), c.refused) << c.what;
        EXPECT_EQ(bool(in_memory), c.refused) << c.what;
        if (c.refused) {
            EXPECT_TRUE(piped.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(piped, gathered) << c.what;
        EXPECT_EQ(uint64_t(scratch_bytes), piped.size()) << c.what;
        EXPECT_EQ(report.bytes_out, piped.size()) << c.what;
        EXPECT_EQ(report.stored, c.stored) << c.what;
    }
}
