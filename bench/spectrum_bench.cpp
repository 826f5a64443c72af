// Speed of the spectral coefficient model: coefficients per second coded and
// decoded on AAC-like synthetic spectra of a channel pair, and a count of the
// heap allocations made inside code_spectrum.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "stage/run_context.h"
#include "model/range_coder.h"
#include "model/spectrum_model.h"
#include "tests/synthetic_spectra.h"

// Every allocation of this process is counted, so that the benchmark can show
// that the model allocates nothing per call. (The replacement operators pair
// malloc with free; GCC cannot see that through the inlined calls.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace brevane;

constexpr int kFrames = 400;  // frames of a channel pair per iteration

struct Workload {
    std::vector<test::SpectrumList> lists;  // QMDCT_0, QMDCT_1, QMDCT_0, ...
    std::vector<uint8_t> bytes[2];          // coded streams
};

std::vector<uint8_t> collect(const RangeCoder& rc) {
    std::vector<uint8_t> out;
    for (const auto& c : rc.chunks) out.insert(out.end(), c->data, c->data + c->used);
    return out;
}

const Workload& workload(int kind) {
    static Workload w[2];
    Workload& wl = w[kind];
    if (!wl.lists.empty()) return wl;
    // 0: a 128 kbit/s-like stereo signal; 1: a low-rate one (narrow band, small values).
    test::AacLikeSpectra src(7, kind == 0 ? 660 : 400, kind == 0 ? 3.0 : 1.5);
    for (int f = 0; f < kFrames; ++f) {
        wl.lists.push_back(src.frame(1.0));
        wl.lists.push_back(src.frame(0.6));
    }
    auto ctx = std::make_unique<RunContext>();
    RangeCoder rc[2];
    init_encoder(rc[0]);
    init_encoder(rc[1]);
    std::vector<int32_t> buf(kSpectrumLines);
    for (size_t i = 0; i < wl.lists.size(); ++i) {
        buf = wl.lists[i];
        code_spectrum(*ctx->models.spectrum_model, rc[i & 1], buf.data(), kSpectrumLines, 1 - static_cast<int>(i & 1));
    }
    for (int s = 0; s < 2; ++s) {
        finish_encoder(rc[s]);
        wl.bytes[s] = collect(rc[s]);
    }
    return wl;
}

void report(benchmark::State& state, const Workload& wl, uint64_t allocations_in_calls) {
    const double coefs = static_cast<double>(wl.lists.size()) * kSpectrumLines;
    state.counters["coefs/s"] =
        benchmark::Counter(coefs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bits/coef"] = 8.0 * static_cast<double>(wl.bytes[0].size() + wl.bytes[1].size()) / coefs;
    state.counters["model_allocs/call"] =
        static_cast<double>(allocations_in_calls) / (static_cast<double>(state.iterations()) * wl.lists.size());
}

void BM_EncodeSpectra(benchmark::State& state) {
    const Workload& wl = workload(static_cast<int>(state.range(0)));
    std::vector<int32_t> buf(kSpectrumLines);
    uint64_t allocations = 0;
    uint64_t chunks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = std::make_unique<RunContext>();
        RangeCoder rc[2];
        init_encoder(rc[0]);
        init_encoder(rc[1]);
        rc[0].chunks.reserve(256);  // so that a new output chunk is the only
        rc[1].chunks.reserve(256);  // allocation the coder makes
        state.ResumeTiming();
        for (size_t i = 0; i < wl.lists.size(); ++i) {
            std::copy(wl.lists[i].begin(), wl.lists[i].end(), buf.begin());
            const uint64_t before = g_allocations.load(std::memory_order_relaxed);
            code_spectrum(*ctx->models.spectrum_model, rc[i & 1], buf.data(), kSpectrumLines, 1 - static_cast<int>(i & 1));
            allocations += g_allocations.load(std::memory_order_relaxed) - before;
        }
        benchmark::DoNotOptimize(rc[0].low);
        chunks += rc[0].chunks.size() + rc[1].chunks.size() - 2;
    }
    // The encoder's new output chunks are the range coder's allocations;
    // whatever else was allocated inside the calls would be the model's.
    report(state, wl, allocations - chunks);
    state.counters["out_chunks/iter"] = static_cast<double>(chunks) / static_cast<double>(state.iterations());
}

void BM_DecodeSpectra(benchmark::State& state) {
    const Workload& wl = workload(static_cast<int>(state.range(0)));
    std::vector<int32_t> buf(kSpectrumLines);
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = std::make_unique<RunContext>();
        RangeCoder rc[2];
        for (int s = 0; s < 2; ++s) init_decoder(rc[s], wl.bytes[s].data(), wl.bytes[s].size());
        state.ResumeTiming();
        for (size_t i = 0; i < wl.lists.size(); ++i) {
            const uint64_t before = g_allocations.load(std::memory_order_relaxed);
            code_spectrum(*ctx->models.spectrum_model, rc[i & 1], buf.data(), kSpectrumLines, 1 - static_cast<int>(i & 1));
            allocations += g_allocations.load(std::memory_order_relaxed) - before;
        }
        if (buf != wl.lists.back()) state.SkipWithError("decoded list differs");
    }
    report(state, wl, allocations);
}

}  // namespace

BENCHMARK(BM_EncodeSpectra)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSpectra)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
