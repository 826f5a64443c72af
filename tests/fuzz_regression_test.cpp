// Replays every input a fuzz target found a problem with through that
// target's check, so that each finding stays fixed; run under the sanitizers
// in CI. The findings of fuzz_NAME live in tests/data/fuzz/NAME/.
//
// git keeps no empty folder, so a target's folder exists only once it holds
// a finding. The replay therefore walks the folders that are there, and a
// second test requires every one of them to name a target and to hold
// findings: a folder under any other name would be replayed by nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mp4/track_walker.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;
namespace fs = std::filesystem;

namespace {

const fs::path kFindingsDir = fs::path(BREVANE_SOURCE_DIR) / "tests" / "data" / "fuzz";

std::string compression_problem(const fuzz::Bytes& b) { return fuzz::compress_problem(b.data(), b.size()); }

std::string decompression_problem(const fuzz::Bytes& b) {
    return fuzz::decompress_problem(b.data(), b.size(), fuzz::options_for_input(b.size()));
}

std::string sealed_problem(const fuzz::Bytes& b) {
    const fuzz::Bytes sealed = fuzz::resealed(b.data(), b.size());
    return fuzz::decompress_problem(sealed.data(), sealed.size(), RunOptions{});
}

// The property holds for clean compressions only; a finding whose fix makes
// compression stop on it still guards that fix, as going back would let it
// compress cleanly and differ again (rate_change_mid_stream.aac is one).
std::string round_trip_problem(const fuzz::Bytes& b) { return fuzz::round_trip_difference(b.data(), b.size()); }

// The walker must end, and every sample it reports lie inside the input.
std::string mp4_walk_problem(const fuzz::Bytes& b) {
    mp4::Layout layout;
    if (!mp4::walk_mp4(b.data(), b.size(), layout)) return "";
    for (const mp4::Track& t : layout.tracks)
        for (const mp4::Sample& s : t.samples)
            if (s.offset > b.size() || s.size > b.size() - s.offset) return "a sample outside the input";
    return "";
}

struct Target {
    const char* folder;
    // "" when the finding stays fixed, else what is wrong.
    std::string (*problem)(const fuzz::Bytes&);
};

const Target kTargets[] = {
    {"compress", compression_problem},
    {"decompress", decompression_problem},
    {"sealed", sealed_problem},
    {"round_trip", round_trip_problem},
    {"mp4_walk", mp4_walk_problem},
};

const Target* target_named(const std::string& folder) {
    for (const Target& t : kTargets)
        if (folder == t.folder) return &t;
    return nullptr;
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(FuzzRegression, EveryFolderNamesATargetAndHoldsFindings) {
    ASSERT_TRUE(fs::is_directory(kFindingsDir)) << kFindingsDir << " is missing";
    for (const fs::directory_entry& e : fs::directory_iterator(kFindingsDir)) {
        const std::string name = e.path().filename().string();
        if (!e.is_directory()) {
            ADD_FAILURE() << "tests/data/fuzz/" << name << " is not in a target's folder";
            continue;
        }
        EXPECT_NE(target_named(name), nullptr) << "tests/data/fuzz/" << name << "/ names no fuzz target";
        EXPECT_FALSE(files_in(e.path()).empty()) << "tests/data/fuzz/" << name << "/ holds no finding";
    }
}

TEST(FuzzRegression, FindingsStayFixed) {
    int replayed = 0;
    for (const Target& t : kTargets) {
        const fs::path dir = kFindingsDir / t.folder;
        if (!fs::is_directory(dir)) continue;  // no finding of this target yet
        for (const std::string& path : files_in(dir)) {
            const fuzz::Bytes bytes = read_file(path);
            testing::internal::CaptureStdout();
            const std::string problem = t.problem(bytes);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(problem, "") << path;
            ++replayed;
        }
    }
    // A replay of nothing would pass unseen.
    EXPECT_GT(replayed, 0) << "no finding under tests/data/fuzz";
}

// The round-trip check passes inputs that compression stops on, so its
// replay proves something only while clean compressions reach it: the
// committed sample must compress cleanly and come back with the same
// syntax values, through decompression.
TEST(FuzzRegression, RoundTripCheckAppliesToTheSample) {
    const fuzz::Bytes sample = read_file(data_file("sample.aac"));
    ASSERT_FALSE(sample.empty());
    testing::internal::CaptureStdout();
    const fuzz::Compressed c = fuzz::compress_bytes(sample.data(), sample.size(), RunOptions{});
    const std::string difference = fuzz::round_trip_difference(sample.data(), sample.size());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(difference, "");
}

// The resealing target's premise: a mutation deep in a container's
// payload, once resealed, passes every checksum (and so reaches the
// decoders), while the same mutation without it never does.
TEST(FuzzRegression, ResealedMutationsPassTheChecksums) {
    const fuzz::Bytes sample = read_file(data_file("sample.aac"));
    ASSERT_FALSE(sample.empty());
    testing::internal::CaptureStdout();
    const fuzz::Compressed c = fuzz::compress_bytes(sample.data(), sample.size(), RunOptions{});
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(c.status, 0);
    ASSERT_TRUE(fuzz::container_is_well_formed(c.container));
    int reached = 0;
    for (size_t at = 80; at < c.container.size(); at += c.container.size() / 7) {
        fuzz::Bytes mutated = c.container;
        mutated[at] ^= 0x5A;
        EXPECT_FALSE(fuzz::container_is_well_formed(mutated)) << at;
        const fuzz::Bytes sealed = fuzz::resealed(mutated.data(), mutated.size());
        reached += fuzz::container_is_well_formed(sealed);
        EXPECT_EQ(sealed_problem(mutated), "") << at;
    }
    EXPECT_GE(reached, 5);
}
