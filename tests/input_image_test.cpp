#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/input_image.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = 99;
    for (uint8_t& b : bytes) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    return bytes;
}

}  // namespace

// Ranges loaded in any order, given back and asked for again, hold the
// file's bytes; ranges past the end are clamped. Both a file and a stream in
// memory (as the fuzz targets give) are read.
TEST(InputImage, LoadedRangesHoldTheFileAfterBeingGivenBack) {
    constexpr uint64_t B = InputImage::kBlockBytes;
    const std::vector<uint8_t> bytes = pattern(size_t(5 * B + 777));
    const std::string path = temp_path("input_image.bin");
    write_file(path, bytes);
    std::vector<uint8_t> copy = bytes;
    for (const bool in_memory : {false, true}) {
        SCOPED_TRACE(in_memory ? "fmemopen" : "file");
        std::FILE* f = in_memory ? fmemopen(copy.data(), copy.size(), "rb") : std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        InputImage image(f, bytes.size());
        const auto same = [&](uint64_t from, uint64_t to) {
            return std::memcmp(image.data() + from, bytes.data() + from, size_t(to - from)) == 0;
        };
        const std::pair<uint64_t, uint64_t> steps[] = {
            {3 * B + 5, 3 * B + 40}, {0, 32}, {B - 3, 2 * B + 9}, {4 * B, 9 * B}, {2 * B + 1, 4 * B + 1}};
        for (const auto& [from, to] : steps) {
            ASSERT_TRUE(image.load(from, to));
            EXPECT_TRUE(same(from, std::min<uint64_t>(to, bytes.size()))) << from;
        }
        // Everything before the fourth block is given back, then read again.
        image.release_before(4 * B + 100);
        EXPECT_TRUE(same(4 * B, bytes.size()));
        ASSERT_TRUE(image.load(0, bytes.size()));
        EXPECT_TRUE(same(0, bytes.size()));
        image.release_before(bytes.size());
        ASSERT_TRUE(image.load(B + 1, B + 2));
        EXPECT_TRUE(same(B, 2 * B));
        std::fclose(f);
    }
}

// A file that holds fewer bytes than it had when it was measured (cut while
// being compressed): the load says so instead of giving zeros.
TEST(InputImage, AFileCutShortFailsTheLoad) {
    const std::vector<uint8_t> bytes = pattern(100000);
    const std::string path = temp_path("input_image_short.bin");
    write_file(path, bytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    InputImage image(f, bytes.size() + 70000);
    EXPECT_TRUE(image.load(0, 1000));
    EXPECT_FALSE(image.load(90000, 150000));
    std::fclose(f);
}
