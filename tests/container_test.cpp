#include "container/container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "stage/run_context.h"
#include "container/stream_files.h"
#include "tests/coding_support.h"
#include "tests/test_support.h"

using namespace brevane;
using brevane::test::read_file;
using brevane::test::temp_path;
using brevane::test::write_file;
using brevane::test::read_container_file;
using brevane::test::read_stream_files;

namespace {

using Lists = std::vector<std::pair<int, std::vector<int32_t>>>;

// Lists of a short imaginary run; FAACStr is only pushed, its one flush is
// the container writer's.
Lists sample_lists() {
    Lists l;
    for (int f = 0; f < 30; ++f) {
        l.push_back({ADTS, {0xFFF, 0, 0, 1, 4, 0, 2, 0, 0, 0, 0, 300 + f * 7, 0x7FF, 0}});
        l.push_back({STC, {1, 0, 0, 0, 0, 7}});
        l.push_back({GG, {100 + f % 5}});
        l.push_back({ICSI, {0, f % 7 ? 0 : 2, 0, f % 7 ? 49 : 14, f % 7 ? 0 : 91}});
        l.push_back({SBN, {11, 3, 11, 12, 5, 31}});
        std::vector<int32_t> bits(60 + f * 13);
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = (i * f / 3) & 1;
        l.push_back({SCF, bits});
        l.push_back({TNS, {f % 2}});
    }
    return l;
}
const std::vector<int32_t> kFaacStr = {6, 10, 'L', 'a', 'v', 'c', '6', '0', '.', '3', 0};

void fill_run(RunContext& ctx, const Lists& lists) {
    for (auto& st : ctx.streams) init_encoder(st.coder);
    for (int32_t v : kFaacStr) push_value(ctx, FAACStr, v);
    for (const auto& [stream, list] : lists) {
        for (int32_t v : list) push_value(ctx, stream, v);
        flush_stream(ctx, stream);
    }
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t pos) { return get_u32le(b.data() + pos); }

// Offsets of the ten stream sections (at their length fields) of a container.
std::vector<size_t> section_offsets(const std::vector<uint8_t>& file) {
    std::vector<size_t> at;
    size_t pos = 4;
    for (int s = 0; s < kNumStreams && pos + 4 <= file.size(); ++s) {
        at.push_back(pos);
        pos += 4 + u32_at(file, pos);
    }
    return at;
}

std::vector<uint8_t> write_run_to_container(const Lists& lists, const std::string& path) {
    RunContext ctx;
    fill_run(ctx, lists);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(write_container(ctx, &f, 1), 0);
    std::fclose(f);
    EXPECT_EQ(ctx.streams[FAACStr].count, 0);
    return read_file(path);
}

}  // namespace

TEST(Container, LayoutOfAWrittenContainer) {
    const std::string path = temp_path("layout.swp");
    const auto file = write_run_to_container(sample_lists(), path);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(u32_at(file, 0), 30u);  // one global gain per list of GG
    const auto at = section_offsets(file);
    ASSERT_EQ(at.size(), 10u);
    size_t total = 4;
    for (int s = 0; s < kNumStreams; ++s) {
        SCOPED_TRACE(s);
        const uint32_t length = u32_at(file, at[s]);
        EXPECT_GE(length, 5u);
        EXPECT_EQ(file[at[s] + 4], 0);
        total += 4 + length;
    }
    EXPECT_EQ(total, file.size());
    EXPECT_EQ(at[2], 12 + u32_at(file, at[0]) + u32_at(file, at[1]));
    // The spectral streams were never touched: five zero bytes each.
    for (int s : {QMDCT_0, QMDCT_1}) {
        EXPECT_EQ(u32_at(file, at[s]), 5u);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + at[s] + 4, file.begin() + at[s] + 9), std::vector<uint8_t>(5, 0));
    }
}

TEST(Container, ReadBackDecodesEveryList) {
    const std::string path = temp_path("roundtrip.swp");
    const Lists lists = sample_lists();
    write_run_to_container(lists, path);
    ContainerData data;
    ASSERT_FALSE(read_container_file(path, data));
    EXPECT_EQ(data.gain_count, 30);

    RunContext dec;
    for (int s = 0; s < kNumStreams; ++s)
        init_decoder(dec.streams[s].coder, data.streams[s].data(), data.streams[s].size());
    for (const auto& [stream, list] : lists) {
        const auto back = decode_stream_list(dec, stream);
        ASSERT_EQ(std::vector<int32_t>(back.begin(), back.end()), list);
    }
    const auto faac = decode_stream_list(dec, FAACStr);
    EXPECT_EQ(std::vector<int32_t>(faac.begin(), faac.end()), kFaacStr);
    for (int s = 0; s < QMDCT_0; ++s) {
        EXPECT_EQ(dec.streams[s].coder.reads_past_end, 0u) << s;
        EXPECT_EQ(dec.streams[s].coder.in, dec.streams[s].coder.in_end) << s;
    }
}

TEST(Container, EmptyRunHasTenMinimalStreams) {
    // A run without any frame: FAACStr codes one empty list, a single
    // decision, and every stream is the five bytes of a finished coder.
    RunContext ctx;
    for (auto& st : ctx.streams) init_encoder(st.coder);
    const std::string path = temp_path("empty.swp");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(write_container(ctx, &f, 1), 0);
    std::fclose(f);
    EXPECT_EQ(ctx.models.element_models->list_same_count[FAACStr].n, 2);
    const auto file = read_file(path);
    EXPECT_EQ(u32_at(file, 0), 0u);
    const auto at = section_offsets(file);
    ASSERT_EQ(at.size(), 10u);
    for (int s = 0; s < kNumStreams; ++s) EXPECT_EQ(u32_at(file, at[s]), 5u) << s;
    EXPECT_EQ(file.size(), 4u + 10 * 9);
}

TEST(Container, PerStreamFilesHoldTheSameBytes) {
    const Lists lists = sample_lists();
    const std::string path = temp_path("split.swp");
    const auto container = write_run_to_container(lists, path);
    const auto at = section_offsets(container);
    ASSERT_EQ(at.size(), 10u);

    const std::string stem = temp_path("split");
    RunContext ctx;
    fill_run(ctx, lists);
    std::vector<std::FILE*> files;
    for (int s = 0; s < kNumStreams; ++s) {
        files.push_back(std::fopen(stream_file_name(stem, s).c_str(), "wb"));
        ASSERT_NE(files.back(), nullptr);
    }
    ASSERT_EQ(write_container(ctx, files.data(), kNumStreams), 0);
    for (std::FILE* f : files) std::fclose(f);

    for (int s = 0; s < kNumStreams; ++s) {
        SCOPED_TRACE(s);
        const auto part = read_file(stream_file_name(stem, s));
        const size_t end = s + 1 < kNumStreams ? at[s + 1] : container.size();
        std::vector<uint8_t> section(container.begin() + at[s], container.begin() + end);
        if (s == GG) section.insert(section.begin(), container.begin(), container.begin() + 4);
        EXPECT_EQ(part, section);
    }

    ContainerData from_files, from_container;
    ASSERT_FALSE(read_stream_files(stem, from_files));
    ASSERT_FALSE(read_container_file(path, from_container));
    EXPECT_EQ(from_files.gain_count, from_container.gain_count);
    for (int s = 0; s < kNumStreams; ++s) EXPECT_EQ(from_files.streams[s], from_container.streams[s]) << s;
}

TEST(Container, ReaderRejectsInconsistentFiles) {
    const std::string good_path = temp_path("good.swp");
    const auto good = write_run_to_container(sample_lists(), good_path);
    const auto at = section_offsets(good);
    auto add_to_length = [&](int s, int64_t delta) {
        return [=](std::vector<uint8_t>& b) {
            const uint32_t v = static_cast<uint32_t>(get_u32le(b.data() + at[s]) + delta);
            for (int i = 0; i < 4; ++i) b[at[s] + i] = static_cast<uint8_t>(v >> (8 * i));
        };
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> mutate;
    };
    const Case cases[] = {
        {"truncated by one byte", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"cut inside a length field", [&](std::vector<uint8_t>& b) { b.resize(at[5] + 2); }},
        {"a byte after the last stream", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"first length one more", add_to_length(0, 1)},
        {"first length one less", add_to_length(0, -1)},
        {"middle length huge", add_to_length(4, 0x7FFFFFFF)},
        {"last length one more", add_to_length(9, 1)},
        {"stream shorter than five bytes",
         [&](std::vector<uint8_t>& b) {
             add_to_length(9, -1)(b);
             b.pop_back();
         }},
        {"stream not starting with 0", [&](std::vector<uint8_t>& b) { b[at[3] + 4] = 1; }},
        {"negative gain count", [](std::vector<uint8_t>& b) { b[3] = 0x80; }},
        {"only three bytes", [](std::vector<uint8_t>& b) { b.resize(3); }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.mutate(bytes);
        const std::string path = temp_path("bad.swp");
        write_file(path, bytes);
        ContainerData data;
        EXPECT_EQ(error_message(read_container_file(path, data)), "Corrupt or truncated input file " + path);
    }

    ContainerData data;
    EXPECT_FALSE(read_container_file(good_path, data));
    const std::string missing = temp_path("missing.swp");
    std::remove(missing.c_str());
    EXPECT_EQ(error_message(read_container_file(missing, data)), "Error opening file: " + missing);
}

TEST(Container, StreamFileReaderRejectsInconsistentFiles) {
    const std::string stem = temp_path("files");
    RunContext ctx;
    fill_run(ctx, sample_lists());
    std::vector<std::FILE*> files;
    for (int s = 0; s < kNumStreams; ++s) files.push_back(std::fopen(stream_file_name(stem, s).c_str(), "wb"));
    ASSERT_EQ(write_container(ctx, files.data(), kNumStreams), 0);
    for (std::FILE* f : files) std::fclose(f);

    struct Case {
        const char* name;
        int stream;
        std::function<void(std::vector<uint8_t>&)> mutate;
        const char* message;
    };
    const Case cases[] = {
        {"GG file without the gain count", GG, [](std::vector<uint8_t>& b) { b.erase(b.begin(), b.begin() + 4); },
         "Corrupt or truncated input file "},
        {"ADTS file one byte longer", ADTS, [](std::vector<uint8_t>& b) { b.push_back(0); },
         "Corrupt or truncated input file "},
        {"SCF file one byte shorter", SCF, [](std::vector<uint8_t>& b) { b.pop_back(); },
         "Corrupt or truncated input file "},
        {"TNS file missing", TNS, nullptr, "Error opening file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = stream_file_name(stem, c.stream);
        const auto original = read_file(name);
        if (c.mutate) {
            auto bytes = original;
            c.mutate(bytes);
            write_file(name, bytes);
        } else {
            std::remove(name.c_str());
        }
        ContainerData data;
        EXPECT_EQ(error_message(read_stream_files(stem, data)), c.message + name);
        write_file(name, original);
    }
    ContainerData data;
    EXPECT_FALSE(read_stream_files(stem, data));
}

TEST(Container, WriteErrorIsReported) {
    // Every Linux system has /dev/full; without it this path goes untested,
    // so its absence is a failure too.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr) << "/dev/full is needed to test a failing write";
    RunContext ctx;
    fill_run(ctx, sample_lists());
    EXPECT_NE(write_container(ctx, &full, 1), 0);
    std::fclose(full);
}

// A real compression: the container is the gain count followed by ten
// streams whose lengths add up to the file, each starting with the byte 0;
// the -m files hold the very same bytes (the GG file 4 bytes more).
TEST(Container, RealFileLayoutAndPerStreamFiles) {
    const std::string input = test::data_file("sample.aac");
    const std::string swp = test::temp_path("layout.swp");
    const std::string stem = test::temp_path("layout_m");
    ASSERT_EQ(test::run_brevane("--headerless -o" + swp + " " + input), 0);
    ASSERT_EQ(test::run_brevane("-m -o" + stem + " " + input), 0);

    const std::vector<uint8_t> c = test::read_file(swp);
    ASSERT_GE(c.size(), 4u);
    size_t off = 4;
    for (int s = 0; s < kNumStreams; ++s) {
        ASSERT_LE(off + 4, c.size()) << kStreamNames[s];
        const uint32_t len = c[off] | c[off + 1] << 8 | c[off + 2] << 16 | uint32_t(c[off + 3]) << 24;
        ASSERT_GE(len, 5u);
        ASSERT_LE(off + 4 + len, c.size());
        EXPECT_EQ(c[off + 4], 0) << kStreamNames[s];

        std::vector<uint8_t> section(c.begin() + off, c.begin() + off + 4 + len);
        if (s == GG) section.insert(section.begin(), c.begin(), c.begin() + 4);
        EXPECT_EQ(test::read_file(stream_file_name(stem, s)), section) << kStreamNames[s];
        off += 4 + len;
    }
    EXPECT_EQ(off, c.size());
}
