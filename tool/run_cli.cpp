#include "tool/run_cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "tool/banner.h"
#include "tool/input_list.h"
#include "tool/list_output.h"
#include "tool/read_options.h"
#include "tool/signal_cleanup.h"
#include "tool/cleanup_list.h"
#include "tool/report.h"
#include "tool/run_batch.h"
#include "tool/standard_input.h"

namespace brevane {

namespace {

// The program's own name for messages: argv[0] without its directory.
const char* program_name(int argc, const char* const* argv) {
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "brevane";
    const char* slash = std::strrchr(argv[0], '/');
    return slash ? slash + 1 : argv[0];
}

int usage_error(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, what.c_str(), program);
    return 1;
}

// --list: each container's header, in the order given.
int list_files(const CommandLine& cl) {
    int status = 0;
    for (const std::string& name : cl.files) {
        const bool from_stdin = name == kStdinName;
        const std::string label = from_stdin ? std::string(kStdinLabel) : name;
        std::error_code ec;
        if (!from_stdin && std::filesystem::is_directory(name, ec)) {
            report(cl.options, name, Error(kErrDirectoryInput, name));
            status = std::max(status, 2);
            continue;
        }
        Error e(kErrReadInput, label);
        std::FILE* f = from_stdin ? spool_stdin(&e) : std::fopen(name.c_str(), "rb");
        ContainerInfo listing;
        if (f) e = inspect(Source::file(f), listing);
        else if (!from_stdin) e = Error(kErrOpenInput, name + ": " + std::strerror(errno));
        if (f) std::fclose(f);
        if (e.code == kErrCorruptInput && !listing.self_describing) e = Error(kErrNotContainer, label);
        if (e) {
            report(cl.options, label, e);
            status = 1;
            continue;
        }
        print_listing(stdout, label, listing);
    }
    return status;
}

// Checks of the whole call before any file is touched; the reason, or "".
std::string check_call(const CommandLine& cl) {
    const ToolOptions& o = cl.options;
    int stdin_uses = 0;
    bool any_stdout = false;
    for (const std::string& f : cl.files) {
        stdin_uses += f == kStdinName;
        any_stdout = any_stdout || writes_stdout(o, f);
    }
    if (stdin_uses > 1) return "standard input (-) can be read only once";
    if (o.output_name_set && cl.files.size() > 1) return "-o names the output of one input file only";
    if (o.dump_blocks && any_stdout) return "-m writes ten files, not standard output";
    if (o.to_stdout && cl.files.size() > 1 && cl.action != Action::decompress && cl.action != Action::test)
        return "--stdout takes one input file (containers cannot follow each other on one stream)";
    if (any_stdout && cl.action != Action::test && !cl.list && !o.force && ::isatty(STDOUT_FILENO))
        return "refusing to write binary data to a terminal (-f forces it)";
    // A container records the coding options it was made with; only the
    // headerless form and the -m files need them again.
    if (!cl.form_flag.empty() && !o.dump_blocks && cl.action != Action::compress)
        for (const std::string& f : cl.files)
            if (resolve_action(cl.action, f) != Action::compress && starts_with_magic(f))
                return form_option_unused(cl, cl.action == Action::test ? "--test" : "decompression");
    return {};
}

// Whether standard output is a file or a pipe: where an xz or gzip user
// who typed -c expected the output.
bool stdout_is_file_or_pipe() {
    struct stat st;
    return ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
}

void print_summary(const std::vector<FileResult>& results, const ToolOptions& o) {
    if (o.verbosity < 1 || results.size() < 2) return;
    int ok = 0, warned = 0, failed = 0, removed = 0;
    uint64_t in = 0, out = 0;
    for (const FileResult& r : results) {
        if (r.status == 1) {
            ++failed;
            continue;
        }
        ++ok;
        warned += r.status == 2;
        removed += r.input_removed;
        in += r.input_bytes;
        out += r.output_bytes;
    }
    std::fprintf(stderr, "%zu files: %d succeeded", results.size(), ok);
    if (warned) std::fprintf(stderr, " (%d with warnings)", warned);
    std::fprintf(stderr, ", %d failed", failed);
    if (removed) std::fprintf(stderr, ", %d inputs removed", removed);
    if (in > 0)
        std::fprintf(stderr, "; %llu -> %llu bytes (%.2f %%)", static_cast<unsigned long long>(in),
                     static_cast<unsigned long long>(out), 100.0 * double(out) / double(in));
    std::fprintf(stderr, "\n");
}

void print_result_lines(const std::vector<FileResult>& results, const ToolOptions& o) {
    if (o.verbosity < 2) return;
    for (const FileResult& r : results) {
        if (r.status == 1 || r.done == Action::test) continue;
        const std::string out = r.output.empty() ? "(stdout)" : r.output;
        std::fprintf(stderr, "%s -> %s: %llu -> %llu bytes", r.input.c_str(), out.c_str(),
                     static_cast<unsigned long long>(r.input_bytes), static_cast<unsigned long long>(r.output_bytes));
        if (r.input_bytes > 0) std::fprintf(stderr, " (%.2f %%)", 100.0 * double(r.output_bytes) / double(r.input_bytes));
        std::fprintf(stderr, "%s\n", r.input_removed ? ", input removed" : "");
    }
    if (results.size() == 1 && results[0].status == 0 && results[0].done == Action::compress)
        std::fprintf(stderr, "\n Complete!\n");
}

}  // namespace

int run_cli(int argc, const char* const* argv) {
    // Past a file size limit a write must fail (and be reported) instead of
    // ending the process with a half-written file.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const char* program = program_name(argc, argv);
    CommandLine cl;
    if (!read_command_line(argc, argv, cl)) return usage_error(program, cl.error);
    if (cl.help) {
        print_banner(stdout);
        print_usage(stdout, program);
        return 0;
    }
    if (cl.version) {
        print_version(stdout);
        return 0;
    }
    if (cl.options.verbosity >= 2) print_banner(stderr);
    if (cl.files.empty()) {
        // As xz and zstd do: with no file, standard input unless it is a terminal.
        if (::isatty(STDIN_FILENO)) return usage_error(program, "no input file");
        cl.files.push_back(kStdinName);
    }
    bool unreadable_folder = false;
    cl.files = expand_folders(cl.files, cl.action, cl.list, cl.recursive, cl.options, unreadable_folder);
    const std::string problem = check_call(cl);
    if (!problem.empty()) return usage_error(program, problem);
    if (cl.remove_input && cl.options.to_stdout) {
        // As xz, gzip and zstd do: a stream is no place to keep the only copy.
        if (cl.options.verbosity >= 1)
            std::fprintf(stderr, "%s: --rm is ignored with --stdout: the inputs are kept\n", program);
        cl.remove_input = false;
    }

    // Temporaries are removed when a signal ends the run; the signals are
    // taken before any other thread starts.
    CleanupList cleanup;
    SignalCleanup signals(cleanup);
    cl.options.cleanup = &cleanup;
    if (cl.list) {
        const int status = list_files(cl);
        return unreadable_folder ? 1 : status;
    }

    BatchRequest request;
    request.options = cl.options;
    request.options.progress = ::isatty(STDERR_FILENO) != 0;
    request.action = cl.action;
    request.remove_input = cl.remove_input;
    request.threads = cl.threads > 0 ? cl.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    request.files = cl.files;
    const std::vector<FileResult> results = run_batch(request);
    if (cl.letter_c && !cl.options.to_stdout && cl.options.verbosity == 1 && stdout_is_file_or_pipe())
        for (const FileResult& r : results)
            if (!r.output.empty())
                std::fprintf(stderr, "%s: %s: compressed to %s (-c means --compress; --stdout writes to standard output)\n",
                             program, r.input.c_str(), r.output.c_str());
    print_result_lines(results, cl.options);
    print_summary(results, cl.options);
    std::fflush(stdout);
    return unreadable_folder ? 1 : batch_status(results);
}

}  // namespace brevane
