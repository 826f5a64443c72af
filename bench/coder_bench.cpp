// Coded decisions per second of the range coder's one coding step, driven
// by an adaptive bit model alone and by a bit model refined by a secondary
// row, in both directions.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "model/bit_model.h"
#include "model/range_coder.h"

using namespace brevane;

namespace {

constexpr size_t kDecisions = size_t{1} << 20;
constexpr size_t kModels = 256;
constexpr size_t kRows = 32;

// Decisions with a skew that depends on their context, so the models have
// something to learn (about 0.6 bits per decision once adapted).
const std::vector<int>& decisions() {
    static const std::vector<int> bits = [] {
        std::mt19937 rng(1);
        std::vector<int> b(kDecisions);
        for (size_t i = 0; i < b.size(); ++i) b[i] = rng() % 64 < 4 + (i % kModels) / 8;
        return b;
    }();
    return bits;
}

struct ModelSet {
    BitModel models[kModels];
    SseRow<6> rows[kRows];
};

// One decision of either kind; the row is chosen by a context other than the
// model's, as the coding procedures do.
template <bool WithRow>
inline void code_one(RangeCoder& rc, ModelSet& set, size_t i, int& bit, const RateTables& rt) {
    BitModel& m = set.models[i % kModels];
    if constexpr (WithRow)
        code_with_row(rc, m, set.rows[(i / 7) % kRows], bit, rt.rate800, 16, rt.rate3200);
    else
        code_with_model(rc, m, bit, rt.rate460, 16);
}

template <bool WithRow>
std::vector<uint8_t> encode_all() {
    const RateTables& rt = rate_tables();
    const auto& bits = decisions();
    ModelSet set;
    RangeCoder rc;
    init_encoder(rc);
    for (size_t i = 0; i < bits.size(); ++i) {
        int b = bits[i];
        code_one<WithRow>(rc, set, i, b, rt);
    }
    finish_encoder(rc);
    std::vector<uint8_t> out;
    for (const auto& c : rc.chunks) out.insert(out.end(), c->data, c->data + c->used);
    return out;
}

template <bool WithRow>
void BM_Encode(benchmark::State& state) {
    const RateTables& rt = rate_tables();
    const auto& bits = decisions();
    for (auto _ : state) {
        ModelSet set;
        RangeCoder rc;
        init_encoder(rc);
        for (size_t i = 0; i < bits.size(); ++i) {
            int b = bits[i];
            code_one<WithRow>(rc, set, i, b, rt);
        }
        finish_encoder(rc);
        benchmark::DoNotOptimize(rc.chunk->used);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * bits.size()));
}

template <bool WithRow>
void BM_Decode(benchmark::State& state) {
    const RateTables& rt = rate_tables();
    static const std::vector<uint8_t> coded = encode_all<WithRow>();
    state.counters["bits_per_decision"] = 8.0 * static_cast<double>(coded.size()) / kDecisions;
    for (auto _ : state) {
        ModelSet set;
        RangeCoder rc;
        init_decoder(rc, coded.data(), coded.size());
        int ones = 0;
        for (size_t i = 0; i < kDecisions; ++i) {
            int b = 0;
            code_one<WithRow>(rc, set, i, b, rt);
            ones += b;
        }
        benchmark::DoNotOptimize(ones);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDecisions));
}

}  // namespace

BENCHMARK(BM_Encode<false>)->Name("code_bit/bit_model/encode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<false>)->Name("code_bit/bit_model/decode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<true>)->Name("code_bit/secondary_row/encode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<true>)->Name("code_bit/secondary_row/decode")->Unit(benchmark::kMillisecond);
