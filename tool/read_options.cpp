#include "tool/read_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace brevane {

namespace {

// A frequency in Hz: the whole text a finite number, at least 0.
bool strict_double(const std::string& text, double& v) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(v) && v >= 0;
}

// The spelling of an option as the user wrote it, for messages: "-x" for a
// letter, "--name" for a long option.
std::string spelled(char c) { return std::string("-") + c; }

bool thread_count(const std::string& text, int& v) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const long n = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || n > 1024) return false;
    v = int(n);
    return true;
}

enum class LongId {
    compress, decompress, to_stdout, force, keep, rm, quiet, verbose, test, list, threads, output, help,
    version, recursive, no_verify, headerless, salvage, dump_streams, read_container, static_mode, tns, low_cut, high_cut,
    generation, level, fast, best,
};

struct LongOption {
    const char* name;
    LongId id;
    bool takes_value;
};

constexpr LongOption kLongOptions[] = {
    {"compress", LongId::compress, false},
    {"decompress", LongId::decompress, false},
    {"uncompress", LongId::decompress, false},
    {"stdout", LongId::to_stdout, false},
    {"to-stdout", LongId::to_stdout, false},
    {"force", LongId::force, false},
    {"keep", LongId::keep, false},
    {"rm", LongId::rm, false},
    {"quiet", LongId::quiet, false},
    {"verbose", LongId::verbose, false},
    {"test", LongId::test, false},
    {"list", LongId::list, false},
    {"threads", LongId::threads, true},
    {"output", LongId::output, true},
    {"help", LongId::help, false},
    {"version", LongId::version, false},
    {"recursive", LongId::recursive, false},
    {"no-verify", LongId::no_verify, false},
    {"headerless", LongId::headerless, false},
    {"salvage", LongId::salvage, false},
    {"dump-streams", LongId::dump_streams, false},
    {"read-container", LongId::read_container, false},
    {"static", LongId::static_mode, false},
    {"tns", LongId::tns, false},
    {"low-cut", LongId::low_cut, true},
    {"high-cut", LongId::high_cut, true},
    {"generation", LongId::generation, true},
    {"level", LongId::level, true},
    {"fast", LongId::fast, false},
    {"best", LongId::best, false},
};

// The long option a name stands for: an exact name, or the one option the
// name begins. Null (with the reason in error) otherwise.
const LongOption* find_long(std::string_view name, std::string& error) {
    const LongOption* found = nullptr;
    int matches = 0;
    for (const LongOption& opt : kLongOptions) {
        const std::string_view full = opt.name;
        if (full == name) return &opt;
        if (full.substr(0, name.size()) == name) {
            // Aliases of one option are one match.
            if (!found || found->id != opt.id) ++matches;
            found = &opt;
        }
    }
    if (matches == 1) return found;
    error = std::string(matches > 1 ? "ambiguous option '--" : "unknown option '--") + std::string(name) + "'";
    return nullptr;
}

// Remembers the first spelling of an option that the checks of the whole
// line name in their messages.
void seen(std::string& first, const std::string& spelling) {
    if (first.empty()) first = spelling;
}

bool apply_long(const LongOption& opt, const std::string& value, CommandLine& cl) {
    ToolOptions& o = cl.options;
    const std::string spelling = std::string("--") + opt.name;
    switch (opt.id) {
        case LongId::compress: cl.action = Action::compress; seen(cl.compress_flag, spelling); break;
        case LongId::decompress: cl.action = Action::decompress; seen(cl.decompress_flag, spelling); break;
        case LongId::to_stdout: o.to_stdout = true; break;
        case LongId::force: o.force = true; break;
        case LongId::keep: cl.remove_input = false; break;
        case LongId::rm: cl.remove_input = true; break;
        case LongId::quiet: o.verbosity = o.verbosity > 0 ? 0 : -1; break;
        case LongId::verbose: o.verbosity = 2; break;
        case LongId::test: cl.action = Action::test; seen(cl.test_flag, spelling); break;
        case LongId::list: cl.list = true; break;
        case LongId::help: cl.help = true; break;
        case LongId::version: cl.version = true; break;
        case LongId::recursive: cl.recursive = true; break;
        case LongId::no_verify: o.verify = false; break;
        case LongId::headerless: o.form.headerless = true; break;
        case LongId::salvage: o.salvage = true; break;
        case LongId::dump_streams: o.dump_blocks = true; break;
        case LongId::read_container: o.read_container = true; seen(cl.read_container_flag, spelling); break;
        case LongId::static_mode: o.form.static_mode = true; seen(cl.form_flag, spelling); break;
        case LongId::tns: o.form.tns_in_static = true; seen(cl.form_flag, spelling); break;
        case LongId::threads:
            if (!thread_count(value, cl.threads)) {
                cl.error = "invalid thread count '" + value + "' (a number from 0 to 1024)";
                return false;
            }
            break;
        case LongId::output:
            if (value.empty()) {
                cl.error = "option '--output' needs a file name";
                return false;
            }
            o.output_name = value;
            o.output_name_set = true;
            break;
        case LongId::generation:
            if (value.size() != 1 || value[0] < '1' || value[0] > '5') {
                cl.error = "invalid model generation '" + value + "' (1 to 5)";
                return false;
            }
            o.form.generation = value[0] - '0';
            break;
        case LongId::level:
            if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
                cl.error = "invalid level '" + value + "' (1 to 9)";
                return false;
            }
            o.form.level = value[0] - '0';
            break;
        case LongId::fast: o.form.level = 1; break;
        case LongId::best: o.form.level = 9; break;
        case LongId::low_cut:
        case LongId::high_cut: {
            double hz = 0;
            if (!strict_double(value, hz)) {
                cl.error = std::string("invalid frequency '") + value + "' for '--" + opt.name + "' (Hz, 0 or more)";
                return false;
            }
            (opt.id == LongId::low_cut ? o.form.lo_cutoff : o.form.hi_cutoff) = hz;
            seen(cl.form_flag, spelling);
            break;
        }
    }
    return true;
}

}  // namespace

bool read_command_line(int argc, const char* const* argv, CommandLine& cl) {
    ToolOptions& o = cl.options;
    bool options_end = false;
    // A bare -h is reported once every argument is read: with no file, the
    // user most likely wanted --help.
    bool bare_h = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            cl.files.emplace_back(arg);  // "-" too: standard input
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::string_view body = arg.substr(2);
            const size_t eq = body.find('=');
            const LongOption* opt = find_long(body.substr(0, eq), cl.error);
            if (!opt) return false;
            std::string value;
            if (eq != std::string_view::npos) {
                if (!opt->takes_value) {
                    cl.error = std::string("option '--") + opt->name + "' takes no value";
                    return false;
                }
                value = std::string(body.substr(eq + 1));
            } else if (opt->takes_value) {
                if (i + 1 >= argc) {
                    cl.error = std::string("option '--") + opt->name + "' needs a value";
                    return false;
                }
                value = argv[++i];
            }
            if (!apply_long(*opt, value, cl)) return false;
            continue;
        }
        for (size_t k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            const char* rest = argv[i] + k + 1;
            bool rest_taken = false;
            switch (letter) {
                case 'c':
                    cl.action = Action::compress;
                    seen(cl.compress_flag, "-c");
                    cl.letter_c = true;
                    break;
                case 'd': cl.action = Action::decompress; seen(cl.decompress_flag, "-d"); break;
                case 'm': o.dump_blocks = true; break;
                case 's': o.form.static_mode = true; seen(cl.form_flag, "-s"); break;
                case 't': o.form.tns_in_static = true; seen(cl.form_flag, "-t"); break;
                case 'v': o.read_container = true; seen(cl.read_container_flag, "-v"); break;
                case 'f': o.force = true; break;
                case 'k': cl.remove_input = false; break;
                case 'q': o.verbosity = o.verbosity > 0 ? 0 : -1; break;
                case 'V': cl.version = true; break;
                case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                    o.form.level = letter - '0';
                    break;
                case 'r': cl.recursive = true; break;
                case 'h':
                case 'l': {
                    // The value is glued to the letter and ends the argument.
                    rest_taken = true;
                    if (*rest == '\0' && letter == 'h') {
                        bare_h = true;
                        break;
                    }
                    double hz = 0;
                    if (!strict_double(rest, hz)) {
                        cl.error = *rest == '\0' ? std::string("option '-l' needs a frequency in Hz glued to it (-l50)")
                                                  : "invalid frequency '" + std::string(rest) + "' for '" +
                                                        spelled(letter) + "' (Hz, 0 or more, glued to the letter)";
                        return false;
                    }
                    (letter == 'h' ? o.form.hi_cutoff : o.form.lo_cutoff) = hz;
                    seen(cl.form_flag, spelled(letter) + rest);
                    break;
                }
                case 'o':
                case 'T': {
                    std::string value = rest;
                    if (value.empty()) {
                        if (i + 1 >= argc) {
                            cl.error = std::string("option '-") + letter + "' needs a value";
                            return false;
                        }
                        value = argv[++i];
                    }
                    if (letter == 'o') {
                        o.output_name = value;
                        o.output_name_set = true;
                    } else if (!thread_count(value, cl.threads)) {
                        cl.error = "invalid thread count '" + value + "' (a number from 0 to 1024)";
                        return false;
                    }
                    rest_taken = true;
                    break;
                }
                default:
                    cl.error = std::string("unknown option '-") + letter + "'";
                    return false;
            }
            if (rest_taken) break;
        }
    }
    if (bare_h) {
        cl.error = "option '-h' needs a frequency in Hz glued to it (-h16000)";
        if (cl.files.empty()) cl.error += "; did you mean --help?";
        return false;
    }
    cl.error = contradiction(cl);
    return cl.error.empty();
}

std::string contradiction(const CommandLine& cl) {
    const ToolOptions& o = cl.options;
    if (!cl.compress_flag.empty() && !cl.decompress_flag.empty())
        return cl.compress_flag + " and " + cl.decompress_flag + " together: " + cl.compress_flag +
               " means --compress here, not --stdout as in xz and gzip; did you mean -d --stdout?";
    if (!cl.compress_flag.empty() && !cl.test_flag.empty())
        return cl.compress_flag + " and --test together: --test checks containers, it compresses nothing";
    if (!cl.read_container_flag.empty() && !o.dump_blocks)
        return cl.read_container_flag +
               " does nothing without -m (with -d -m it reads the container STEM.swp); did you mean --verbose?";
    if (o.to_stdout && o.output_name_set) return "--stdout and -o both name the output; give one of them";
    if (cl.list && !cl.form_flag.empty()) return form_option_unused(cl, "--list");
    if (o.form.level == 9 && (o.form.generation == 1 || o.form.generation == 2))
        return "level 9 is recorded in format version 3 to 5; --generation=" + std::to_string(o.form.generation) +
               " writes the default level only";
    return {};
}

std::string form_option_unused(const CommandLine& cl, const char* what) {
    const std::string& f = cl.form_flag;
    std::string text = f + " has no effect on " + what + ": a container records the options it was made with";
    if (f.size() >= 2 && f[1] != '-') {
        if (f[1] == 't') text += "; did you mean --test?";
        if (f[1] == 'l') text += "; did you mean --list?";
        if (f[1] == 'h') text += "; did you mean --help?";
    }
    return text;
}

}  // namespace brevane
