#include "cli/run_cli.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/banner.h"
#include "cli/read_options.h"
#include "stage/run_context.h"
#include "driver/compress_file.h"
#include "driver/decompress_file.h"

namespace brevane {

namespace {

// The program's own name for the usage text: argv[0] without its directory.
const char* program_name(int argc, const char* const* argv) {
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "brevane";
    const char* slash = std::strrchr(argv[0], '/');
    return slash ? slash + 1 : argv[0];
}

}  // namespace

int run_cli(int argc, const char* const* argv) {
    // Past a file size limit a write must fail (and be reported) instead of
    // ending the process with a half-written file.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    print_banner(stderr);

    auto ctx = std::make_unique<RunContext>();
    const int first = read_options(argc, argv, ctx->options);
    if (first >= argc) {
        print_usage(stderr, program_name(argc, argv));
        return 1;
    }
    const std::string input_name = argv[first];

    if (!ctx->options.compress) {
        const int status = decompress_file(*ctx, input_name);
        std::fflush(stdout);
        return status;
    }

    const int status = compress_file(*ctx, input_name);
    if (status == 0) std::printf("\n\n Complete!\n");
    std::fflush(stdout);
    return status;
}

}  // namespace brevane
