// A hostile container cannot make decompression run without end or grow
// without bound: every loop is bounded by the data it reads. Each run below
// must end quickly with a non-zero status, and what it writes stays within
// what the real data it holds can rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "container/container.h"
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
