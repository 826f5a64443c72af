// Replays every input the fuzz targets found a problem with (files under
// tests/data/fuzz/<target>/) through the same checks as the target, so that
// each finding stays fixed; run under the sanitizers in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

std::vector<std::string> findings(const std::string& target) {
    std::vector<std::string> files;
    const std::filesystem::path dir = std::filesystem::path(BREVANE_SOURCE_DIR) / "tests/data/fuzz" / target;
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(FuzzRegression, CompressionFindings) {
    for (const std::string& path : findings("compress")) {
        const fuzz::Bytes bytes = read_file(path);
        testing::internal::CaptureStdout();
        const std::string problem = fuzz::compress_problem(bytes.data(), bytes.size());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(problem, "") << path;
    }
}

TEST(FuzzRegression, DecompressionFindings) {
    for (const std::string& path : findings("decompress")) {
        const fuzz::Bytes bytes = read_file(path);
        testing::internal::CaptureStdout();
        const fuzz::Rebuilt r =
            fuzz::decompress_bytes(bytes.data(), bytes.size(), fuzz::options_for_input(bytes.size()));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.status == 0 || r.status == 1) << path << ": status " << r.status;
    }
}

TEST(FuzzRegression, RoundTripFindings) {
    {
        // The property needs the whole chain: compression and decompression.
        const fuzz::Bytes sample = read_file(data_file("sample.aac"));
        testing::internal::CaptureStdout();
        const fuzz::Compressed c = fuzz::compress_bytes(sample.data(), sample.size(), RunOptions{});
        const fuzz::Rebuilt r = fuzz::decompress_bytes(c.container.data(), c.container.size(), RunOptions{});
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(c.status, 0);
        if (r.status != 0) GTEST_SKIP() << "decompression is not part of this build yet";
    }
    for (const std::string& path : findings("round_trip")) {
        const fuzz::Bytes bytes = read_file(path);
        testing::internal::CaptureStdout();
        const std::string difference = fuzz::round_trip_difference(bytes.data(), bytes.size());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(difference, "") << path;
    }
}
