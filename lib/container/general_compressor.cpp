#include "container/general_compressor.h"

#include <zstd.h>

namespace brevane {

namespace {
constexpr size_t kBulkBytes = size_t(1) << 20;
constexpr int kBulkTableLog = 20;
}  // namespace

std::vector<uint8_t> gp_compress(const uint8_t* data, size_t n, int level) {
    std::vector<uint8_t> out(ZSTD_compressBound(n));
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    if (!ctx) return {};
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
    // The match finder's tables are what the highest levels spend their
    // memory on (about 50 MB for a 4 MiB section): for sections past 1 MiB
    // they are held to 2^20 entries each, which makes those sections about
    // 0.8 % larger and the run's peak under 50 MB.
    if (n > kBulkBytes) {
        ZSTD_CCtx_setParameter(ctx, ZSTD_c_hashLog, kBulkTableLog);
        ZSTD_CCtx_setParameter(ctx, ZSTD_c_chainLog, kBulkTableLog);
    }
    const size_t got = ZSTD_compress2(ctx, out.data(), out.size(), data, n);
    ZSTD_freeCCtx(ctx);
    if (ZSTD_isError(got)) return {};
    out.resize(got);
    return out;
}

bool gp_decompress(const uint8_t* data, size_t n, size_t max_size, std::vector<uint8_t>& out) {
    out.clear();
    const unsigned long long size = ZSTD_getFrameContentSize(data, n);
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > max_size) return false;
    if (ZSTD_findFrameCompressedSize(data, n) != n) return false;  // exactly one frame, nothing behind it
    out.resize(static_cast<size_t>(size));
    const size_t got = ZSTD_decompress(out.data(), out.size(), data, n);
    if (ZSTD_isError(got) || got != size) {
        out.clear();
        return false;
    }
    return true;
}

CompressedSize::CompressedSize(int level) : ctx_(ZSTD_createCCtx()), buffer_(ZSTD_CStreamOutSize()) {
    ZSTD_CCtx_setParameter(static_cast<ZSTD_CCtx*>(ctx_), ZSTD_c_compressionLevel, level);
}

CompressedSize::~CompressedSize() { ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(ctx_)); }

void CompressedSize::update(const uint8_t* data, size_t n) {
    ZSTD_inBuffer in{data, n, 0};
    while (in.pos < in.size) {
        ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
        if (ZSTD_isError(ZSTD_compressStream2(static_cast<ZSTD_CCtx*>(ctx_), &out, &in, ZSTD_e_continue))) return;
        size_ += out.pos;
    }
}

uint64_t CompressedSize::finish() {
    ZSTD_inBuffer in{nullptr, 0, 0};
    size_t left;
    do {
        ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
        left = ZSTD_compressStream2(static_cast<ZSTD_CCtx*>(ctx_), &out, &in, ZSTD_e_end);
        if (ZSTD_isError(left)) break;
        size_ += out.pos;
    } while (left != 0);
    return size_;
}

}  // namespace brevane
