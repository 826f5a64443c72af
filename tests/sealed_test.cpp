// Sealed containers: every section checked in its place, every segment's
// frames against a checksum of their own, a lossy container's whole rebuild
// against the checksum it records. Damage of any shape stops the rebuild
// where it is, and what a salvage may keep is proven to be the original's
// first bytes, whatever the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "container/checksum.h"
#include "container/format.h"
#include "fuzz/fuzz_support.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

using Bytes = std::vector<uint8_t>;

// One section of a container as it stands in the file.
struct Span {
    uint8_t tag = 0;
    size_t at = 0;    // its first byte (the tag)
    size_t size = 0;  // all its bytes
};

std::vector<Span> spans_of(const Bytes& c) {
    std::vector<Span> out;
    size_t pos = header_size(c.data());
    while (pos + kSectionOverhead <= c.size()) {
        const SectionHead h = section_head(c.data() + pos);
        out.push_back({h.tag, pos, size_t(h.length) + kSectionOverhead});
        pos += out.back().size;
        if (h.tag == kSectionEnd) break;
    }
    return out;
}

Bytes bytes_of(const Bytes& c, const Span& s) { return Bytes(c.begin() + long(s.at), c.begin() + long(s.at + s.size)); }

// Every section's checksum made right for the place it now stands in, as
// a writer that moved sections on purpose would.
Bytes resealed(const Bytes& c) { return fuzz::resealed(c.data(), c.size()); }

struct Rebuilt {
    Error error;
    Bytes bytes;
    DecompressReport report;
};

Rebuilt rebuild(const Bytes& container, int threads) {
    Rebuilt r;
    DecompressOptions options;
    options.threads = threads;
    options.name = "sealed";
    r.error = decompress(Source::memory(container.data(), container.size()), Sink::memory(r.bytes), options,
                         &r.report);
    return r;
}

Bytes compress_bytes(const Bytes& input, double hi_cutoff = 0.0) {
    CompressOptions options;
    options.segment_frames = 64;
    options.form.hi_cutoff = hi_cutoff;
    options.name = "in.aac";
    Bytes container;
    CompressReport report;
    EXPECT_FALSE(compress(Source::memory(input.data(), input.size()), Sink::memory(container), options, &report));
    EXPECT_FALSE(report.stored);
    return container;
}

// The bytes where the n-th section of this tag starts and where the
// section behind the n-th segment check ends.
size_t nth(const std::vector<Span>& spans, uint8_t tag, int n) {
    int seen = 0;
    for (size_t i = 0; i < spans.size(); ++i)
        if (spans[i].tag == tag && seen++ == n) return i;
    return spans.size();
}

}  // namespace

TEST(Sealed, DamageOfEveryShapeStopsAtItAndSalvageKeepsOnlyTheOriginalsPrefix) {
    if (!require_ffmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the fixture";
    AacFixture f = aac_fixture("lc", 44100, 2, "mix");
    f.seconds = 8.0;
    const Bytes input = read_file(make_aac(f));
    ASSERT_FALSE(input.empty());
    const Bytes container = compress_bytes(input);
    ASSERT_TRUE(container[5] & kFlagSealed);
    const std::vector<Span> spans = spans_of(container);
    const size_t second = nth(spans, kSectionCodedStreams, 1), third = nth(spans, kSectionCodedStreams, 2);
    ASSERT_LT(third + 1, spans.size());
    ASSERT_EQ(spans[second + 1].tag, kSectionSegmentCheck);

    // Sections [first, last) of the container, in another order or not at all.
    const auto with = [&](const std::vector<size_t>& order) {
        Bytes out(container.begin(), container.begin() + long(header_size(container.data())));
        for (size_t i : order) {
            const Bytes b = bytes_of(container, spans[i]);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    };
    std::vector<size_t> all(spans.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    const auto without = [&](size_t from, size_t to) {
        std::vector<size_t> o;
        for (size_t i : all)
            if (i < from || i >= to) o.push_back(i);
        return o;
    };
    std::vector<size_t> swapped = all;
    std::swap(swapped[second], swapped[third]);
    std::swap(swapped[second + 1], swapped[third + 1]);
    std::vector<size_t> repeated = all;
    repeated.insert(repeated.begin() + long(third), {second, second + 1});
    // A patched byte in the third segment's frames: the payload of the
    // segment's check itself, made to say otherwise, its place resealed.
    Bytes wrong_check = container;
    wrong_check[spans[third + 1].at + 9] ^= 0x40;
    wrong_check = resealed(wrong_check);

    struct Case {
        const char* name;
        Bytes damaged;
        ErrorCode code;
        size_t proven_through;  // index of the last section whose bytes are proven
    };
    const Case cases[] = {
        {"two segments swapped", with(swapped), kErrContainerChecksum, second - 1},
        {"a segment dropped", with(without(second, second + 2)), kErrContainerChecksum, second - 1},
        {"a segment repeated", with(repeated), kErrContainerChecksum, third - 1},
        {"swapped, each checksum remade for its new place", resealed(with(swapped)), kErrOriginalChecksum,
         second - 1},
        {"a segment check that does not match", wrong_check, kErrOriginalChecksum, third - 1},
        {"a segment without its check", resealed(with(without(second + 1, second + 2))), kErrCorruptInput,
         second - 1},
    };
    // The original's bytes that the sections through `last` rebuild.
    const Rebuilt whole = rebuild(container, 1);
    ASSERT_FALSE(whole.error) << error_message(whole.error);
    ASSERT_EQ(whole.bytes, input);
    EXPECT_TRUE(whole.report.sealed);
    EXPECT_EQ(whole.report.proven_bytes, input.size());
    const auto prefix_through = [&](size_t last) {
        Bytes cut = with(std::vector<size_t>(all.begin(), all.begin() + long(last + 1)));
        const Rebuilt r = rebuild(cut, 1);
        return r.report.proven_bytes;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t want = prefix_through(c.proven_through);
        ASSERT_GT(want, 0u);
        for (int threads : {1, 3}) {
            SCOPED_TRACE(threads);
            const Rebuilt r = rebuild(c.damaged, threads);
            EXPECT_EQ(r.error.code, c.code) << error_message(r.error);
            EXPECT_TRUE(r.report.sealed);
            EXPECT_EQ(r.report.proven_bytes, want);
            ASSERT_LE(r.report.proven_bytes, r.bytes.size());
            EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.begin() + long(r.report.proven_bytes), input.begin()));
        }
    }
}

TEST(Sealed, LossyContainerChecksWhatItRebuilds) {
    if (!require_ffmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the fixture";
    AacFixture f = aac_fixture("lc", 44100, 2, "mix");
    f.seconds = 2.0;
    const Bytes input = read_file(make_aac(f));
    const Bytes container = compress_bytes(input, 8000.0);
    ASSERT_TRUE(container[5] & kFlagLossy);
    const std::vector<Span> spans = spans_of(container);
    ASSERT_GE(spans.size(), 2u);
    const Span check = spans[spans.size() - 2];
    ASSERT_EQ(check.tag, kSectionRebuiltCheck);
    const Rebuilt r = rebuild(container, 1);
    ASSERT_FALSE(r.error) << error_message(r.error);
    EXPECT_EQ(r.report.proven_bytes, r.bytes.size());
    EXPECT_EQ(get_u64(container.data() + check.at + 9), r.bytes.size());
    EXPECT_EQ(get_u64(container.data() + check.at + 17), checksum64(r.bytes.data(), r.bytes.size()));

    Bytes wrong = container;
    wrong[check.at + 17] ^= 1;
    Bytes dropped(container.begin(), container.begin() + long(check.at));
    dropped.insert(dropped.end(), container.begin() + long(check.at + check.size), container.end());
    for (const Bytes& damaged : {resealed(wrong), resealed(dropped)}) {
        const Rebuilt d = rebuild(damaged, 1);
        EXPECT_TRUE(d.error) << "a lossy rebuild went unchecked";
        EXPECT_EQ(d.report.proven_bytes, 0u);
    }
}
