#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "container/container.h"
#include "container/format.h"
#include "syntax/adts_header.h"
#include "syntax/frame_syntax.h"
#include "engine/compress_file.h"
#include "engine/decompress_file.h"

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
    const RunOptions options = options_for_input(size);
    const Compressed c = compress_bytes(data, size, options);
    if (c.written && !container_is_well_formed(c.container)) return "the container written is not well-formed";
    if (!c.written && c.status == 0) return "success without a container";
    // A lossy option ends a run that wrote its output with the warning
    // status; without one, that status means the check failed.
    const bool lossy = options.static_mode || options.lo_cutoff > 0 || options.hi_cutoff > 0;
    if (c.status == 2 && lossy && c.written) return "";
    if (c.status != 0 && c.status != 1) return "status " + std::to_string(c.status);
    return "";
}

bool container_is_well_formed(const Bytes& container) {
    if (has_container_magic(container.data(), container.size())) {
        ContainerHeader header;
        std::vector<SectionView> sections;
        return !parse_container(container.data(), container.size(), "fuzz.swp", header, sections);
    }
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

std::string round_trip_difference(const uint8_t* data, size_t size) {
    // Segments of a few frames, so that short inputs have several
    // independent ones; odd sizes code and rebuild them on two threads.
    RunOptions options{};
    options.segment_frames = 8;
    options.threads = size % 2 ? 2 : 1;
    const Compressed original = compress_bytes(data, size, options);
    // Refused, or no frame could be parsed: nothing to rebuild.
    if (original.status != 0 && original.status != 2) return "";
    if (!original.written || !container_is_well_formed(original.container))
        return "a compression that succeeded wrote no well-formed container";

    const Rebuilt rebuilt = decompress_bytes(original.container.data(), original.container.size(), options);
    if (rebuilt.status != 0 || !rebuilt.written)
        return "the container does not decompress (status " + std::to_string(rebuilt.status) + ")";
    if (rebuilt.aac.size() != size) {
        return "the rebuilt file has " + std::to_string(rebuilt.aac.size()) + " bytes, the input " +
               std::to_string(size);
    }
    for (size_t i = 0; i < size; ++i)
        if (rebuilt.aac[i] != data[i]) return "the rebuilt file differs from the input at byte " + std::to_string(i);
    return "";
}

}  // namespace brevane::fuzz
