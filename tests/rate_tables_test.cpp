#include <gtest/gtest.h>

#include <vector>

#include "model/bit_model.h"

using namespace brevane;

namespace {

struct RateCase {
    const char* name;
    RateTable RateTables::*table;
    uint32_t size;
    uint32_t decay;
    uint16_t t2, t3, t4, last;
};

const RateCase kRateCases[] = {
    {"rate5000", &RateTables::rate5000, 5000, 65471, 16912, 11397, 8594, 34},
    {"rate3200", &RateTables::rate3200, 3200, 65408, 16912, 11397, 8594, 68},
    {"rate2400", &RateTables::rate2400, 2400, 65373, 16912, 11397, 8594, 86},
    {"rate2050", &RateTables::rate2050, 2050, 65349, 16912, 11397, 8594, 99},
    {"rate1400", &RateTables::rate1400, 1400, 65274, 16912, 11397, 8594, 139},
    {"rate1050", &RateTables::rate1050, 1050, 65209, 16912, 11397, 8594, 174},
    {"rate950", &RateTables::rate950, 950, 65162, 16912, 11397, 8594, 199},
    {"rate800", &RateTables::rate800, 800, 65100, 16912, 11397, 8594, 232},
    {"rate600", &RateTables::rate600, 600, 64990, 16912, 11397, 8594, 291},
    {"rate460", &RateTables::rate460, 460, 64881, 16912, 11397, 8594, 349},
    {"rate200a", &RateTables::rate200a, 200, 64080, 16912, 11397, 8738, 775},
    {"rate200b", &RateTables::rate200b, 200, 63898, 16912, 11397, 8738, 872},
    {"rate128", &RateTables::rate128, 128, 63196, 16912, 11650, 8886, 1245},
    {"rate100", &RateTables::rate100, 100, 62260, 16912, 11650, 9039, 1741},
};

}  // namespace

TEST(RateTables, EveryTableHasItsSizeFirstWeightsAndLastWeight) {
    const RateTables& rt = rate_tables();
    for (const RateCase& c : kRateCases) {
        SCOPED_TRACE(c.name);
        const RateTable T = rt.*c.table;
        EXPECT_EQ(T[0], c.size - 1);
        EXPECT_EQ(T[1], 32768);
        EXPECT_EQ(T[2], c.t2);
        EXPECT_EQ(T[3], c.t3);
        EXPECT_EQ(T[4], c.t4);
        EXPECT_EQ(T[c.size - 1], c.last);
        // The built-in table is exactly what the construction rule gives.
        std::vector<uint16_t> fresh(c.size);
        rate_table_init(fresh.data(), c.size, c.decay);
        EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), T));
        // Weights never grow with the count.
        for (uint32_t i = 2; i < c.size; ++i) ASSERT_LE(T[i], T[i - 1]) << "at " << i;
    }
}

TEST(RateTables, RowTablesStartSlowAtCountFifty) {
    // A secondary row's segment count starts at 50.
    const RateTables& rt = rate_tables();
    EXPECT_EQ(rt.rate3200[50], 712);
    EXPECT_EQ(rt.rate950[50], 775);
}

TEST(RateTables, AreBuiltOnce) { EXPECT_EQ(&rate_tables(), &rate_tables()); }
