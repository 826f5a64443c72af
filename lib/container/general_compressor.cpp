#include "container/general_compressor.h"

#include <zstd.h>

#include <mutex>

namespace brevane {

namespace {
constexpr size_t kBulkBytes = size_t(1) << 20;
constexpr int kBulkTableLog = 20;

// Contexts kept for reuse, by every thread of the process. A compression
// context allocates and clears its tables (megabytes at the higher levels)
// when it is first used, a decompression context takes about 96 KB; a
// compression takes several (the size estimate, side sections, the stored
// form, the check), some on threads of its own, and a process may run many.
// A context reset with its parameters makes the same bytes as a new one.
// A compression context that grew past kKeptContextBytes (a large input at
// a high level) is freed rather than kept.
constexpr int kKeptContexts = 4;
constexpr size_t kKeptContextBytes = size_t(8) << 20;

// A few kept objects of one kind.
template <typename T>
struct Shelf {
    T* items[kKeptContexts] = {};
    int count = 0;
    T* take() { return count > 0 ? items[--count] : nullptr; }
    bool put(T* item) {
        if (count == kKeptContexts) return false;
        items[count++] = item;
        return true;
    }
};

struct KeptContexts {
    std::mutex lock;
    Shelf<ZSTD_CCtx> compressors;
    Shelf<ZSTD_DCtx> decompressors;
};

KeptContexts& kept() {
    // Never destroyed: contexts may still come back while the process ends.
    static KeptContexts* const store = new KeptContexts;
    return *store;
}

// A context with every parameter at its default but the level.
ZSTD_CCtx* take_context(int level) {
    ZSTD_CCtx* ctx = nullptr;
    {
        KeptContexts& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        ctx = k.compressors.take();
    }
    if (!ctx) ctx = ZSTD_createCCtx();
    if (!ctx) return nullptr;
    ZSTD_CCtx_reset(ctx, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
    return ctx;
}

void give_back(ZSTD_CCtx* ctx) {
    if (ZSTD_sizeof_CCtx(ctx) <= kKeptContextBytes) {
        KeptContexts& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        if (k.compressors.put(ctx)) return;
    }
    ZSTD_freeCCtx(ctx);
}

ZSTD_DCtx* take_decompressor() {
    {
        KeptContexts& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        if (ZSTD_DCtx* ctx = k.decompressors.take()) return ctx;
    }
    return ZSTD_createDCtx();
}

void give_back(ZSTD_DCtx* ctx) {
    {
        KeptContexts& k = kept();
        const std::lock_guard<std::mutex> hold(k.lock);
        if (k.decompressors.put(ctx)) return;
    }
    ZSTD_freeDCtx(ctx);
}

}  // namespace

std::vector<uint8_t> gp_compress(const uint8_t* data, size_t n, int level) {
    std::vector<uint8_t> out(ZSTD_compressBound(n));
    ZSTD_CCtx* ctx = take_context(level);
    if (!ctx) return {};
    // The match finder's tables are what the highest levels spend their
    // memory on (about 50 MB for a 4 MiB section): for sections past 1 MiB
    // they are held to 2^20 entries each, which makes those sections about
    // 0.8 % larger and the run's peak under 50 MB.
    if (n > kBulkBytes) {
        ZSTD_CCtx_setParameter(ctx, ZSTD_c_hashLog, kBulkTableLog);
        ZSTD_CCtx_setParameter(ctx, ZSTD_c_chainLog, kBulkTableLog);
    }
    const size_t got = ZSTD_compress2(ctx, out.data(), out.size(), data, n);
    give_back(ctx);
    if (ZSTD_isError(got)) return {};
    out.resize(got);
    return out;
}

bool gp_content_size(const uint8_t* head, size_t n, uint64_t& size) {
    const unsigned long long s = ZSTD_getFrameContentSize(head, n);
    if (s == ZSTD_CONTENTSIZE_ERROR || s == ZSTD_CONTENTSIZE_UNKNOWN) return false;
    size = s;
    return true;
}

bool gp_decompress(const uint8_t* data, size_t n, size_t max_size, std::vector<uint8_t>& out) {
    out.clear();
    const unsigned long long size = ZSTD_getFrameContentSize(data, n);
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > max_size) return false;
    if (ZSTD_findFrameCompressedSize(data, n) != n) return false;  // exactly one frame, nothing behind it
    out.resize(static_cast<size_t>(size));
    ZSTD_DCtx* ctx = take_decompressor();
    if (!ctx) {
        out.clear();
        return false;
    }
    const size_t got = ZSTD_decompressDCtx(ctx, out.data(), out.size(), data, n);
    give_back(ctx);
    if (ZSTD_isError(got) || got != size) {
        out.clear();
        return false;
    }
    return true;
}

// The output is only counted: a small buffer does (zstd keeps what does not
// fit for the next call).
CompressedSize::CompressedSize(int level) : ctx_(take_context(level)), buffer_(size_t(16) << 10) {}

CompressedSize::~CompressedSize() {
    if (ctx_) give_back(static_cast<ZSTD_CCtx*>(ctx_));
}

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
