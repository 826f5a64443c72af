#include "container/general_compressor.h"

#include <zstd.h>

namespace brevane {

namespace {
constexpr size_t kBulkBytes = size_t(1) << 20;
constexpr int kBulkTableLog = 20;

// Compression contexts kept for reuse by the calling thread. A context
// allocates and clears its tables (megabytes at the higher levels) when it
// is first used; a compression takes several (the size estimate, side
// sections, the stored form), and a process may run many. A context reset
// with its parameters makes the same bytes as a new one. One that grew past
// kKeptContextBytes (a large input at a high level) is freed rather than
// kept.
constexpr int kKeptContexts = 2;
constexpr size_t kKeptContextBytes = size_t(8) << 20;

thread_local bool contexts_gone = false;

struct KeptContexts {
    ZSTD_CCtx* kept[kKeptContexts] = {};
    int count = 0;
    KeptContexts() = default;
    KeptContexts(const KeptContexts&) = delete;
    KeptContexts& operator=(const KeptContexts&) = delete;
    ~KeptContexts() {
        contexts_gone = true;
        while (count > 0) ZSTD_freeCCtx(kept[--count]);
    }
};

thread_local KeptContexts contexts;

// A context with every parameter at its default but the level.
ZSTD_CCtx* take_context(int level) {
    ZSTD_CCtx* ctx = !contexts_gone && contexts.count > 0 ? contexts.kept[--contexts.count] : ZSTD_createCCtx();
    if (!ctx) return nullptr;
    ZSTD_CCtx_reset(ctx, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
    return ctx;
}

void give_back(ZSTD_CCtx* ctx) {
    if (!contexts_gone && contexts.count < kKeptContexts && ZSTD_sizeof_CCtx(ctx) <= kKeptContextBytes)
        contexts.kept[contexts.count++] = ctx;
    else
        ZSTD_freeCCtx(ctx);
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

namespace {

// The calling thread's decompression context (one is about 96 KB), kept
// for the next call.
struct KeptDecompressor {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    KeptDecompressor() = default;
    KeptDecompressor(const KeptDecompressor&) = delete;
    KeptDecompressor& operator=(const KeptDecompressor&) = delete;
    ~KeptDecompressor() { ZSTD_freeDCtx(ctx); }
};

}  // namespace

bool gp_decompress(const uint8_t* data, size_t n, size_t max_size, std::vector<uint8_t>& out) {
    out.clear();
    const unsigned long long size = ZSTD_getFrameContentSize(data, n);
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > max_size) return false;
    if (ZSTD_findFrameCompressedSize(data, n) != n) return false;  // exactly one frame, nothing behind it
    out.resize(static_cast<size_t>(size));
    thread_local KeptDecompressor kept;
    const size_t got = kept.ctx ? ZSTD_decompressDCtx(kept.ctx, out.data(), out.size(), data, n)
                                : ZSTD_decompress(out.data(), out.size(), data, n);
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
