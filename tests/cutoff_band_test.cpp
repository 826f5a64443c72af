// The cut-off band: which lines -l / -h keep, and that decompression puts
// them back exactly where compression took them, for ordinary and odd pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "parse/spectrum_handoff.h"
#include "syntax/cutoff_band.h"
#include "tests/parse_walk.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct LinesCase {
    uint32_t rate;
    double lo, hi;
    int32_t lo_line, hi_line;
};

const LinesCase kLines[] = {
    {44100, 0, 0, 0, 1024},          // defaults: every line
    {44100, 0, 16000, 0, 744},       // 16000 * 1024 / 22050 + 1
    {44100, 0, 30000, 0, 1024},      // above half the rate
    {44100, 2000, 16000, 92, 744},   // both limits
    {44100, 16000, 16000, 0, 744},   // lo not below hi: no low cut-off
    {44100, 1000, -5, 46, 1024},     // a negative hi means no high cut-off
    {44100, -300, 8000, 0, 372},     // a negative lo means none
    {44100, 1000, kNaN, 46, 1024},   // not a number: no high cut-off
    {44100, 1e12, 0, 0, 1024},       // lo far above the band: none
    {44100, 0, 0.5, 0, 1},           // below one line: the first line only
    {8000, 1000, 3000, 256, 769},    // the frame's own rate
    {96000, 1000, 3000, 21, 65},
    {0, 1000, 3000, 0, 1024},        // no rate: every line
};

}  // namespace

TEST(CutoffBand, LinesOfEachPair) {
    for (const LinesCase& c : kLines) {
        const BandLines l = cutoff_lines(c.rate, c.lo, c.hi);
        EXPECT_EQ(l.lo_line, c.lo_line) << c.rate << " Hz, -l" << c.lo << " -h" << c.hi;
        EXPECT_EQ(l.hi_line, c.hi_line) << c.rate << " Hz, -l" << c.lo << " -h" << c.hi;
    }
}

TEST(CutoffBand, HandOffPushesTheBandAndFlushes) {
    auto ctx = make_parse_context();
    DecoderState state;
    state.sf_index = 4;  // 44100 Hz
    ctx->options.lo_cutoff = 2000;
    ctx->options.hi_cutoff = 16000;
    QuantSpec quant{};
    for (int k = 0; k < kFrameLines; ++k) quant[k] = int16_t(k - 500);
    hand_spectrum(*ctx, state, IcStream{}, quant, QMDCT_1);
    const ElementStream& st = ctx->streams[QMDCT_1];
    EXPECT_EQ(st.count, 0);  // flushed
    EXPECT_EQ(st.history[0], 92 - 500);
    EXPECT_EQ(st.history[744 - 92 - 1], 743 - 500);
}

namespace {

// The spectral lists a compression of the bytes flushed, in order.
std::vector<std::vector<int32_t>> spectra(const fuzz::Bytes& bytes, const RunOptions& options, int* status) {
    std::vector<StreamEvent> log;
    *status = fuzz::compress_bytes(bytes.data(), bytes.size(), options, &log).status;
    std::vector<std::vector<int32_t>> lists;
    std::vector<int32_t> pending;
    for (const StreamEvent& e : log) {
        if (!is_spectral(e.stream)) continue;
        if (e.flush) {
            lists.push_back(pending);
            pending.clear();
        } else {
            pending.push_back(e.value);
        }
    }
    return lists;
}

}  // namespace

// Compressed with a cut-off pair and rebuilt with the same pair, each
// channel's spectrum holds the original lines inside the band, at their own
// place, and zeros outside it.
TEST(CutoffBand, RebuiltLinesStandWhereTheyWereTaken) {
    const fuzz::Bytes input = read_file(data_file("sample.aac"));  // 44.1 kHz stereo
    int status = 0;
    const auto original = spectra(input, RunOptions{}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(original.empty());
    const struct {
        double lo, hi;
    } pairs[] = {{2000, 11000}, {1000, -5}, {16000, 16000}, {-300, 8000}, {1000, kNaN}, {0, 0.5}, {21000, 0}};
    for (const auto& p : pairs) {
        RunOptions o;
        o.lo_cutoff = p.lo;
        o.hi_cutoff = p.hi;
        const fuzz::Compressed c = fuzz::compress_bytes(input.data(), input.size(), o);
        const bool lossy = p.lo > 0 || p.hi > 0;  // NaN is not lossy
        ASSERT_EQ(c.status, lossy ? 2 : 0) << "-l" << p.lo << " -h" << p.hi;
        const fuzz::Rebuilt r = fuzz::decompress_bytes(c.container.data(), c.container.size(), o);
        ASSERT_EQ(r.status, 0) << "-l" << p.lo << " -h" << p.hi;
        const auto rebuilt = spectra(r.aac, RunOptions{}, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(rebuilt.size(), original.size());
        const BandLines band = cutoff_lines(44100, p.lo, p.hi);
        int differences = 0;
        for (size_t i = 0; i < original.size(); ++i)
            for (int k = 0; k < kFrameLines; ++k) {
                const bool kept = k >= band.lo_line && k < band.hi_line;
                differences += rebuilt[i][size_t(k)] != (kept ? original[i][size_t(k)] : 0);
            }
        EXPECT_EQ(differences, 0) << "-l" << p.lo << " -h" << p.hi;
    }
}
