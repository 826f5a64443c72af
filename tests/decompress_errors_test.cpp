// Damaged, cut and missing inputs of decompression: a clear message, a
// non-zero status, no crash, no hang, and no partial output left behind.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/test_support.h"

using namespace brevane::test;

namespace {

constexpr int kSanitizerStatus = 86;
constexpr int kTimeoutStatus = 124;

struct Outcome {
    int status;
    std::string output;
};

Outcome decompress(const std::string& args) {
    Outcome o;
    o.status = run_command("ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=exitcode=86:halt_on_error=1 timeout 120 '" +
                               std::string(BREVANE_BINARY) + "' -d " + args,
                           &o.output);
    return o;
}

// A compressed stereo file (the container and its -m files) to damage.
struct Compressed {
    std::string stem;
    std::vector<uint8_t> container;
};

const Compressed& compressed() {
    static const Compressed c = [] {
        Compressed r;
        AacFixture f;
        f.seconds = 0.5;
        const std::string source = make_aac(f);
        if (source.empty()) return r;
        const std::string input = temp_path("damage_source.aac");
        write_file(input, read_file(source));
        r.stem = input.substr(0, input.rfind('.'));
        if (run_brevane("'" + input + "'") != 0 || run_brevane("-m '" + input + "'") != 0) return Compressed{};
        r.container = read_file(r.stem + ".swp");
        return r;
    }();
    return c;
}

// Checks a run that must be refused; returns true when it was.
void expect_refused(const Outcome& o, const std::string& rebuilt, const std::string& what) {
    EXPECT_NE(o.status, 0) << what << "\n" << o.output;
    EXPECT_NE(o.status, kSanitizerStatus) << what << "\n" << o.output;
    EXPECT_NE(o.status, kTimeoutStatus) << what << " hung";
    EXPECT_TRUE(o.output.find("Corrupt or truncated input file") != std::string::npos ||
                o.output.find("Couldn't open input file") != std::string::npos)
        << what << "\n" << o.output;
    EXPECT_FALSE(file_exists(rebuilt)) << what << ": output left behind";
    EXPECT_FALSE(file_exists(rebuilt + ".part")) << what << ": partial output left behind";
}

}  // namespace

TEST(DecompressErrors, TruncatedContainers) {
    const Compressed& c = compressed();
    if (c.container.empty()) GTEST_SKIP() << "ffmpeg is not available";
    const std::string damaged = temp_path("truncated.swp");
    const std::string rebuilt = temp_path("truncated_rec.aac");
    const size_t n = c.container.size();
    for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(9), size_t(60), n / 3, n / 2, n - 100, n - 1}) {
        write_file(damaged, std::vector<uint8_t>(c.container.begin(), c.container.begin() + static_cast<long>(cut)));
        expect_refused(decompress("'" + damaged + "'"), rebuilt, "cut at " + std::to_string(cut));
    }
    // One byte too many is as inconsistent as one too few.
    std::vector<uint8_t> longer = c.container;
    longer.push_back(0);
    write_file(damaged, longer);
    expect_refused(decompress("'" + damaged + "'"), rebuilt, "one byte appended");
}

TEST(DecompressErrors, RandomBytesAndMissingFiles) {
    const Compressed& c = compressed();
    if (c.container.empty()) GTEST_SKIP() << "ffmpeg is not available";
    std::mt19937 rng(5);
    const std::string junk = temp_path("junk.swp");
    const std::string rebuilt = temp_path("junk_rec.aac");
    for (size_t size : {1, 7, 48, 1000, 70000}) {
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        write_file(junk, bytes);
        expect_refused(decompress("'" + junk + "'"), rebuilt, std::to_string(size) + " random bytes");
    }
    // The intact file decompresses (the refusals above are not a broken path).
    write_file(junk, c.container);
    EXPECT_EQ(decompress("'" + junk + "'").status, 0);
    std::remove(rebuilt.c_str());

    expect_refused(decompress("'" + temp_path("no_such_file.swp") + "'"), temp_path("no_such_file_rec.aac"),
                   "missing container");

    // -m: one of the ten per-stream files is missing.
    const std::string scf = c.stem + "_SCF.csv";
    const std::vector<uint8_t> keep = read_file(scf);
    std::remove(scf.c_str());
    Outcome o = decompress("-m '" + c.stem + "'");
    expect_refused(o, c.stem + "_rec.aac", "missing _SCF.csv");
    EXPECT_NE(o.output.find(scf), std::string::npos) << o.output;
    // ... or cut short.
    write_file(scf, std::vector<uint8_t>(keep.begin(), keep.begin() + static_cast<long>(keep.size() / 2)));
    expect_refused(decompress("-m '" + c.stem + "'"), c.stem + "_rec.aac", "cut _SCF.csv");
    write_file(scf, keep);
}

TEST(DecompressErrors, ScrambledStreamsBehindValidLengths) {
    const Compressed& c = compressed();
    if (c.container.empty()) GTEST_SKIP() << "ffmpeg is not available";
    std::mt19937 rng(9);
    const std::string damaged = temp_path("scrambled.swp");
    const std::string rebuilt = temp_path("scrambled_rec.aac");
    // Overwrite the bytes of each stream (lengths kept) with random bytes.
    size_t pos = 4;
    int stream = 0;
    while (pos + 4 <= c.container.size() && stream < 10) {
        const size_t len = c.container[pos] | c.container[pos + 1] << 8 | c.container[pos + 2] << 16 |
                           size_t(c.container[pos + 3]) << 24;
        if (len > 8) {
            std::vector<uint8_t> bytes = c.container;
            for (size_t i = pos + 5; i < pos + 4 + len; ++i) bytes[i] = static_cast<uint8_t>(rng());
            write_file(damaged, bytes);
            expect_refused(decompress("'" + damaged + "'"), rebuilt, "stream " + std::to_string(stream) + " scrambled");
        }
        pos += 4 + len;
        ++stream;
    }
}

TEST(DecompressErrors, BitFlipsNeverCrashOrHangAndAreMostlyCaught) {
    const Compressed& c = compressed();
    if (c.container.empty()) GTEST_SKIP() << "ffmpeg is not available";
    std::mt19937 rng(13);
    const std::string damaged = temp_path("flipped.swp");
    const std::string rebuilt = temp_path("flipped_rec.aac");
    const int kFlips = 60;
    int refused = 0;
    for (int i = 0; i < kFlips; ++i) {
        std::vector<uint8_t> bytes = c.container;
        const size_t at = rng() % bytes.size();
        bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        write_file(damaged, bytes);
        const Outcome o = decompress("'" + damaged + "'");
        ASSERT_NE(o.status, kSanitizerStatus) << "flip at " << at << "\n" << o.output;
        ASSERT_NE(o.status, kTimeoutStatus) << "flip at " << at << " hung";
        ASSERT_TRUE(o.status == 0 || o.status == 1) << "flip at " << at << "\n" << o.output;
        if (o.status != 0) {
            ++refused;
            expect_refused(o, rebuilt, "flip at " + std::to_string(at));
        }
        std::remove(rebuilt.c_str());
    }
    // A flip in the last bytes of a stream can leave every decoded value
    // unchanged; almost every other flip desynchronises its decoder.
    std::printf("[ bit flips ] %d of %d single-bit flips refused\n", refused, kFlips);
    EXPECT_GE(refused * 10, kFlips * 8);
}
