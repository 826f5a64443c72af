#include "model/bit_model.h"
#include "model/mixing.h"

#include <gtest/gtest.h>

using namespace brevane;

TEST(BitModel, FreshModelUpdatedWithZero) {
    BitModel m;
    EXPECT_EQ(m.p, 16384);
    EXPECT_EQ(m.n, 1);
    model_update(m, 0, rate_tables().rate128, 16);
    EXPECT_EQ(m.n, 2);
    EXPECT_EQ(m.p, 24832);
}

TEST(BitModel, FreshModelUpdatedWithOne) {
    BitModel m;
    model_update(m, 1, rate_tables().rate128, 16);
    EXPECT_EQ(m.n, 2);
    EXPECT_EQ(m.p, 8 + 7928);  // d + ((32768 - w) * p + 32767) >> 15
}

TEST(BitModel, MarginSetsTheStep) {
    // margin 4096: d = w >> 3.
    BitModel m;
    model_update(m, 1, rate_tables().rate1400, 4096);
    EXPECT_EQ(m.p, (16912 >> 3) + 7928);
    BitModel z;
    model_update(z, 0, rate_tables().rate1400, 4096);
    EXPECT_EQ(z.p, 16912 - (16912 >> 3) + 7928);
}

TEST(BitModel, SaturatedCountAdaptsAtTheLastWeight) {
    const RateTable T = rate_tables().rate100;
    BitModel m;
    for (int i = 0; i < 500; ++i) model_update(m, i % 3 == 0, T, 163);
    EXPECT_EQ(m.n, T[0]);
    const uint32_t w = T[T[0]];
    const uint32_t p = m.p;
    model_update(m, 1, T, 163);
    EXPECT_EQ(m.n, T[0]);
    EXPECT_EQ(m.p, ((w * 163) >> 15) + (((32768 - w) * p + 32767) >> 15));
}

TEST(BitModel, ProbabilityStaysInRangeOnLongRuns) {
    const RateTables& rt = rate_tables();
    for (RateTable T : {rt.rate128, rt.rate460, rt.rate5000}) {
        BitModel zeros, ones;
        for (int i = 0; i < 20000; ++i) {
            model_update(zeros, 0, T, 16);
            model_update(ones, 1, T, 16);
            ASSERT_GE(ones.p, 1);
            ASSERT_LE(zeros.p, 32767);
        }
        // Rounding up holds p near 32767 / w once d is 0 (small weights).
        EXPECT_GE(zeros.p, 32700);
        EXPECT_LE(ones.p, 32767 / T[T[0]] + 1);
    }
}

TEST(SseRow, StartState) {
    SseRow<6> r6;
    const uint16_t p6[] = {8192, 14745, 21299, 27852, 34406, 40960};
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(r6.seg[j].point, p6[j]);
        EXPECT_EQ(r6.seg[j].count, 50);
    }
    SseRow<9> r9;
    for (int j = 0; j < 9; ++j) EXPECT_EQ(r9.seg[j].point, 8192 + 4096 * j);
}

TEST(SseRow, ProbeAtTheTopSelectsLastSegment) {
    SseRow<6> row;
    SseProbe probe;
    const uint32_t p = sse_probe(row, 32767, probe);
    EXPECT_EQ(probe.seg, &row.seg[4]);
    // frac 32763: (32763 * 40960 + 5 * 34406) >> 15 = 40958, of which
    // (32763 * (40960 - 34406)) >> 15 = 6552 is the interpolated part.
    EXPECT_EQ(probe.delta, 6552);
    EXPECT_EQ(probe.o, 40958u - 8192);
    EXPECT_EQ(p, 40958u - 8192);
}

TEST(SseRow, ProbeClampsOutsideTheUsableRange) {
    SseRow<6> row;
    SseProbe probe;
    row.seg[2].point = row.seg[3].point = 8000;  // interpolates below 8192
    EXPECT_EQ(sse_probe(row, 16384, probe), 1u);
    EXPECT_EQ(probe.o, 0u);
    row.seg[2].point = row.seg[3].point = 8192;  // exactly probability 0
    EXPECT_EQ(sse_probe(row, 16384, probe), 1u);
    EXPECT_EQ(probe.o, 0u);
    row.seg[2].point = row.seg[3].point = 40960;  // exactly probability 1
    EXPECT_EQ(sse_probe(row, 16384, probe), 32767u);
    EXPECT_EQ(probe.o, 32768u);
    row.seg[2].point = row.seg[3].point = 60000;
    EXPECT_EQ(sse_probe(row, 16384, probe), 32767u);
    EXPECT_EQ(probe.o, 32768u);
}

TEST(SseRow, UpdateMovesTheSegmentToTheTarget) {
    const RateTable T = rate_tables().rate3200;
    SseRow<6> row;
    SseProbe probe;
    // p_in 16384: segment 2, frac 16384, between 21299 and 27852.
    EXPECT_EQ(sse_probe(row, 16384, probe), 16383u);
    sse_update(probe, 0, T);
    // w = T[50] = 712; u = 16383 * 32056 >> 15 = 16027; t = u + w = 16739;
    // e = floor((16384 * (21299 - 27852) + 32767) / 32768) = -3276.
    EXPECT_EQ(row.seg[2].count, 51);
    EXPECT_EQ(row.seg[2].point, 16739 - 3276 + 8192);
    EXPECT_EQ(row.seg[3].point, 16739 + 6553 - 3276 + 8192);
    EXPECT_EQ(row.seg[1].point, 14745);  // neighbours keep their points
    EXPECT_EQ(row.seg[4].point, 34406);
    // The row now interpolates to t at the same input.
    EXPECT_EQ(sse_probe(row, 16384, probe), 16739u);

    // After a 1 the target is o smoothed towards 0.
    SseRow<6> r1;
    sse_probe(r1, 16384, probe);
    sse_update(probe, 1, T);
    EXPECT_EQ(sse_probe(r1, 16384, probe), 16027u);
}

TEST(SseRow, SaturatedCountKeepsAdapting) {
    const RateTable T = rate_tables().rate1400;
    SseRow<7> row;
    SseProbe probe;
    for (int i = 0; i < 3000; ++i) {
        sse_probe(row, 20000, probe);
        sse_update(probe, i % 4 == 0, T);
    }
    EXPECT_EQ(probe.seg->count, T[0]);
    const uint32_t before = sse_probe(row, 20000, probe);
    sse_update(probe, 1, T);
    const uint32_t after = sse_probe(row, 20000, probe);
    EXPECT_EQ(probe.seg->count, T[0]);
    EXPECT_LT(after, before);
}

TEST(Mixing, SquashLookupFollowsTheCurveEverywhere) {
    // The lookup must give the interpolated curve at every point, and its
    // flat ends beyond +-2047, so that mixed decisions code as before.
    for (int d = -70000; d <= 70000; d += (d > -3000 && d < 3000) ? 1 : 997) {
        ASSERT_EQ(squash_lookup(d), squash(d)) << d;
    }
}
