// A hostile container cannot make decompression run without end or grow
// without bound: every loop is bounded by the data it reads. Each run below
// must end quickly with a non-zero status, and what it writes stays within
// what the real data it holds can rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "container/container.h"
#include "container/format.h"
#include "container/general_compressor.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

using Bytes = std::vector<uint8_t>;

void put_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

Bytes container_of(int32_t count, const std::vector<Bytes>& streams) {
    Bytes b(4);
    put_u32(b, 0, uint32_t(count));
    for (const Bytes& s : streams) {
        const size_t at = b.size();
        b.resize(at + 4);
        put_u32(b, at, uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

}  // namespace

TEST(DecompressBounds, HostileContainersEndPromptly) {
    AacFixture f;
    f.channels = 2;
    f.seconds = 0.5;
    const std::string aac = make_aac(f);
    ASSERT_FALSE(aac.empty());
    const std::string real = temp_path("bounds_real.swp");
    std::string out;
    ASSERT_EQ(run_brevane("-o'" + real + "' '" + aac + "'", &out), 0) << out;
    const Bytes good = read_file(real);
    const size_t frames = split_adts_frames(read_file(aac)).size();

    // The real streams with a count that is never reached.
    Bytes endless = good;
    put_u32(endless, 0, 0x7FFFFFFF);
    // Stream lengths that claim far more than the file holds.
    Bytes long_claim = good;
    put_u32(long_claim, 4, 0xFFFFFFF0u);
    // Random stream bytes behind the largest count.
    std::mt19937 rng(99);
    std::vector<Bytes> random_streams;
    for (int s = 0; s < 10; ++s) {
        Bytes b(s == 8 || s == 9 ? 20000 : 3000);
        for (auto& x : b) x = uint8_t(rng());
        b[0] = 0;
        random_streams.push_back(b);
    }
    // Streams of all zero bytes: every decision is decoded from nothing.
    std::vector<Bytes> zero_streams(10, Bytes(4000, 0));
    std::vector<Bytes> ff_streams(10, Bytes(4000, 0xFF));
    for (Bytes& b : ff_streams) b[0] = 0;

    struct Case {
        std::string name;
        Bytes container;
        size_t max_frames;  // frames the output may hold at most
    };
    const std::vector<Case> cases = {
        {"count never reached", endless, frames},
        {"stream longer than the file", long_claim, 0},
        {"negative count", container_of(-5, std::vector<Bytes>(10, Bytes(5, 0))), 0},
        {"random streams", container_of(0x7FFFFFFF, random_streams), 100000},
        {"zero streams", container_of(0x7FFFFFFF, zero_streams), 100000},
        {"0xFF streams", container_of(0x7FFFFFFF, ff_streams), 100000},
    };
    for (const Case& c : cases) {
        const std::string in = temp_path("bounds.swp");
        const std::string rebuilt = temp_path("bounds_rec.aac");
        std::remove(rebuilt.c_str());
        write_file(in, c.container);
        // The time limit is generous for a sanitizer build; a loop that does
        // not end on the data would run into it.
        const int status = run_command("timeout 120 '" BREVANE_BINARY "' -d '" + in + "'", &out);
        EXPECT_NE(status, 0) << c.name << "\n" << out.substr(0, 2000);
        EXPECT_NE(status, 124) << c.name << ": did not end";
        if (file_exists(rebuilt)) {
            const size_t got = split_adts_frames(read_file(rebuilt)).size();
            EXPECT_LE(got, c.max_frames) << c.name;
        }
        std::remove(in.c_str());
        std::remove(rebuilt.c_str());
    }
    std::remove(real.c_str());
}

namespace {

// A self-describing container of the given header and sections.
Bytes sealed(const ContainerHeader& h, const std::vector<std::pair<uint8_t, Bytes>>& sections) {
    Bytes out = serialize_header(h);
    for (const auto& [tag, payload] : sections) append_section(out, tag, payload.data(), payload.size());
    append_section(out, kSectionEnd, nullptr, 0);
    return out;
}

}  // namespace

// Containers that would rebuild far more than their header records (a
// stored or leading-bytes bomb of 1 GiB in 40 KB, a header whose size was
// lowered, a segment that claims more frames than the file has bytes, a
// gain count no frame uses): each is refused, and the sink never gets more
// than the header's size. Through the command line nothing is left, and
// --salvage keeps at most the header's size.
TEST(DecompressBounds, NothingPastTheHeadersSize) {
    AacFixture f;
    f.channels = 2;
    f.seconds = 0.5;
    const std::string aac = make_aac(f);
    ASSERT_FALSE(aac.empty());
    const std::string real = temp_path("bomb_real.ctr");
    std::string out;
    ASSERT_EQ(run_brevane("-o'" + real + "' '" + aac + "'", &out), 0) << out;
    const Bytes good = read_file(real);
    ContainerHeader h;
    std::vector<SectionView> views;
    ASSERT_FALSE(parse_container(good.data(), good.size(), "real", h, views));
    std::vector<std::pair<uint8_t, Bytes>> sections;
    for (const SectionView& v : views) sections.push_back({v.tag, Bytes(v.payload, v.payload + v.size)});

    const Bytes mib(size_t(1) << 20, 0);
    const Bytes packed = gp_compress(mib.data(), mib.size(), 3);
    const uint64_t claimed = uint64_t(1) << 20;
    ContainerHeader stored;
    stored.version = 1;
    stored.flags = kFlagStored;
    stored.input_kind = InputKindCode::none;
    stored.original_size = claimed;
    ContainerHeader leading = h;
    leading.original_size = claimed;
    std::vector<std::pair<uint8_t, Bytes>> stored_bomb(1024, {kSectionStored, packed});
    std::vector<std::pair<uint8_t, Bytes>> leading_bomb(1024, {kSectionLeading, packed});
    leading_bomb.insert(leading_bomb.end(), sections.begin(), sections.end());
    ContainerHeader lowered = h;
    lowered.original_size = h.original_size / 2;
    // The first segment: a frame count past the original's bytes, and a
    // gain count far past its frames' gains.
    auto segment_edit = [&](const std::function<void(Bytes&)>& edit) {
        std::vector<std::pair<uint8_t, Bytes>> s = sections;
        for (auto& [tag, payload] : s)
            if (tag == kSectionCodedStreams) {
                edit(payload);
                break;
            }
        return sealed(h, s);
    };
    const Bytes many_frames = segment_edit([](Bytes& p) { p[5] = 1; });  // 2^40 frames and more
    const Bytes many_gains = segment_edit([](Bytes& p) { put_u32(p, 8, 0x7FFFFFFF); });

    struct Case {
        std::string name;
        Bytes container;
        uint64_t bound;  // most bytes the sink may get
    };
    const std::vector<Case> cases = {
        {"stored sections of 1 GiB behind a 1 MiB header", sealed(stored, stored_bomb), claimed},
        {"leading sections of 1 GiB behind a 1 MiB header", sealed(leading, leading_bomb), claimed},
        {"a header whose size was halved", sealed(lowered, sections), lowered.original_size},
        {"a segment of more frames than bytes", many_frames, h.original_size},
        {"a gain count no frame uses", many_gains, h.original_size},
    };
    for (const Case& c : cases) {
        EXPECT_LT(c.container.size(), 100000u) << c.name;
        uint64_t got = 0;
        const Sink counting = Sink::callbacks([&](const void*, size_t n) {
            got += n;
            return true;
        });
        DecompressOptions options;
        options.name = "bomb";
        const Error e = decompress(Source::memory(c.container.data(), c.container.size()), counting, options);
        EXPECT_TRUE(e) << c.name;
        EXPECT_LE(got, c.bound) << c.name;

        const std::string dir = temp_path("bomb.d");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        write_file(dir + "/b.ctr", c.container);
        EXPECT_EQ(run_command("cd '" + dir + "' && timeout 120 '" BREVANE_BINARY "' -d -oout b.ctr", &out), 1)
            << c.name << out;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out")) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << c.name;  // no temporary
        run_command("cd '" + dir + "' && timeout 120 '" BREVANE_BINARY "' -d --salvage -oout b.ctr", &out);
        if (std::filesystem::exists(dir + "/out")) {
            EXPECT_LE(std::filesystem::file_size(dir + "/out"), c.bound) << c.name;
        }
        std::filesystem::remove_all(dir);
    }
    std::remove(real.c_str());
}
