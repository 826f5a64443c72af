#include "tool/run_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "tool/compress_file.h"
#include "tool/decompress_file.h"
#include "tool/file_names.h"
#include "tool/output_file.h"
#include "tool/report.h"
#include "tool/standard_input.h"

namespace brevane {

namespace {

// Standard input read whole into a temporary that takes its place, so it
// can be looked at and then read again from its start.
bool make_stdin_seekable() {
    if (::lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0) return true;
    std::FILE* tmp = spool_stdin();
    if (!tmp) return false;
    const bool ok = ::dup2(::fileno(tmp), STDIN_FILENO) >= 0;
    std::fclose(tmp);
    std::clearerr(stdin);
    return ok && std::fseek(stdin, 0, SEEK_SET) == 0;
}

}  // namespace

bool starts_with_magic(const std::string& input) {
    uint8_t head[4] = {};
    size_t n = 0;
    if (input == kStdinName) {
        if (!make_stdin_seekable()) return false;
        n = std::fread(head, 1, sizeof head, stdin);
        std::clearerr(stdin);
        std::fseek(stdin, 0, SEEK_SET);
    } else if (std::FILE* f = std::fopen(input.c_str(), "rb")) {
        n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    return is_container(head, n);
}

namespace {

// The outputs files of this call have claimed, so that two inputs never
// write one output (track.aac given twice, or two -m stems).
class OutputClaims {
public:
    bool claim(const std::string& name) {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(name, ec), ec);
        const std::string key = ec ? name : p.string();
        std::lock_guard<std::mutex> lock(mutex_);
        return claimed_.insert(key).second;
    }

private:
    std::mutex mutex_;
    std::set<std::string> claimed_;
};

// The file under name is still the one stat gave before (same file, size
// and modification time).
bool same_state(const std::string& name, const struct stat& before) {
    struct stat now;
    return ::stat(name.c_str(), &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
           now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

FileResult run_one(const BatchRequest& request, const ToolOptions& options, const std::string& input,
                   OutputClaims& claims) {
    FileResult r;
    r.input = input;
    ToolOptions o = options;
    std::error_code ec;
    if (input != kStdinName && std::filesystem::is_directory(input, ec)) {
        report(o, input, Error(kErrDirectoryInput, input));
        r.status = 2;
        return r;
    }
    o.to_stdout = writes_stdout(o, input);
    r.done = resolve_action(request.action, input);
    if (r.done == Action::compress && input != kStdinName) {
        // Compressing a container again gains nothing: it is left alone.
        const bool suffixed = has_suffix(input, kContainerSuffix);
        if (suffixed || starts_with_magic(input)) {
            if (suffixed)
                warn(o, "already has %s suffix -- ignored\n", kContainerSuffix);
            else
                warn(o, "is already a Brevane container -- ignored\n");
            r.status = 2;
            return r;
        }
    }

    if (r.done != Action::test && !o.to_stdout) {
        const std::string out =
            r.done == Action::compress ? compressed_output_name(o, input) : rebuilt_output_name(o, input);
        if (!claims.claim(out)) {
            report(o, out, Error(kErrCreateOutput, out + ": also the output of an earlier file of this call"));
            r.status = 1;
            return r;
        }
    }

    // The input as it was before the run: --rm removes only that file.
    struct stat before {};
    const bool have_before = input != kStdinName && ::stat(input.c_str(), &before) == 0;
    bool verified = false;
    bool durable = false;
    if (r.done == Action::compress) {
        const CompressOutcome c = compress_file(o, input);
        r.status = c.status;
        r.input_bytes = c.report.bytes_in;
        r.output_bytes = c.report.bytes_out;
        if (!c.outputs.empty() && !o.to_stdout) r.output = c.outputs[0];
        verified = c.report.verified;
        durable = c.durable;
    } else {
        DecompressSummary sum;
        r.status = r.done == Action::test ? test_file(o, input, &sum) : decompress_file(o, input, &sum);
        r.input_bytes = sum.input_bytes;
        r.output_bytes = sum.output_bytes;
        r.output = r.status == 0 ? sum.output : std::string();
        verified = sum.verified;
        durable = sum.durable;
    }
    if (r.status == -1) r.status = 1;

    if (request.remove_input && r.done != Action::test && (r.status == 0 || r.status == 2) && input != kStdinName) {
        // Removed only behind a regular file that holds the whole output,
        // checked and synced with its folder.
        const char* kept = nullptr;
        if (o.to_stdout)
            kept = "its output went to standard output";
        else if (!durable)
            kept = "its output is not a regular file synced to disk (a FIFO, a device, or the sync failed)";
        else if (!verified)
            kept = "its output was not checked against it (lossy, -m, --headerless or --no-verify)";
        else if (!have_before || !same_state(input, before))
            kept = "it changed while it was read";
        if (kept) {
            warn(o, "the input is kept: %s\n", kept);
        } else if (std::remove(input.c_str()) == 0) {
            r.input_removed = true;
            sync_folder_of(input);
        } else {
            warn(o, "could not remove the input: %s\n", std::strerror(errno));
            r.status = r.status == 0 ? 2 : r.status;
        }
    }
    return r;
}

}  // namespace

bool writes_stdout(const ToolOptions& o, const std::string& input) {
    return o.to_stdout || (input == kStdinName && !o.output_name_set);
}

Action resolve_action(Action requested, const std::string& input) {
    if (requested != Action::automatic) return requested;
    // A name with the container's suffix is meant for decompression, which
    // says so when the file is no container.
    if (input != kStdinName && has_suffix(input, kContainerSuffix)) return Action::decompress;
    return starts_with_magic(input) ? Action::decompress : Action::compress;
}

std::vector<FileResult> run_batch(const BatchRequest& request) {
    std::vector<FileResult> results(request.files.size());
    OutputClaims claims;
    // Outputs on one stream come one after the other, in order.
    const int wanted = request.options.to_stdout ? 1 : std::max(1, request.threads);
    const size_t threads = std::min<size_t>(size_t(wanted), request.files.size());
    // With several threads the largest files go first, so that no long run
    // is left alone at the end while the other threads are idle; results
    // stay in the order of the files.
    std::vector<size_t> order(request.files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (threads > 1) {
        std::vector<uintmax_t> sizes(order.size(), 0);
        for (size_t i = 0; i < order.size(); ++i) {
            std::error_code ec;
            const uintmax_t n = std::filesystem::file_size(request.files[i], ec);
            sizes[i] = ec ? 0 : n;
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return sizes[x] > sizes[y]; });
    }
    std::atomic<size_t> next{0};
    ProgressBoard board;
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < order.size();) {
            const size_t i = order[k];
            ToolOptions options = request.options;
            // Messages name their file.
            options.subject = request.files[i] == kStdinName ? std::string(kStdinLabel) : request.files[i];
            if (request.files.size() > 1) options.message_prefix = request.files[i] + ": ";
            if (threads > 1) options.board = &board;
            if (request.files.size() > 1) {
                char count[48];
                std::snprintf(count, sizeof count, "[%zu/%zu] ", k + 1, order.size());
                options.progress_count = count;
            }
            // One file: its independent segments take the threads (several
            // files: a thread per file, each file's segments in turn).
            options.threads = request.files.size() == 1 ? std::max(1, request.threads) : 1;
            results[i] = run_one(request, options, request.files[i], claims);
        }
    };
    if (threads <= 1) {
        work();
    } else {
        // As many workers as can be started; none: the files in turn.
        std::vector<std::thread> pool;
        try {
            for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
        } catch (const std::system_error&) {
        }
        if (pool.empty()) work();
        for (std::thread& t : pool) t.join();
    }
    return results;
}

int batch_status(const std::vector<FileResult>& results) {
    int status = 0;
    for (const FileResult& r : results) {
        if (r.status == 1) return 1;
        if (r.status == 2) status = 2;
    }
    return status;
}

}  // namespace brevane
