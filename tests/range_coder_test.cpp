#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/bit_model.h"
#include "model/range_coder.h"

using namespace brevane;

namespace {

std::vector<uint8_t> collect(const RangeCoder& rc) {
    std::vector<uint8_t> out;
    for (const auto& c : rc.chunks) out.insert(out.end(), c->data, c->data + c->used);
    return out;
}

}  // namespace

TEST(RangeCoder, EmptyStreamIsFiveZeroBytes) {
    RangeCoder rc;
    init_encoder(rc);
    finish_encoder(rc);
    EXPECT_EQ(collect(rc), std::vector<uint8_t>(5, 0));
}

TEST(RangeCoder, RoundTripAcrossChunksWithAdaptiveModels) {
    std::mt19937 rng(7);
    std::vector<int> bits(400000);
    for (auto& b : bits) b = (rng() % 10) < 3;  // skewed, so models adapt
    const RateTable T = rate_tables().rate460;

    RangeCoder enc;
    init_encoder(enc);
    BitModel m[4];
    for (size_t i = 0; i < bits.size(); ++i) {
        int b = bits[i];
        code_with_model(enc, m[i & 3], b, T, 16);
    }
    finish_encoder(enc);
    const auto bytes = collect(enc);
    ASSERT_GT(enc.chunks.size(), 1u);  // crosses chunk boundaries
    EXPECT_EQ(bytes[0], 0);

    RangeCoder dec;
    init_decoder(dec, bytes.data(), bytes.size());
    BitModel d[4];
    for (size_t i = 0; i < bits.size(); ++i) {
        int b = 0;
        code_with_model(dec, d[i & 3], b, T, 16);
        ASSERT_EQ(b, bits[i]) << "at " << i;
    }
    EXPECT_EQ(dec.reads_past_end, 0u);
    EXPECT_EQ(dec.in, dec.in_end);  // consumed exactly the stream's bytes
}
