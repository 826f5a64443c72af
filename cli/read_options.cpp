/*
 * Turns the leading command-line arguments into fields of the caller's options. Each argument is
 * first compared with the whole-word options and otherwise read letter by letter, where a letter
 * with a value ends its argument. A later option overwrites an earlier one.
 */
#include "cli/read_options.h"

#include <cstdlib>
#include <string_view>

namespace brevane {

namespace {

// Decimal text to a double; empty or non-numeric text gives 0.0.
double to_double(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod leaves end at text when it finds no number; text behind a number is ignored, so
    // "8000x" gives 8000.
    return end == text ? 0.0 : v;
}

}  // namespace

int read_options(int argc, const char* const* argv, RunOptions& options) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') break;
        const std::string_view word = arg;
        // Whole words must be tried before the letters: "--salvage" read as letters would set
        // static mode at "s" and a low cut-off at "l".
        if (word == "--no-verify") {
            options.verify = false;
            continue;
        }
        if (word == "--headerless") {
            options.headerless = true;
            continue;
        }
        if (word == "--salvage") {
            options.salvage = true;
            continue;
        }
        for (const char* p = arg + 1; *p != '\0'; ++p) {
            bool value_taken = true;
            switch (*p) {
                case 'c': options.compress = true; value_taken = false; break;
                case 'd': options.compress = false; value_taken = false; break;
                case 'm': options.dump_blocks = true; value_taken = false; break;
                case 's': options.static_mode = true; value_taken = false; break;
                case 't': options.tns_in_static = true; value_taken = false; break;
                case 'v': options.read_container = true; value_taken = false; break;
                case 'h': options.hi_cutoff = to_double(p + 1); break;
                case 'l': options.lo_cutoff = to_double(p + 1); break;
                case 'o':
                    options.output_name = p + 1;
                    options.output_name_set = true;
                    break;
                default: value_taken = false; break;  // unknown letters are ignored
            }
            // Without this, "-omusic" would go on to read m, s and c as options.
            if (value_taken) break;  // the value was the rest of this argument
        }
    }
    return i;
}

}  // namespace brevane
