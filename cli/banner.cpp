/*
 * Writes the start-up banner and the usage text to a stream the caller chooses. The banner takes
 * its version from a build-time macro and its date from the compiler, each through a small
 * accessor. Nothing here keeps state, and the results of the writes are not checked.
 */
#include "cli/banner.h"

#include <cstdio>

#ifndef BREVANE_VERSION
// Used only when the build does not define the macro; a definition must be a quoted string, since
// version_string returns it as a const char*.
#define BREVANE_VERSION "unknown"
#endif

namespace brevane {

const char* version_string() { return BREVANE_VERSION; }

// The date this file was compiled, which is the build's date.
const char* build_date() { return __DATE__; }

void print_banner(std::FILE* out) {
    // The rule ends in its own newline and the format below adds another, so a blank line follows
    // each rule.
    const char* rule = " ========================================================================\n";
    std::fprintf(out, "\n%s\n", rule);
    std::fprintf(out, " Brevane Version %s\n", version_string());
    std::fprintf(out, " Build: %s\n", build_date());
    std::fprintf(out, "%-73s\n", " Utility to compress AAC audio files");
    std::fprintf(out, "\n%s\n", rule);
}

void print_usage(std::FILE* out, const char* program) {
    // The text is a format string whose only conversion is the %s for program, so a literal
    // percent sign added to it must be written as %%.
    std::fprintf(out,
                 "\nUsage:\n"
                 "       %s [options] infile.aac\n"
                 "\n"
                 "Options:\n"
                 " -c      Compression (the default).\n"
                 " -d      Decompression: rebuild an AAC file from a .swp container.\n"
                 " -oNAME  Output name, glued to the letter.\n"
                 " -m      Compression: write the ten coded streams to STEM_*.csv files (binary)\n"
                 "         instead of the container. Decompression: read them back; the\n"
                 "         argument is the stem.\n"
                 " -v      With -d -m: read the container STEM.swp instead of the ten files.\n"
                 " -lX     Low cut-off frequency in Hz (lossy).\n"
                 " -hX     High cut-off frequency in Hz (lossy; 0 means half the sampling rate).\n"
                 " -s      Static mode, mono input only: constant header values coded once,\n"
                 "         TNS data dropped (lossy).\n"
                 " -t      Keep TNS data in static mode.\n"
                 " --no-verify   Compression: skip the check that rebuilds the container and\n"
                 "               compares it with the input before it is kept.\n"
                 " --headerless  Compression: write the headerless container of earlier versions.\n"
                 " --salvage     Decompression of a damaged container: keep the frames rebuilt\n"
                 "               before the damage.\n"
                 "\n",
                 program);
}

}  // namespace brevane
