// Damaged, cut and missing inputs of decompression: a clear message, a
// non-zero status, no crash, no hang, and no output that looks complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "tests/test_support.h"

using namespace brevane;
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

// A compressed stereo file (the headerless container and its -m files) to
// damage.
struct Compressed {
    std::string stem;
    std::vector<uint8_t> container;
};

// Made once; when it cannot be made, it is tried again by each test that
// needs it, so that each says why.
Compressed make_compressed() {
    Compressed r;
    AacFixture f;
    f.seconds = 0.5;
    const std::string source = make_aac(f);
    if (source.empty()) return r;
    const std::string input = temp_path("damage_source.aac");
    write_file(input, read_file(source));
    r.stem = input.substr(0, input.rfind('.'));
    for (const std::string& args : {"--headerless '" + input + "'", "-m '" + input + "'"}) {
        std::string out;
        if (run_brevane(args, &out) != 0) {
            ADD_FAILURE() << "compressing the file to damage failed: " << args << "\n" << out;
            return Compressed{};
        }
    }
    r.container = read_file(r.stem + ".swp");
    return r;
}

const Compressed& compressed() {
    static Compressed c;
    if (c.container.empty()) c = make_compressed();
    return c;
}

// Checks a run that must be refused: either nothing is written or the
// frames rebuilt before the damage are kept and reported as incomplete.
void expect_refused(const Outcome& o, const std::string& rebuilt, const std::string& what) {
    EXPECT_NE(o.status, 0) << what << "\n" << o.output;
    EXPECT_NE(o.status, kSanitizerStatus) << what << "\n" << o.output;
    EXPECT_NE(o.status, kTimeoutStatus) << what << " hung";
    // A headerless container has no magic: cut or scrambled before its
    // first frame it cannot be told from any other file.
    EXPECT_TRUE(o.output.find("Corrupt or truncated input file") != std::string::npos ||
                o.output.find(": not a Brevane container") != std::string::npos ||
                o.output.find("Error opening file: ") != std::string::npos)
        << what << "\n" << o.output;
    if (file_exists(rebuilt)) {
        EXPECT_NE(o.output.find("Incomplete output"), std::string::npos) << what << ": output not reported\n"
                                                                          << o.output;
    }
    EXPECT_FALSE(file_exists(rebuilt + ".part")) << what << ": temporary output left behind";
    std::remove(rebuilt.c_str());
}

// Files that are refused before any frame is written leave no output.
void expect_nothing_written(const Outcome& o, const std::string& rebuilt, const std::string& what) {
    EXPECT_FALSE(file_exists(rebuilt)) << what;
    expect_refused(o, rebuilt, what);
}

}  // namespace

TEST(DecompressErrors, TruncatedContainers) {
    const Compressed& c = compressed();
    ASSERT_FALSE(c.container.empty()) << "no compressed file to damage";
    const std::string damaged = temp_path("truncated.swp");
    const std::string rebuilt = temp_path("truncated_rec.aac");
    const size_t n = c.container.size();
    for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(9), size_t(60), n / 3, n / 2, n - 100, n - 1}) {
        write_file(damaged, std::vector<uint8_t>(c.container.begin(), c.container.begin() + static_cast<long>(cut)));
        expect_nothing_written(decompress("'" + damaged + "'"), rebuilt, "cut at " + std::to_string(cut));
    }
    // One byte too many is as inconsistent as one too few.
    std::vector<uint8_t> longer = c.container;
    longer.push_back(0);
    write_file(damaged, longer);
    expect_nothing_written(decompress("'" + damaged + "'"), rebuilt, "one byte appended");
}

TEST(DecompressErrors, RandomBytesAndMissingFiles) {
    const Compressed& c = compressed();
    ASSERT_FALSE(c.container.empty()) << "no compressed file to damage";
    std::mt19937 rng(5);
    const std::string junk = temp_path("junk.swp");
    const std::string rebuilt = temp_path("junk_rec.aac");
    for (size_t size : {1, 7, 48, 1000, 70000}) {
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        write_file(junk, bytes);
        expect_nothing_written(decompress("'" + junk + "'"), rebuilt, std::to_string(size) + " random bytes");
    }
    // The intact file decompresses (the refusals above are not a broken path).
    write_file(junk, c.container);
    EXPECT_EQ(decompress("'" + junk + "'").status, 0);
    std::remove(rebuilt.c_str());

    expect_nothing_written(decompress("'" + temp_path("no_such_file.swp") + "'"), temp_path("no_such_file_rec.aac"),
                   "missing container");

    // -m: one of the ten per-stream files is missing.
    const std::string scf = c.stem + "_SCF.csv";
    const std::vector<uint8_t> keep = read_file(scf);
    std::remove(scf.c_str());
    Outcome o = decompress("-m '" + c.stem + "'");
    expect_nothing_written(o, c.stem + "_rec.aac", "missing _SCF.csv");
    EXPECT_NE(o.output.find(scf), std::string::npos) << o.output;
    // ... or cut short.
    write_file(scf, std::vector<uint8_t>(keep.begin(), keep.begin() + static_cast<long>(keep.size() / 2)));
    expect_nothing_written(decompress("-m '" + c.stem + "'"), c.stem + "_rec.aac", "cut _SCF.csv");
    write_file(scf, keep);
}

TEST(DecompressErrors, ScrambledStreamsBehindValidLengths) {
    const Compressed& c = compressed();
    ASSERT_FALSE(c.container.empty()) << "no compressed file to damage";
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
    ASSERT_FALSE(c.container.empty()) << "no compressed file to damage";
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

TEST(DecompressErrors, CompressionStoppedOnAFrameErrorKeepsTheFramesBefore) {
    AacFixture f;
    f.channels = 1;
    const std::string source = make_aac(f);
    ASSERT_FALSE(source.empty());
    // Garble frame 20 behind its header: the compression of the headerless
    // form stops there with an error and stores what it coded, a partial
    // frame included.
    std::vector<uint8_t> bytes = read_file(source);
    size_t pos = 0;
    std::vector<size_t> starts;
    while (pos + 7 <= bytes.size()) {
        starts.push_back(pos);
        pos += ((bytes[pos + 3] & 3u) << 11) | (size_t(bytes[pos + 4]) << 3) | (bytes[pos + 5] >> 5);
    }
    ASSERT_GT(starts.size(), 21u);
    std::mt19937 rng(2);
    for (size_t i = starts[20] + 9; i < starts[21]; ++i) bytes[i] = static_cast<uint8_t>(rng());
    const std::string input = temp_path("stopped.aac");
    write_file(input, bytes);
    std::string out;
    // The self-describing form carries the garbled frame and all after it:
    // the file comes back whole.
    const std::string described = temp_path("stopped_d.swp");
    ASSERT_EQ(run_brevane("'-o" + described + "' '" + input + "'", &out), 0) << out;
    ASSERT_EQ(run_brevane("-d '-o" + temp_path("stopped_d.aac") + "' '" + described + "'", &out), 0) << out;
    EXPECT_EQ(read_file(temp_path("stopped_d.aac")), bytes);
    // The headerless form stops there.
    run_brevane("--headerless '" + input + "'", &out);
    ASSERT_NE(out.find("brevane: " + input + ": "), std::string::npos) << out;
    const std::string stem = input.substr(0, input.rfind('.'));
    const std::string rebuilt = stem + "_rec.aac";
    // Without --salvage nothing is kept under the final name.
    Outcome o = decompress("'" + stem + ".swp'");
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_FALSE(file_exists(rebuilt)) << o.output;
    // With it the frames before the damage come back exactly, reported as
    // incomplete.
    o = decompress("--salvage '" + stem + ".swp'");
    const std::vector<uint8_t> got = read_file(rebuilt);
    ASSERT_GE(got.size(), starts[20]) << o.output;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(starts[20]), got.begin()));
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("Incomplete output"), std::string::npos) << o.output;
    std::printf("[ stopped compression ] %zu bytes rebuilt: %s\n", got.size(),
                got.size() == starts[20] ? "exactly the 20 frames before the damage" : "the 20 frames and more");
}

namespace {

// The offsets of the first and last byte of the header and of each section
// of a self-describing container.
std::vector<size_t> part_ends(const std::vector<uint8_t>& c) {
    const size_t name_size = size_t(c[40]) | size_t(c[41]) << 8;
    // Version 3 and later: the writer and the level behind the name.
    size_t pos = 42 + name_size + (c[4] >= 3 ? 4 : 0) + 8;
    std::vector<size_t> ends = {0, pos - 1};
    while (pos + 17 <= c.size()) {
        uint64_t length = 0;
        for (int i = 8; i >= 1; --i) length = (length << 8) | c[pos + size_t(i)];
        ends.push_back(pos);
        ends.push_back(pos + 16 + length);
        pos += 17 + length;
    }
    return ends;
}

}  // namespace

// Every flipped bit of a self-describing container is refused: the first and
// last byte of the header and of each section, bit by bit, and many places
// between; never a wrong file with status 0.
TEST(DecompressErrors, EveryFlipInASelfDescribingContainerIsRefused) {
    const std::string source = data_file("sample.aac");
    const std::string swp = temp_path("flips_d.swp");
    std::string out;
    ASSERT_EQ(run_brevane("'-o" + swp + "' '" + source + "'", &out), 0) << out;
    const std::vector<uint8_t> container = read_file(swp);
    ASSERT_EQ(container[0], 'B');
    std::vector<size_t> places = part_ends(container);
    ASSERT_GE(places.size(), 6u);  // the header, the coded streams and the end section at least
    std::mt19937 rng(21);
    for (int i = 0; i < 400; ++i) places.push_back(rng() % container.size());

    int flips = 0;
    for (size_t at : places) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> bytes = container;
            bytes[at] ^= static_cast<uint8_t>(1u << bit);
            DecompressOptions options;
            options.name = "flipped.swp";
            const Error e = brevane::decompress(Source::memory(bytes.data(), bytes.size()),
                                                Sink::callbacks([](const void*, size_t) { return true; }), options);
            EXPECT_TRUE(e) << "flip of bit " << bit << " at byte " << at << " was not caught";
            ++flips;
        }
    }
    std::printf("[ self-describing bit flips ] %d of %d refused\n", flips, flips);

    // Through the binary: a refused container leaves nothing behind.
    std::vector<uint8_t> bytes = container;
    bytes[container.size() / 2] ^= 4;
    const std::string damaged = temp_path("flipped_d.swp");
    const std::string rebuilt = temp_path("flipped_d_rec.aac");
    write_file(damaged, bytes);
    const Outcome o = decompress("'" + damaged + "'");
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("brevane: " + damaged + ": Damaged container (checksum mismatch)"), std::string::npos) << o.output;
    EXPECT_FALSE(file_exists(rebuilt));
}
