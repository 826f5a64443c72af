// Pins the coded form: the committed AAC files in tests/data are compressed
// (to the container and, with -m, to the ten stream files) and rebuilt, and
// each output is compared with a stored 64-bit FNV-1a checksum. Any change to
// the parsers, models or coders that alters a single coded bit shows up here.
// The inputs are committed files, never made at test time: another ffmpeg
// version could encode them differently.
#include <gtest/gtest.h>

#include "container/format.h"

#include <cstdio>
#include <string>
#include <vector>

#include "stage/element_stream.h"
#include "container/stream_files.h"
#include "tests/parse_walk.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

struct PinnedCase {
    const char* file;     // in tests/data
    const char* options;  // compression options besides -o
    uint64_t container;   // checksum of the .swp container
    uint64_t streams;     // checksum of the ten -m stream files, in stream order
    uint64_t rebuilt;     // checksum of the rebuilt AAC file
    uint64_t described;   // checksum of the self-describing container
};

// The coded self-describing containers are sealed (header flag 128); the
// unsealed ones they replace are kept, decoded, as golden files.
// The two mono containers of the self-describing form are the same: the
// input is stored whole in both, since the general-purpose compressor makes
// it smaller than the models do.
// sample.aac: LC stereo 44.1 kHz; mono_lc_48k.aac: LC mono 48 kHz 64 kbit/s
// (also in static mode); main_pred.aac: Main profile with prediction;
// short_ms_is.aac: LC stereo with clicks (short windows), M/S, intensity
// stereo and noise substitution.
const PinnedCase kPinned[] = {
    {"sample.aac", "", 0xf03f22c6123bcbdaull, 0xfb10f589049363b6ull, 0x80d2f4898ecc98d1ull, 0x44a964a9d27d6286ull},
    {"mono_lc_48k.aac", "", 0xf1d039953a8d8e8bull, 0xd8b05f8f39c33d7bull, 0x298fb331f789417dull, 0x0ecc8db1ddd1c2c5ull},
    {"mono_lc_48k.aac", "-s", 0x25630b63d51220fdull, 0xecd14c7cbfa8d931ull, 0xcc079a98de9a909cull, 0x0ecc8db1ddd1c2c5ull},
    {"main_pred.aac", "", 0xfc5059142db79e5full, 0x87ccd9ccc484a197ull, 0x343b48fae87e83baull, 0x8d95844b566ee656ull},
    {"short_ms_is.aac", "", 0x8427f3e1ea6239f7ull, 0xa4aca5f0c2bcef07ull, 0x41251daafcd66f12ull, 0x2e6514063a9153f6ull},
};

std::string hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%016llxull", static_cast<unsigned long long>(v));
    return s;
}

}  // namespace

TEST(CodedForm, ContainersStreamFilesAndRebuiltFilesMatchTheirChecksums) {
    int index = 0;
    for (const PinnedCase& c : kPinned) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        const std::string source = data_file(c.file);
        const std::string stem = temp_path("pinned_" + std::to_string(index++));
        const std::string opts = std::string(c.options) + " ";

        // A lossy option ends the run with the warning status.
        const int compressed = std::string(c.options).find_first_of("slh") != std::string::npos ? 2 : 0;
        ASSERT_EQ(run_brevane(opts + "--headerless '-o" + stem + ".swp' '" + source + "'"), compressed);
        const uint64_t container = fnv1a(read_file(stem + ".swp"));
        ASSERT_EQ(run_brevane(opts + "-d '-o" + stem + "_rec.aac' '" + stem + ".swp'"), 0);
        const uint64_t rebuilt = fnv1a(read_file(stem + "_rec.aac"));

        ASSERT_EQ(run_brevane(opts + "-m '-o" + stem + "' '" + source + "'"), compressed);
        uint64_t streams = kFnv1aBasis;
        for (int s = 0; s < kNumStreams; ++s) streams = fnv1a(read_file(stream_file_name(stem, s)), streams);
        ASSERT_EQ(run_brevane(opts + "-d -m '-o" + stem + "_rec_m.aac' '" + stem + "'"), 0);

        EXPECT_EQ(container, c.container) << "container " << hex(container);
        EXPECT_EQ(streams, c.streams) << "stream files " << hex(streams);
        EXPECT_EQ(rebuilt, c.rebuilt) << "rebuilt file " << hex(rebuilt);
        EXPECT_EQ(fnv1a(read_file(stem + "_rec_m.aac")), rebuilt) << "rebuilt from the stream files";

        // The self-describing form of the first generation: pinned too, and
        // lossless runs give the source back byte for byte. (The second
        // generation is pinned by its golden files.)
        const int status_d = run_brevane(opts + "--generation=1 '-o" + stem + "_d.swp' '" + source + "'");
        const std::vector<uint8_t> container_d = read_file(stem + "_d.swp");
        ASSERT_GT(container_d.size(), 5u);
        const bool stored = (container_d[5] & kFlagStored) != 0;
        EXPECT_EQ(status_d, compressed == 2 && !stored ? 2 : 0);
        const uint64_t described = fnv1a(container_d);
        EXPECT_EQ(described, c.described) << "self-describing container " << hex(described);
        ASSERT_EQ(run_brevane("-d '-o" + stem + "_rec_d.aac' '" + stem + "_d.swp'"), 0);
        // A lossy run gives its lossy rebuild, unless the input was stored
        // whole (smaller than the modelled form), which gives the source.
        const std::vector<uint8_t> rebuilt_d = read_file(stem + "_rec_d.aac");
        if (std::string(c.options).empty()) {
            EXPECT_EQ(rebuilt_d, read_file(source));
        } else {
            EXPECT_TRUE(fnv1a(rebuilt_d) == rebuilt || rebuilt_d == read_file(source));
        }
    }
}

// The fixtures keep the coding tools they are meant to pin.
TEST(CodedForm, FixturesHoldTheirCodingTools) {
    struct Expect {
        const char* file;
        int channels;
        int profile;  // ADTS profile field: 0 Main, 1 LC
        bool short_windows;
    };
    for (const Expect& e : {Expect{"mono_lc_48k.aac", 1, 1, false}, Expect{"main_pred.aac", 2, 0, false},
                            Expect{"short_ms_is.aac", 2, 1, true}}) {
        SCOPED_TRACE(e.file);
        const std::vector<uint8_t> file = read_file(data_file(e.file));
        ASSERT_LT(file.size(), 60000u);
        auto ctx = make_parse_context();
        auto state = open_decoder(*ctx, file);
        ASSERT_TRUE(state);
        const WalkResult r = walk_adts(*ctx, *state, file);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.channels, int64_t(r.frames) * e.channels);
        EXPECT_EQ(state->adts.profile, e.profile);
        if (e.short_windows) {
            EXPECT_GT(r.short_window_frames, 0);
        }
    }
}
