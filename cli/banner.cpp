#include "cli/banner.h"

#include <cstdio>

namespace brevane {

void print_banner() {
    const char* rule = " ========================================================================\n";
    std::printf("\n");
    std::printf("%s", rule);
    std::printf("\n");
    std::printf(" Brevane Version 0.1 alpha\n");
    std::printf(" Build: May  1 2024\n");
    std::printf("%-73s\n", " Utility to compress AAC audio files");
    std::printf("\n");
    std::printf("%s", rule);
    std::printf("\n");
}

void print_usage(const char* program) {
    std::printf("\nUsage:\n");
    std::printf("       %s [options] infile.aac\n", program);
    std::printf("\n");
    std::printf("Options:\n");
    std::printf(" -o X  Set output filename.\n");
    std::printf(" -c    Compression.\n");
    std::printf(" -d    Decompression.\n");
    std::printf(" -m    \"Printout\" data blocks to BIN and CSV files in Comp. mode.\n");
    std::printf("       Read data blocks from BIN and CSV files in Decomp. mode.\n");
    std::printf(" -v    (Only with -m) Read data blocks only from CSV files in Decomp. mode. \n");
    std::printf(" -l X  Set Lo cutoff frequency.\n");
    std::printf(" -h X  Set Hi cutoff frequency.\n");
    std::printf(" -s    Enable 'static compression' mode (Remove static data).\n");
    std::printf(" -t    Enable TNS in 'static compression' mode.\n");
    std::printf("\n");
}

}  // namespace brevane
