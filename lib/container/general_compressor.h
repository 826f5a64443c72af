#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevane {

// The general-purpose compressor (zstd) for what the models do not cover:
// the stored form of a whole input and bulky side data.
constexpr int kStoredLevel = 19;     // the stored form of an input
constexpr int kSideDataLevel = 19;   // side-data sections
constexpr int kQuickLevel = 3;       // a quick size estimate

std::vector<uint8_t> gp_compress(const uint8_t* data, size_t n, int level);

// The size the general-purpose compressor makes of data given piece by
// piece, without keeping its output.
class CompressedSize {
public:
    explicit CompressedSize(int level);
    ~CompressedSize();
    CompressedSize(const CompressedSize&) = delete;
    CompressedSize& operator=(const CompressedSize&) = delete;
    void update(const uint8_t* data, size_t n);
    uint64_t finish();

private:
    void* ctx_;  // ZSTD_CCtx
    std::vector<uint8_t> buffer_;
    uint64_t size_ = 0;
};

// Decompresses a frame made by gp_compress. False when the bytes are not
// one complete frame or would give more than max_size bytes.
bool gp_decompress(const uint8_t* data, size_t n, size_t max_size, std::vector<uint8_t>& out);

// The size a frame made by gp_compress gives, from its first bytes (at
// most kFrameHeadBytes); false when they do not say.
constexpr size_t kFrameHeadBytes = 18;
bool gp_content_size(const uint8_t* head, size_t n, uint64_t& size);

}  // namespace brevane
