// The strong model's 16-bit-lane mixer: its vector learning step must be the
// portable definition's, lane for lane, or a container made on one machine
// would rebuild differently on another.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "model/strong_mixing.h"

namespace brevane::test {
namespace {

TEST(LaneMixer, VectorStepIsThePortableOne) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> input(-kStrongDomain, kStrongDomain);
    std::uniform_int_distribution<int> weight(-32768, 32767);
    std::uniform_int_distribution<int> prob(1, 32767);
    for (int round = 0; round < 20000; ++round) {
        LaneInputs in;
        LaneWeights a;
        // Inputs and weights at the ends of their ranges as well as inside,
        // so that rounding and saturation are both met.
        for (int i = 0; i < kLanes; ++i) {
            const int pick = round % 4;
            in.st[i] = int16_t(pick == 0 ? (i % 2 ? kStrongDomain : -kStrongDomain) : input(rng));
            a.w[i] = int16_t(pick == 1 ? (i % 2 ? 32767 : -32768) : weight(rng));
        }
        LaneWeights b = a;
        const uint32_t p = round % 5 == 0 ? (round % 10 == 0 ? 1u : 32767u) : uint32_t(prob(rng));
        const int bit = round & 1;
        const int rate = 1 + round % 7;
        lane_mix_update(in, a, p, bit, rate);
        lane_mix_update_portable(in, b, p, bit, rate);
        for (int i = 0; i < kLanes; ++i) ASSERT_EQ(a.w[i], b.w[i]) << "round " << round << ", lane " << i;
    }
}

// A fresh weight set codes as its input 1 alone, and the dot product of
// the largest inputs and weights does not overflow.
TEST(LaneMixer, FreshSetFollowsInputOneAndExtremesStayInRange) {
    LaneInputs in;
    for (int i = 0; i < kLanes; ++i) in.st[i] = int16_t(i == 1 ? 700 : -900);
    EXPECT_EQ(lane_mix(in, LaneWeights{}), strong_squash(700));
    LaneWeights w;
    for (int i = 0; i < kLanes; ++i) {
        in.st[i] = int16_t(kStrongDomain);
        w.w[i] = 32767;
    }
    EXPECT_EQ(lane_mix(in, w), strong_squash(kStrongDomain));
    for (int i = 0; i < kLanes; ++i) w.w[i] = -32768;
    EXPECT_EQ(lane_mix(in, w), strong_squash(-kStrongDomain));
}

}  // namespace
}  // namespace brevane::test
