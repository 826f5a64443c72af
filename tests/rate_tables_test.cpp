#include <gtest/gtest.h>

#include <numeric>

#include "model/bit_model.h"

using namespace brevane;

namespace {

struct RateCase {
    const char* name;
    RateTable RateTables::*table;
    uint32_t size;
    uint32_t sum;  // of the whole table: any changed entry shows
    uint16_t t2, t3, t4, last;
};

const RateCase kRateCases[] = {
    {"rate5000", &RateTables::rate5000, 5000, 424887, 16912, 11397, 8594, 34},
    {"rate3200", &RateTables::rate3200, 3200, 445988, 16912, 11397, 8594, 68},
    {"rate2400", &RateTables::rate2400, 2400, 426520, 16912, 11397, 8594, 86},
    {"rate2050", &RateTables::rate2050, 2050, 417521, 16912, 11397, 8594, 99},
    {"rate1400", &RateTables::rate1400, 1400, 396611, 16912, 11397, 8594, 139},
    {"rate1050", &RateTables::rate1050, 1050, 376325, 16912, 11397, 8594, 174},
    {"rate950", &RateTables::rate950, 950, 377878, 16912, 11397, 8594, 199},
    {"rate800", &RateTables::rate800, 800, 368942, 16912, 11397, 8594, 232},
    {"rate600", &RateTables::rate600, 600, 349766, 16912, 11397, 8594, 291},
    {"rate460", &RateTables::rate460, 460, 329048, 16912, 11397, 8594, 349},
    {"rate200a", &RateTables::rate200a, 200, 294633, 16912, 11397, 8738, 775},
    {"rate200b", &RateTables::rate200b, 200, 309733, 16912, 11397, 8738, 872},
    {"rate128", &RateTables::rate128, 128, 281936, 16912, 11650, 8886, 1245},
    {"rate100", &RateTables::rate100, 100, 283201, 16912, 11650, 9039, 1741},
};

}  // namespace

TEST(RateTables, EveryTableKeepsItsSizeAndWeights) {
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
        EXPECT_EQ(std::accumulate(T, T + c.size, uint32_t(0)), c.sum);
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
