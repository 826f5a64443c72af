// Compresses an AAC file to memory with Brevane's C++ interface, rebuilds
// it, and checks that the very bytes came back; then shows the error a
// decompression of bytes that are no container gives.
//   roundtrip_cpp FILE.aac
#include <brevane/brevane.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.aac\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<uint8_t> original((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.is_open() || original.empty()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }

    // Compress (checked: the container is rebuilt and compared before the
    // call returns), then decompress.
    brevane::CompressOptions options;
    options.name = argv[1];
    std::vector<uint8_t> container;
    brevane::CompressReport report;
    if (brevane::Error e = brevane::compress(brevane::Source::memory(original.data(), original.size()),
                                             brevane::Sink::memory(container), options, &report)) {
        std::fprintf(stderr, "compress: %s\n", brevane::error_message(e).c_str());
        return 1;
    }
    std::vector<uint8_t> rebuilt;
    brevane::DecompressReport back;
    if (brevane::Error e = brevane::decompress(brevane::Source::memory(container.data(), container.size()),
                                               brevane::Sink::memory(rebuilt), {}, &back)) {
        std::fprintf(stderr, "decompress: %s\n", brevane::error_message(e).c_str());
        return 1;
    }
    std::printf("brevane %s: %zu -> %zu -> %zu bytes, %llu frames, format version %d, %s\n",
                brevane::library_version(), original.size(), container.size(), rebuilt.size(),
                static_cast<unsigned long long>(report.frames), report.format_version,
                report.stored ? "stored" : "coded");
    if (rebuilt != original || !report.verified || !back.verified) {
        std::fprintf(stderr, "the rebuilt bytes differ from the original\n");
        return 1;
    }

    // Bytes that are no container: an error value, no output.
    const char junk[] = "these bytes are no container";
    std::vector<uint8_t> none;
    const brevane::Error e =
        brevane::decompress(brevane::Source::memory(junk, sizeof junk), brevane::Sink::memory(none), {});
    if (!e) {
        std::fprintf(stderr, "decompressing junk did not fail\n");
        return 1;
    }
    std::printf("junk: error %d: %s\n", int(e.code), brevane::error_text(e.code));
    std::printf("round trip ok\n");
    return 0;
}
