// The levels through the public interface: level 9 (the strong models,
// format version 5, version 4's and version 3's cold ones) on the synthetic shapes,
// byte for byte; what the header
// says of the level and the writer; a level this build does not know.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "container/checksum.h"
#include "container/format.h"
#include "model/strong_spectrum.h"
#include "stage/model_priors.h"
#include "test_support.h"

namespace brevane::test {
namespace {

std::vector<uint8_t> compress_bytes(const std::vector<uint8_t>& in, const CodedForm& form, CompressReport& report) {
    CompressOptions options;
    options.form = form;
    std::vector<uint8_t> out;
    const Error e = compress(Source::memory(in.data(), in.size()), Sink::memory(out), options, &report);
    EXPECT_FALSE(e) << error_message(e);
    return out;
}

Error decompress_bytes(const std::vector<uint8_t>& container, std::vector<uint8_t>& out) {
    DecompressReport report;
    return decompress(Source::memory(container.data(), container.size()), Sink::memory(out), DecompressOptions{},
                      &report);
}

// Every input shape at level 9 (version 5, and versions 3 and 4 asked for),
// at the middle level (levels 5 to 8, version 4 unless 5 is asked for;
// version 3 has none) and at the default level written as version 3, 4 and
// 5: checked on the way in, rebuilt byte for byte,
// the header's level and writer as asked. Over the whole table the strong
// level may not be larger than the middle one, nor that than the default.
TEST(StrongLevel, EveryShapeRebuildsByteForByte) {
    ASSERT_TRUE(require_ffmpeg());
    struct Case {
        std::string what;
        std::string path;
    };
    std::vector<Case> cases;
    for (const AacFixture& f : standard_fixtures()) cases.push_back({fixture_name(f), make_aac(f)});
    AacFixture surround = aac_fixture("lc", 48000, 6, "mix");
    cases.push_back({"5.1 (layout form, LFE keeps the default model)", make_aac(surround)});
    AacFixture stereo = aac_fixture("lc", 44100, 2, "clicks");
    cases.push_back({"stereo clicks in MP4", make_mp4(stereo)});
    struct Form {
        int generation;
        int level;
        int version;        // written
        int header_level;   // recorded
    };
    const Form forms[] = {{2, 0, 2, 1}, {0, 0, 3, 1}, {3, 0, 3, 1}, {0, 9, 5, 9},
                          {3, 5, 3, 1}, {3, 9, 3, 9}, {4, 0, 4, 1}, {4, 9, 4, 9},
                          {0, 5, 4, 5}, {0, 8, 4, 5}, {2, 6, 2, 1}, {5, 0, 5, 1},
                          {5, 5, 5, 5}, {5, 9, 5, 9}};
    // Sizes of the inputs every form codes (a short input may be kept whole
    // by the general-purpose compressor instead, as version 1).
    uint64_t total[std::size(forms)] = {};
    size_t coded_cases = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.path.empty());
        const std::vector<uint8_t> original = read_file(c.path);
        uint64_t sizes[std::size(forms)] = {};
        bool all_coded = true;
        for (size_t i = 0; i < std::size(forms); ++i) {
            const Form& fm = forms[i];
            SCOPED_TRACE("generation " + std::to_string(fm.generation) + ", level " + std::to_string(fm.level));
            CodedForm form;
            form.generation = fm.generation;
            form.level = fm.level;
            CompressReport report;
            const std::vector<uint8_t> container = compress_bytes(original, form, report);
            EXPECT_TRUE(report.verified);
            sizes[i] = container.size();
            all_coded = all_coded && !report.stored;
            const int version = report.stored ? 1 : fm.version;
            EXPECT_EQ(report.format_version, version);
            ContainerInfo info;
            ASSERT_FALSE(inspect(Source::memory(container.data(), container.size()), info));
            EXPECT_EQ(info.format_version, version);
            EXPECT_EQ(info.level, report.stored ? 1 : fm.header_level);
            EXPECT_EQ(info.writer_version.empty(), version < 3);
            if (version >= 3) {
                EXPECT_EQ(info.writer_version, library_version());
            }
            std::vector<uint8_t> rebuilt;
            const Error e = decompress_bytes(container, rebuilt);
            EXPECT_FALSE(e) << error_message(e);
            EXPECT_EQ(rebuilt, original);
        }
        if (!all_coded) continue;
        ++coded_cases;
        for (size_t i = 0; i < std::size(forms); ++i) total[i] += sizes[i];
    }
    EXPECT_GE(coded_cases, cases.size() - 3);
    // The default level's coded streams are the same in version 2 and 3:
    // only the header's four bytes differ.
    EXPECT_EQ(total[1], total[0] + 4 * coded_cases);
    EXPECT_EQ(total[2], total[1]);
    EXPECT_EQ(total[4], total[1]);
    // Version 4 changes level 9 only, and so does version 5.
    EXPECT_EQ(total[6], total[1]);
    EXPECT_EQ(total[11], total[1]);
    EXPECT_EQ(total[12], total[8]);
    EXPECT_EQ(total[13], total[3]);
    EXPECT_LE(total[3], total[7]);
    EXPECT_LE(total[3], total[1]);
    EXPECT_LE(total[5], total[1]);
    EXPECT_NE(total[5], total[3]);
    // Levels 5 to 8 are one; between the default and the strong level.
    EXPECT_EQ(total[9], total[8]);
    EXPECT_LT(total[8], total[1]);
    EXPECT_LE(total[3], total[8]);
    EXPECT_EQ(total[10], total[0]);
}

// Each shipped strong table fits its revision of the strong model as it is
// (a model changed without a new table would silently start the segments of
// that revision's version cold, a change of the coded form), reads back to
// the same bytes, and does not fit the other revision.
TEST(StrongLevel, ShippedStrongPriorsFitTheModel) {
    const struct {
        uint8_t revision, other;
        const char* file;
    } revisions[] = {{kStrongWarm, kStrongShaped, "strong.bin"}, {kStrongShaped, kStrongWarm, "strong2.bin"}};
    for (const auto& r : revisions) {
        SCOPED_TRACE(r.file);
        const std::vector<uint8_t>& table = shipped_strong_priors(r.revision);
        ASSERT_FALSE(table.empty()) << "lib/model/priors/" << r.file << " is missing or damaged";
        auto model = std::make_unique<StrongSpectrumModel>();
        model->revision = r.revision;
        ASSERT_TRUE(apply_strong_priors(*model, table.data(), table.size()));
        EXPECT_EQ(save_strong_priors(*model), table);
        const std::vector<uint8_t> cut(table.begin(), table.end() - 1);
        EXPECT_FALSE(apply_strong_priors(*model, cut.data(), cut.size()));
        // The other table's bytes are not this revision's.
        EXPECT_FALSE(apply_strong_priors(*model, shipped_priors().data(), shipped_priors().size()));
        EXPECT_FALSE(apply_strong_priors(*model, shipped_strong_priors(r.other).data(),
                                         shipped_strong_priors(r.other).size()));
    }
}

// With a cut-off (a lossy form: the container is not checked against the
// input), every level must rebuild the same file: the strong models see
// the cut spectrum as the rebuild does, band levels included.
TEST(StrongLevel, CutOffsRebuildTheSameAtEveryLevel) {
    ASSERT_TRUE(require_ffmpeg());
    const std::vector<uint8_t> original = read_file(make_aac(aac_fixture("lc", 44100, 2, "mix")));
    ASSERT_FALSE(original.empty());
    struct Cut {
        double lo, hi;
    };
    for (const Cut cut : {Cut{0, 8000}, Cut{300, 0}, Cut{200, 12000}}) {
        SCOPED_TRACE(std::to_string(cut.lo) + " .. " + std::to_string(cut.hi));
        const int levels[] = {1, 5, 9};
        std::vector<uint8_t> rebuilt[std::size(levels)];
        for (size_t i = 0; i < std::size(levels); ++i) {
            CodedForm form;
            form.level = levels[i];
            form.lo_cutoff = cut.lo;
            form.hi_cutoff = cut.hi;
            CompressReport report;
            const std::vector<uint8_t> container = compress_bytes(original, form, report);
            ASSERT_FALSE(report.stored);
            const Error e = decompress_bytes(container, rebuilt[i]);
            ASSERT_FALSE(e) << error_message(e);
        }
        EXPECT_FALSE(rebuilt[0].empty());
        EXPECT_EQ(rebuilt[1], rebuilt[0]);
        EXPECT_EQ(rebuilt[2], rebuilt[0]);
    }
}

// A version 4 or 5 header whose level byte names a level this build does not
// have, or a version 3 one naming the middle level (which came with version
// 4), its checksum made right, is refused before anything is rebuilt, with
// a message that names the level.
TEST(StrongLevel, UnknownLevelIsRefusedByName) {
    const std::vector<uint8_t> original = read_file(data_file("sample.aac"));
    CodedForm form;
    form.level = 9;
    CompressReport report;
    const std::vector<uint8_t> container = compress_bytes(original, form, report);
    ASSERT_EQ(container[4], 5);
    const size_t name_size = size_t(container[kHeaderFixedSize - 2]) | size_t(container[kHeaderFixedSize - 1]) << 8;
    const size_t level_at = kHeaderFixedSize + name_size + 3;
    ASSERT_EQ(container[level_at], 9);
    struct Case {
        uint8_t version, level;
        const char* message;
    };
    for (const Case c : {Case{4, 7, "coding level 7"}, Case{4, 0, "coding level 0"}, Case{5, 255, "coding level 255"},
                         Case{5, 6, "coding level 6"}, Case{3, 5, "coding level 5"}}) {
        SCOPED_TRACE(int(c.level));
        std::vector<uint8_t> bad = container;
        bad[4] = c.version;
        bad[level_at] = c.level;
        const uint64_t sum = checksum64(bad.data(), level_at + 1);
        for (int k = 0; k < 8; ++k) bad[level_at + 1 + k] = uint8_t(sum >> (8 * k));
        std::vector<uint8_t> rebuilt;
        const Error e = decompress_bytes(bad, rebuilt);
        EXPECT_EQ(e.code, kErrContainerVersion);
        EXPECT_NE(error_message(e).find(c.message), std::string::npos) << error_message(e);
        EXPECT_TRUE(rebuilt.empty());
    }
}

}  // namespace
}  // namespace brevane::test
