// The size tables of an MP4 skeleton filled in from the rebuilt samples'
// sizes: whether a table comes behind its samples or in front of them, and
// however the bytes and the sizes arrive, the file goes out in order with
// every entry filled.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/size_fill.h"

using namespace brevane;

namespace {

using Bytes = std::vector<uint8_t>;

// A file of 64 bytes with two tables: track 0's three entries at 10, track
// 1's two entries at 40; `blank` gives them as zeros.
constexpr uint32_t kSizes0[3] = {5, 300, 70000};
constexpr uint32_t kSizes1[2] = {0x01020304, 9};

Bytes file(bool blank) {
    Bytes b(64);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(0xA0 + i);
    auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = blank ? 0 : uint8_t(v >> (24 - 8 * k));
    };
    for (size_t k = 0; k < 3; ++k) put(10 + 4 * k, kSizes0[k]);
    for (size_t k = 0; k < 2; ++k) put(40 + 4 * k, kSizes1[k]);
    return b;
}

}  // namespace

TEST(SizeFill, EntriesFilledWhereverTheSizesCome) {
    struct Case {
        std::string name;
        size_t piece;                 // bytes handed over at a time
        std::vector<size_t> sizes_at;  // per size (track 0's three, then track 1's two): given once this many bytes are in
    };
    const std::vector<Case> cases = {
        {"sizes_first", 64, {0, 0, 0, 0, 0}},
        {"sizes_last", 64, {64, 64, 64, 64, 64}},
        {"byte_by_byte_sizes_last", 1, {64, 64, 64, 64, 64}},
        {"sizes_amid_entries", 3, {11, 15, 30, 41, 60}},
        {"sizes_in_turn", 7, {7, 21, 35, 42, 49}},
    };
    const Bytes blank = file(true), want = file(false);
    for (const Case& c : cases) {
        Bytes out;
        const SizeFill::Put put = [&out](const uint8_t* d, size_t n) {
            out.insert(out.end(), d, d + n);
            return true;
        };
        SizeFill fill(put);
        ASSERT_TRUE(fill.table(40, 2, 1)) << c.name;
        ASSERT_TRUE(fill.table(10, 3, 0)) << c.name;
        size_t in = 0, given = 0;
        auto give_due = [&] {
            while (given < 5 && c.sizes_at[given] <= in) {
                const bool first = given < 3;
                EXPECT_TRUE(fill.sample(first ? 0 : 1, first ? kSizes0[given] : kSizes1[given - 3])) << c.name;
                ++given;
            }
        };
        give_due();
        while (in < blank.size()) {
            const size_t n = std::min(c.piece, blank.size() - in);
            ASSERT_TRUE(fill.put(blank.data() + in, n)) << c.name;
            in += n;
            // Nothing goes out past an entry whose size is not known yet.
            for (size_t k = given; k < 5; ++k)
                EXPECT_LE(out.size(), k < 3 ? 10 + 4 * k : 40 + 4 * (k - 3)) << c.name << " at " << in;
            give_due();
        }
        EXPECT_TRUE(fill.finished()) << c.name;
        EXPECT_EQ(out, want) << c.name;
    }
}

TEST(SizeFill, TablesThatCannotBeFilledAreRefused) {
    Bytes out;
    const SizeFill::Put put = [&out](const uint8_t* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return true;
    };
    SizeFill fill(put);
    const Bytes bytes(20, 1);
    ASSERT_TRUE(fill.put(bytes.data(), bytes.size()));
    EXPECT_FALSE(fill.table(19, 1, 0)) << "its bytes are out already";
    ASSERT_TRUE(fill.table(100, 4, 0));
    EXPECT_FALSE(fill.table(200, 1, 0)) << "a second table of the track";
    EXPECT_FALSE(fill.table(112, 2, 1)) << "overlapping the first";
    EXPECT_FALSE(fill.table(96, 2, 1)) << "overlapping the first from in front";
    EXPECT_TRUE(fill.table(116, 2, 1));
    // Bytes up to the table's second entry, with one size known: the
    // first entry goes out, the rest is held and the run is not finished.
    const Bytes more(88, 2);
    ASSERT_TRUE(fill.sample(0, 77));
    ASSERT_TRUE(fill.put(more.data(), more.size()));
    EXPECT_EQ(out.size(), 104u);
    EXPECT_FALSE(fill.finished());
}

// A fragment's track run: size fields 12 bytes apart among other fields,
// for samples from rank 2 on; the bytes between the fields pass as they
// are, and nothing passes a field whose size is not known yet.
TEST(SizeFill, RunFieldsAmongOtherFields) {
    Bytes blank(60), want(60);
    for (size_t i = 0; i < blank.size(); ++i) blank[i] = want[i] = uint8_t(0x30 + i);
    const uint32_t sizes[4] = {11, 22, 0x00ABCDEF, 400};
    for (size_t k = 0; k < 2; ++k)
        for (size_t b = 0; b < 4; ++b) {
            blank[20 + 12 * k + b] = 0;
            want[20 + 12 * k + b] = uint8_t(sizes[2 + k] >> (24 - 8 * b));
        }
    Bytes out;
    const SizeFill::Put put = [&out](const uint8_t* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return true;
    };
    SizeFill fill(put);
    ASSERT_TRUE(fill.run(20, 12, 2, 2, 0));
    EXPECT_FALSE(fill.table(30, 1, 0)) << "a whole table beside runs of the track";
    ASSERT_TRUE(fill.sample(0, sizes[0]));
    ASSERT_TRUE(fill.sample(0, sizes[1]));
    ASSERT_TRUE(fill.put(blank.data(), 40));
    EXPECT_EQ(out.size(), 20u) << "held from the first field";
    ASSERT_TRUE(fill.sample(0, sizes[2]));
    EXPECT_EQ(out.size(), 32u) << "up to the second field";
    ASSERT_TRUE(fill.sample(0, sizes[3]));
    ASSERT_TRUE(fill.put(blank.data() + 40, 20));
    EXPECT_TRUE(fill.finished());
    EXPECT_EQ(out, want);
}
