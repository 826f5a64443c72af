// Trains the second model generation's priors: compresses each file given,
// in order, every run starting from the models the run before ended with
// (their counts capped as the table caps them), and writes the last run's
// models, zstd-compressed, to OUT. tools/train_priors.sh makes the training
// files and runs it.
//   brevane_train_priors OUT FILE...
#include <zstd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/compress.h"
#include "stage/model_priors.h"
#include "stage/run_context.h"

int main(int argc, char** argv) {
    using namespace brevane;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT FILE...\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> state;
    int trained = 0;
    for (int i = 2; i < argc; ++i) {
        RunContext ctx;
        ctx.options.generation = 2;
        ctx.options.verify = false;
        ctx.options.train_models = true;
        if (!state.empty()) ctx.prior_override = &state;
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
        if (status != 0 || ctx.options.layout || sum.frames_parsed == 0) {
            std::fprintf(stderr, "%s: %s skipped (status %d)\n", argv[0], argv[i], status);
            continue;
        }
        state = save_priors(ctx);
        ++trained;
    }
    if (state.empty()) {
        std::fprintf(stderr, "%s: nothing trained\n", argv[0]);
        return 1;
    }
    std::vector<uint8_t> packed(ZSTD_compressBound(state.size()));
    const size_t n = ZSTD_compress(packed.data(), packed.size(), state.data(), state.size(), 19);
    if (ZSTD_isError(n)) return 1;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(packed.data(), 1, n, out) != n || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::fprintf(stderr, "%s: %d files, %zu bytes of models, %zu compressed\n", argv[0], trained, state.size(), n);
    return 0;
}
