#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "model/bit_model.h"
#include "model/mixing.h"
#include "model/range_coder.h"
#include "model/symbol_model.h"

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

TEST(RangeCoder, CarryTurnsHeldBackByteAndPendingBytes) {
    struct Case {
        uint32_t carry;
        std::vector<uint8_t> out;
    };
    // cache 0x41 with three 0xFF bytes held back behind it.
    const Case cases[] = {
        {1, {0x42, 0x00, 0x00, 0x00}},
        {0, {0x41, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        RangeCoder rc;
        init_encoder(rc);
        rc.cache = 0x41;
        rc.pending = 3;
        rc.carry = c.carry;
        rc.low = 0x12345678;
        shift_low(rc);
        EXPECT_EQ(collect(rc), c.out);
        EXPECT_EQ(rc.pending, 0);
        EXPECT_EQ(rc.carry, 0u);
        EXPECT_EQ(rc.cache, 0x12);
        EXPECT_EQ(rc.low, 0x34567800u);
    }
}

TEST(RangeCoder, LowInTheFFWindowIsHeldBack) {
    RangeCoder rc;
    init_encoder(rc);
    rc.cache = 0x41;
    rc.low = 0xFF345678;
    shift_low(rc);
    EXPECT_TRUE(collect(rc).empty());
    EXPECT_EQ(rc.pending, 1);
    EXPECT_EQ(rc.low, 0x34567800u);
}

TEST(RangeCoder, CodingAOneThatOverflowsLowCarriesIntoPendingBytes) {
    RangeCoder rc;
    init_encoder(rc);
    rc.cache = 0x41;
    rc.pending = 3;
    rc.low = 0xF0000000;
    rc.range = 0x20000000;
    int bit = 1;
    code_bit(rc, 16384, bit);  // bound 0x10000000: low wraps to 0
    EXPECT_EQ(rc.carry, 1u);
    EXPECT_EQ(rc.low, 0u);
    finish_encoder(rc);
    const auto out = collect(rc);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{0x42, 0, 0, 0}));
}

TEST(RangeCoder, BoundFormulaSwitchesAtTwoToThe28) {
    // From 2^28 on the bound is (range >> 15) * p; below, ((range >> 11) * p)
    // >> 4 keeps four more bits of the smaller range.
    EXPECT_EQ(coder_bound(0x10000000u, 3), 24576u);           // 8192 * 3
    EXPECT_EQ(coder_bound(0x0FFFFFFFu, 3), 24575u);           // (131071 * 3) >> 4, not 8191 * 3 = 24573
    EXPECT_EQ(coder_bound(0x0FFFFFFFu, 32767), 268425216u);   // not 8191 * 32767 = 268394497
    EXPECT_EQ(coder_bound(0xFFFFFFFFu, 32767), 4294803457u);  // 131071 * 32767, without overflow
}

TEST(RangeCoder, RandomProbabilitiesRoundTrip) {
    std::mt19937 rng(11);
    std::vector<std::pair<uint32_t, int>> decisions(200000);
    for (auto& d : decisions) {
        d.first = 1 + rng() % 32767;
        // Mostly the likely bit, sometimes the unlikely one, including at the
        // extreme probabilities.
        const bool likely = rng() % 8 != 0;
        d.second = (d.first >= 16384) != likely;
    }
    RangeCoder enc;
    init_encoder(enc);
    for (auto [p, b] : decisions) code_bit(enc, p, b);
    finish_encoder(enc);
    const auto bytes = collect(enc);
    EXPECT_EQ(bytes.size(), encoded_size(enc));
    EXPECT_EQ(bytes[0], 0);

    RangeCoder dec;
    init_decoder(dec, bytes.data(), bytes.size());
    for (size_t i = 0; i < decisions.size(); ++i) {
        int b = -1;
        code_bit(dec, decisions[i].first, b);
        ASSERT_EQ(b, decisions[i].second) << "at " << i;
    }
    EXPECT_EQ(dec.in, dec.in_end);
    EXPECT_EQ(dec.reads_past_end, 0u);
}

TEST(RangeCoder, DecoderCountsReadsPastTheEnd) {
    RangeCoder enc;
    init_encoder(enc);
    for (int i = 0; i < 1000; ++i) {
        int b = i % 2;
        code_bit(enc, 16384, b);
    }
    finish_encoder(enc);
    auto bytes = collect(enc);
    bytes.resize(bytes.size() / 2);
    RangeCoder dec;
    init_decoder(dec, bytes.data(), bytes.size());
    for (int i = 0; i < 1000; ++i) {
        int b = 0;
        code_bit(dec, 16384, b);
    }
    EXPECT_GT(dec.reads_past_end, 0u);
}

// Multi-symbol steps between binary decisions on one coder: every symbol of
// each alphabet comes back, skewed data adapts the tables (fewer bytes than
// the data's order-0 entropy allows uniform tables), and no table ever
// gives an outcome less than the floor.
TEST(RangeCoder, SymbolStepsRoundTripAndAdapt) {
    std::mt19937 rng(11);
    constexpr int kCount = 200000;
    std::vector<int> sym4(kCount), sym16(kCount), bits(kCount);
    for (int i = 0; i < kCount; ++i) {
        const uint32_t r = rng() % 100;
        sym4[i] = r < 80 ? 0 : r < 90 ? 1 : r < 99 ? 2 : 3;  // the last one rare
        sym16[i] = static_cast<int>(rng() % 16);               // even: the slack of the last symbol
        bits[i] = (rng() % 10) < 2;
    }
    const RateTable T = rate_tables().rate460;
    auto run = [&](RangeCoder& rc, auto direction) {
        constexpr bool kDecoding = decltype(direction)::value;
        SymbolModel<4> m4[3];
        SymbolModel<16> m16;
        BitModel b;
        for (int i = 0; i < kCount; ++i) {
            int s4 = kDecoding ? -1 : sym4[i];
            int s16 = kDecoding ? -1 : sym16[i];
            int bit = kDecoding ? 0 : bits[i];
            code_symbol_with_model_as<kDecoding>(rc, m4[i % 3], s4, 5);
            code_with_model_as<kDecoding>(rc, b, bit, T, 16);
            code_symbol_with_model_as<kDecoding>(rc, m16, s16, 7);
            if (kDecoding) {
                ASSERT_EQ(s4, sym4[i]) << "at " << i;
                ASSERT_EQ(bit, bits[i]) << "at " << i;
                ASSERT_EQ(s16, sym16[i]) << "at " << i;
            }
        }
        for (const auto& m : m4)
            for (int s = 0; s < 4; ++s) EXPECT_GE(m.c[s + 1] - m.c[s], int(kSymbolFloor));
    };
    RangeCoder enc;
    init_encoder(enc);
    run(enc, std::false_type{});
    finish_encoder(enc);
    const auto bytes = collect(enc);
    // Order-0 entropy: 0.97 bits a 4-symbol step (2 with the starting
    // table), 4 bits a 16-symbol one, 0.72 bits a decision; the tables'
    // steady adaptation costs about 1 % of it.
    EXPECT_LT(bytes.size(), size_t(kCount * (0.97 + 4 + 0.72) / 8 * 1.02));

    RangeCoder dec;
    init_decoder(dec, bytes.data(), bytes.size());
    run(dec, std::true_type{});
    EXPECT_EQ(dec.reads_past_end, 0u);
}

// The coding steps built once per direction: decoding what an encoding
// wrote gives its decisions back and leaves every model, secondary row and
// mixer weight set exactly as the encoding left them (the decoder runs the
// updates in each branch of its decision, the encoder once behind it).
TEST(RangeCoder, CodingStepsLeaveTheSameStateInBothDirections) {
    struct State {
        BitModel plain[4];
        BitModel primary[4];
        SseRow<9> rows[2];
        BitModel sign;
        SseRow<7> sign_row;
        BitModel inputs[3];
        MixWeights<4> weights;
        SseRow<9> mix_row;
    };
    std::mt19937 rng(5);
    constexpr int kCount = 60000;
    std::vector<int> bits(kCount);
    for (int i = 0; i < kCount; ++i) bits[i] = int(rng() % 100) < (i % 5 == 0 ? 50 : 15 + (i / 7000) * 10);
    const RateTables& rt = rate_tables();
    auto run = [&](RangeCoder& rc, State& s, auto direction) {
        constexpr bool kDecoding = decltype(direction)::value;
        std::vector<int> out(kCount);
        for (int i = 0; i < kCount; ++i) {
            int bit = kDecoding ? 0 : bits[i];
            switch (i % 4) {
                case 0:
                    code_with_model_as<kDecoding>(rc, s.plain[(i / 4) & 3], bit, rt.rate460, 5461);
                    break;
                case 1:
                    code_with_row_as<kDecoding>(rc, s.primary[(i / 4) & 3], s.rows[(i / 8) & 1], bit, rt.rate200a,
                                                3276, rt.rate2400);
                    break;
                case 2:
                    code_with_row_as<kDecoding, 7, true>(rc, s.sign, s.sign_row, bit, rt.rate5000, 7281, rt.rate950);
                    break;
                default: {
                    BitModel* const models[3] = {&s.inputs[0], &s.inputs[1 + ((i / 4) & 1)], &s.inputs[(i / 8) % 3]};
                    code_mixed_as<kDecoding>(rc, models, s.weights, s.mix_row, bit, rt.rate460);
                }
            }
            out[i] = bit;
        }
        return out;
    };
    State enc_state, dec_state;
    RangeCoder enc;
    init_encoder(enc);
    run(enc, enc_state, std::false_type{});
    finish_encoder(enc);
    const std::vector<uint8_t> bytes = collect(enc);
    RangeCoder dec;
    init_decoder(dec, bytes.data(), bytes.size());
    EXPECT_EQ(run(dec, dec_state, std::true_type{}), bits);
    EXPECT_EQ(dec.reads_past_end, 0u);
    EXPECT_EQ(std::memcmp(&enc_state, &dec_state, sizeof(State)), 0);
}
