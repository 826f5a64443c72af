// Trains the second model generation's priors: compresses each file given,
// in order, every run starting from the models the run before ended with
// (their counts capped as the table caps them), and writes the last run's
// models, zstd-compressed, to OUT. With --strong, the strong level's priors
// in the same way: each file at level 9 of the newest format version (the
// strong model's newest revision), its other models from the shipped
// priors. tools/train_priors.sh makes the
// training files and runs it.
//   brevane_train_priors [--strong] OUT FILE...
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/compress.h"
#include "model/prior_visit.h"
#include "stage/model_priors.h"
#include "stage/run_context.h"
#include "model/strong_spectrum.h"

namespace {

using namespace brevane;

constexpr uint8_t kStrongNewest = kStrongShaped;

// The strong model's trained parts in the visiting order, flat.
struct StrongFlat {
    std::vector<DualCounter> counters;
    std::vector<SsePoint> points;
    std::vector<int32_t> weights;
    std::vector<int16_t> lanes;
    void operator()(int16_t* w, size_t n) {
        for (size_t i = 0; i < n; ++i) lanes.push_back(w[i]);
    }
    void operator()(DualCounter* c, size_t n) {
        for (size_t i = 0; i < n; ++i) counters.push_back(c[i]);
    }
    void operator()(SsePoint* s, size_t n) {
        for (size_t i = 0; i < n; ++i) points.push_back(s[i]);
    }
    void operator()(int32_t* w, size_t n) {
        for (size_t i = 0; i < n; ++i) weights.push_back(w[i]);
    }
};

StrongFlat flatten(const StrongSpectrumModel& model) {
    StrongSpectrumModel m = model;
    StrongFlat flat;
    visit_priors(m, flat);
    return flat;
}

// Sets a model's trained parts from a flat copy.
struct StrongUnflat {
    const StrongFlat& flat;
    size_t c = 0, s = 0, w = 0, l = 0;
    void operator()(int16_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = flat.lanes[l++];
    }
    void operator()(DualCounter* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = flat.counters[c++];
    }
    void operator()(SsePoint* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = flat.points[s++];
    }
    void operator()(int32_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = flat.weights[w++];
    }
};

// The strong priors pooled over the files, so that the table holds what
// the files have in common rather than what the last one left: each
// counter's probabilities weighted by the decisions it took in each file,
// the weights and the rows' points averaged over the files.
struct StrongPool {
    std::vector<double> fast, slow, seen, points, weights, lanes;
    int files = 0;

    void add(const StrongFlat& start, const StrongFlat& end) {
        if (files == 0) {
            fast.assign(end.counters.size(), 0.0);
            slow.assign(end.counters.size(), 0.0);
            seen.assign(end.counters.size(), 0.0);
            points.assign(end.points.size(), 0.0);
            weights.assign(end.weights.size(), 0.0);
            lanes.assign(end.lanes.size(), 0.0);
        }
        for (size_t i = 0; i < end.counters.size(); ++i) {
            const int taken = int(end.counters[i].n) - int(start.counters[i].n);
            if (taken <= 0) continue;
            fast[i] += taken * double(end.counters[i].fast);
            slow[i] += taken * double(end.counters[i].slow);
            seen[i] += taken;
        }
        for (size_t i = 0; i < end.points.size(); ++i) points[i] += end.points[i].point;
        for (size_t i = 0; i < end.weights.size(); ++i) weights[i] += end.weights[i];
        for (size_t i = 0; i < end.lanes.size(); ++i) lanes[i] += end.lanes[i];
        ++files;
    }

    std::vector<uint8_t> table() const {
        StrongSpectrumModel m;
        m.revision = kStrongNewest;
        StrongFlat flat = flatten(m);
        for (size_t i = 0; i < flat.counters.size(); ++i) {
            if (seen[i] == 0) continue;
            flat.counters[i].fast = uint16_t(fast[i] / seen[i] + 0.5);
            flat.counters[i].slow = uint16_t(slow[i] / seen[i] + 0.5);
            flat.counters[i].n = uint8_t(seen[i] < 255 ? seen[i] : 255);
        }
        for (size_t i = 0; i < flat.points.size(); ++i) {
            flat.points[i].point = uint16_t(points[i] / files + 0.5);
            flat.points[i].count = uint16_t(kStrongPriorCountCap);
        }
        for (size_t i = 0; i < flat.weights.size(); ++i) flat.weights[i] = int32_t(weights[i] / files);
        for (size_t i = 0; i < flat.lanes.size(); ++i) flat.lanes[i] = int16_t(lanes[i] / files);
        StrongUnflat set{flat};
        visit_priors(m, set);
        return save_strong_priors(m);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool strong = argc > 1 && std::strcmp(argv[1], "--strong") == 0;
    const int first = strong ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: %s [--strong] OUT FILE...\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> state;
    StrongPool pool;
    int trained = 0;
    for (int i = first + 1; i < argc; ++i) {
        RunContext ctx;
        ctx.options.generation = strong ? kStrongShapedFrom : 2;
        ctx.options.level = strong ? kLevelStrong : kLevelDefault;
        ctx.options.verify = false;
        ctx.options.train_models = true;
        if (strong) {
            ctx.strong_prior_override = &state;
        } else if (!state.empty()) {
            ctx.prior_override = &state;
        }
        CompressIo io;
        io.input = std::fopen(argv[i], "rb");
        std::FILE* sink = std::fopen("/dev/null", "wb");
        if (!io.input || !sink) {
            std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[i]);
            return 1;
        }
        io.outputs = {sink};
        CompressSummary sum;
        const Error e = compress_stream(ctx, argv[i], io, sum);
        const int status = e ? 1 : 0;
        std::fclose(io.input);
        std::fclose(sink);
        if (status != 0 || (ctx.options.layout && !strong) || sum.frames_parsed == 0) {
            std::fprintf(stderr, "%s: %s skipped (status %d)\n", argv[0], argv[i], status);
            continue;
        }
        if (strong) {
            // A file of the layout form (or of LFE channels alone) may not
            // have used the strong model.
            if (!ctx.models.strong_spectrum) continue;
            StrongSpectrumModel start;
            start.revision = kStrongNewest;
            if (!state.empty()) apply_strong_priors(start, state.data(), state.size());
            pool.add(flatten(start), flatten(*ctx.models.strong_spectrum));
            state = save_strong_priors(*ctx.models.strong_spectrum);
        } else {
            state = save_priors(ctx);
        }
        ++trained;
    }
    if (state.empty()) {
        std::fprintf(stderr, "%s: nothing trained\n", argv[0]);
        return 1;
    }
    if (strong) state = pool.table();
    std::vector<uint8_t> packed(ZSTD_compressBound(state.size()));
    const size_t n = ZSTD_compress(packed.data(), packed.size(), state.data(), state.size(), 19);
    if (ZSTD_isError(n)) return 1;
    std::FILE* out = std::fopen(argv[first], "wb");
    if (!out || std::fwrite(packed.data(), 1, n, out) != n || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[first]);
        return 1;
    }
    std::fprintf(stderr, "%s: %d files, %zu bytes of models, %zu compressed\n", argv[0], trained, state.size(), n);
    return 0;
}
