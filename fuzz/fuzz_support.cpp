#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "model/container.h"
#include "parse/compress_file.h"
#include "write/decompress_file.h"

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
    quiet_console();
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
        std::string d = base + "/brevane-fuzz-" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

Rebuilt decompress_bytes(const uint8_t* data, size_t size, const RunOptions& options) {
    quiet_console();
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
    Rebuilt result;
    result.status = decompress_file(*ctx, input);
    std::fflush(stdout);
    result.written = read_whole_file(output, result.aac) == FileRead::ok;
    std::filesystem::remove_all(scratch_dir());
    std::filesystem::create_directories(scratch_dir());
    return result;
}

}  // namespace brevane::fuzz
