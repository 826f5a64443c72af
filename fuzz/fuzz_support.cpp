#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "container/container.h"
#include "syntax/adts_header.h"
#include "syntax/frame_syntax.h"
#include "driver/compress_file.h"
#include "driver/decompress_file.h"

namespace brevane::fuzz {

void quiet_console() {
    static const bool done = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)done;
}

RunOptions options_for_input(size_t size) {
    RunOptions o;
    switch (size % 4) {
        case 1: o.static_mode = true; break;
        case 2:
            o.static_mode = true;
            o.tns_in_static = true;
            break;
        case 3:
            o.lo_cutoff = 1000.0;
            o.hi_cutoff = 8000.0;
            break;
        default: break;
    }
    return o;
}

Compressed compress_bytes(const uint8_t* data, size_t size, const RunOptions& options,
                          std::vector<StreamEvent>* log) {
    Compressed result;
    // fmemopen needs a buffer of at least one byte; an empty input reads as
    // a stream of size 0 all the same.
    static uint8_t empty_input = 0;
    char* out_data = nullptr;
    size_t out_size = 0;
    CompressIo io;
    io.input = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(&empty_input, 1, "rb");
    if (!size && io.input) std::fseek(io.input, 0, SEEK_END);  // nothing left to read
    std::FILE* out = open_memstream(&out_data, &out_size);
    if (!io.input || !out) std::abort();
    io.outputs.push_back(out);

    auto ctx = std::make_unique<RunContext>();
    ctx->options = options;
    ctx->options.verbosity = -1;
    ctx->stream_log = log;
    CompressSummary summary;
    result.status = compress_stream(*ctx, "fuzz.aac", io, &summary);
    std::fclose(io.input);
    std::fclose(out);
    result.written = !summary.outputs.empty();
    result.container.assign(out_data, out_data + out_size);
    std::free(out_data);
    return result;
}

std::string compress_problem(const uint8_t* data, size_t size) {
    const Compressed c = compress_bytes(data, size, options_for_input(size));
    if (c.written && !container_is_well_formed(c.container)) return "the container written is not well-formed";
    if (!c.written && c.status == 0) return "success without a container";
    if (c.status != 0 && c.status != 1 && c.status != -1) return "status " + std::to_string(c.status);
    return "";
}

bool container_is_well_formed(const Bytes& container) {
    if (container.size() < 4 || int32_t(get_u32le(container.data())) < 0) return false;
    size_t pos = 4;
    Bytes stream;
    for (int s = 0; s < kNumStreams; ++s)
        if (!take_stream_section(container, pos, stream)) return false;
    return pos == container.size();
}

namespace {

// A folder of this process's own on a memory file system when there is one.
const std::string& scratch_dir() {
    static const std::string dir = [] {
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        return base + "/brevane-fuzz-" + std::to_string(getpid());
    }();
    return dir;
}

}  // namespace

Rebuilt decompress_bytes(const uint8_t* data, size_t size, const RunOptions& options) {
    std::filesystem::create_directories(scratch_dir());
    const std::string input = scratch_dir() + "/in.swp";
    const std::string output = scratch_dir() + "/in_rec.aac";
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }
    std::remove(output.c_str());
    auto ctx = std::make_unique<RunContext>();
    ctx->options = options;
    ctx->options.compress = false;
    ctx->options.verbosity = -1;
    Rebuilt result;
    result.status = decompress_file(*ctx, input);
    std::fflush(stdout);
    result.written = read_whole_file(output, result.aac) == FileRead::ok;
    std::filesystem::remove_all(scratch_dir());  // nothing of the run stays behind
    return result;
}

namespace {

using List = std::vector<int32_t>;
// In a header list of the default (non-static) mode.
constexpr int kAdtsFrameLengthIndex = adts_list_position(&AdtsHeader::aac_frame_length);
constexpr int kAdtsCrcIndex = kAdtsFieldCount;

// The lists each stream flushed, in order.
std::vector<std::vector<List>> lists_by_stream(const std::vector<StreamEvent>& log) {
    std::vector<std::vector<List>> lists(kNumStreams);
    std::vector<List> pending(kNumStreams);
    for (const StreamEvent& e : log) {
        if (e.flush) {
            lists[e.stream].push_back(pending[e.stream]);
            pending[e.stream].clear();
        } else {
            pending[e.stream].push_back(e.value);
        }
    }
    return lists;
}

List comparable_adts(const List& l) {
    List out;
    for (size_t i = 0; i < l.size(); ++i)
        if (i != kAdtsFrameLengthIndex && i != kAdtsCrcIndex) out.push_back(l[i]);
    return out;
}

// A block's element list: a single channel element gives id, tag, pulse
// flag, gain-control flag and the id of the next element; a channel pair
// gives id, tag, common_window, the M/S values and then the two flags of
// each channel.
List comparable_stc(const List& l) {
    List out;
    size_t i = 0;
    while (i < l.size()) {
        if (l[i] == kIdSce && i + 1 < l.size()) {
            out.insert(out.end(), l.begin() + long(i), l.begin() + long(i) + 2);
            i += 5;
        } else if (l[i] == kIdCpe && l.size() - i >= 7) {
            out.insert(out.end(), l.begin() + long(i), l.end() - 4);
            i = l.size();
        } else {
            out.push_back(l[i]);
            ++i;
        }
    }
    return out;
}

// The pulse_data_present flag of every individual channel stream, in the
// order in which their section data was flushed, from the element lists.
std::vector<bool> pulse_flags(const std::vector<List>& stc_lists) {
    std::vector<bool> flags;
    for (const List& l : stc_lists) {
        if (l.size() >= 5 && l[0] == kIdSce) flags.push_back(l[2] != 0);
        if (l.size() >= 7 && l[0] == kIdCpe) {
            flags.push_back(l[l.size() - 4] != 0);
            flags.push_back(l[l.size() - 2] != 0);
        }
    }
    return flags;
}

// Positions of the codebook values in a section list (codebook, then length
// increments while an increment is the escape value), or nothing when the
// list does not parse exactly with that escape value.
std::vector<size_t> codebook_positions(const List& l, int32_t escape) {
    std::vector<size_t> at;
    size_t i = 0;
    while (i < l.size()) {
        at.push_back(i++);
        do {
            if (i >= l.size()) return {};
        } while (l[i++] == escape);
    }
    return at;
}

// Folding pulses into the spectrum can take a value past what its section's
// codebook carries; the writer then moves the section to a larger codebook.
// True when the rebuilt section list differs from the original only so.
bool codebooks_raised_only(const List& original, const List& rebuilt) {
    if (original.size() != rebuilt.size()) return false;
    for (const int32_t escape : {31, 7}) {
        const std::vector<size_t> at = codebook_positions(original, escape);
        if (at.empty()) continue;
        std::vector<bool> is_codebook(original.size(), false);
        for (size_t p : at) is_codebook[p] = true;
        bool ok = true;
        for (size_t i = 0; i < original.size() && ok; ++i) {
            if (original[i] == rebuilt[i]) continue;
            ok = is_codebook[i] && original[i] >= 1 && original[i] < rebuilt[i] && rebuilt[i] <= 11;
        }
        if (ok) return true;
    }
    return false;
}

std::string describe(const char* what, int stream, size_t list, const List& a, const List& b) {
    char line[256];
    std::snprintf(line, sizeof line, "%s in stream %s, list %zu (%zu vs %zu values)", what, kStreamNames[stream], list,
                  a.size(), b.size());
    std::string text = line;
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
        std::snprintf(line, sizeof line, "; first difference at value %zu: original %d, rebuilt %d", i,
                      i < a.size() ? a[i] : -99999, i < b.size() ? b[i] : -99999);
        text += line;
        break;
    }
    return text;
}

}  // namespace

std::string round_trip_difference(const uint8_t* data, size_t size) {
    const RunOptions options{};
    std::vector<StreamEvent> original_log;
    const Compressed original = compress_bytes(data, size, options, &original_log);
    if (original.status != 0) return "";  // refused, or stopped on a frame error
    if (!original.written || !container_is_well_formed(original.container))
        return "a clean compression wrote no well-formed container";

    const Rebuilt rebuilt = decompress_bytes(original.container.data(), original.container.size(), options);
    if (rebuilt.status != 0 || !rebuilt.written)
        return "the container of a clean compression does not decompress (status " + std::to_string(rebuilt.status) +
               ")";
    std::vector<StreamEvent> rebuilt_log;
    const Compressed again = compress_bytes(rebuilt.aac.data(), rebuilt.aac.size(), options, &rebuilt_log);
    if (again.status != 0)
        return "the rebuilt file does not compress cleanly (status " + std::to_string(again.status) + ")";

    const auto a = lists_by_stream(original_log);
    const auto b = lists_by_stream(rebuilt_log);
    const std::vector<bool> pulses = pulse_flags(a[STC]);
    for (int s = 0; s < kNumStreams; ++s) {
        for (size_t i = 0; i < a[s].size() && i < b[s].size(); ++i) {
            List x = a[s][i], y = b[s][i];
            if (s == ADTS) {
                x = comparable_adts(x);
                y = comparable_adts(y);
            } else if (s == STC) {
                x = comparable_stc(x);
                y = comparable_stc(y);
            }
            if (s == SBN && i < pulses.size() && pulses[i] && codebooks_raised_only(x, y)) continue;
            if (x != y) return describe("values differ", s, i, x, y);
        }
        if (a[s].size() != b[s].size()) return describe("list count differs", s, a[s].size(), {}, {});
    }
    return "";
}

}  // namespace brevane::fuzz
