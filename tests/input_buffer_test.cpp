#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/input_buffer.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

TEST(InputBuffer, WindowFollowsTheFileThroughManySteps) {
    // Several times the store's size, so the window is moved back to the
    // front of the store more than once; steps of varied sizes.
    std::vector<uint8_t> bytes(7 * size_t(kInputBufferSize) + 123);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 7919u) >> 3);
    const std::string path = temp_path("input_buffer_walk.bin");
    write_file(path, bytes);

    InputBuffer buf;
    buf.file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(buf.file, nullptr);
    fill_buffer(buf, 0);
    const int32_t steps[] = {371, 1, 4096, 767, 8191, 12345, 2};
    int i = 0;
    while (buf.bytes_in_buffer > 0) {
        const int64_t left = int64_t(bytes.size()) - buf.file_offset;
        ASSERT_EQ(buf.bytes_in_buffer, left < kInputBufferSize ? left : kInputBufferSize) << buf.file_offset;
        ASSERT_EQ(std::memcmp(unread(buf), bytes.data() + buf.file_offset, size_t(buf.bytes_in_buffer)), 0)
            << "at offset " << buf.file_offset;
        advance(buf, steps[i++ % 7]);
        refill(buf);
    }
    EXPECT_EQ(buf.file_offset, int64_t(bytes.size()));
    std::fclose(buf.file);
}

TEST(InputBuffer, EndTagEndsTheAudio) {
    std::vector<uint8_t> bytes(3 * size_t(kInputBufferSize), 0x55);
    const size_t tag_at = bytes.size() - 128;
    std::memcpy(bytes.data() + tag_at, "TAG", 3);
    const std::string path = temp_path("input_buffer_tag.bin");
    write_file(path, bytes);

    InputBuffer buf;
    buf.file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(buf.file, nullptr);
    fill_buffer(buf, 0);
    while (buf.bytes_in_buffer > 0) {
        const int32_t step = int64_t(tag_at) - buf.file_offset < 1000 ? int32_t(tag_at - buf.file_offset) : 1000;
        advance(buf, step);
        refill(buf);
    }
    EXPECT_EQ(buf.file_offset, int64_t(tag_at));
    std::fclose(buf.file);
}
