// Golden files: containers of each coded form that brevane has written,
// committed once in tests/golden/FORM/ (v0: the headerless form; v1: the
// self-describing form, version 1; v1-layout: its layout form; v1-mp4: its
// form of MP4-family input; v1-mp4tracks: that of several coded tracks;
// v1-mp4ahead: with a size table in front of the samples blanked;
// v1-mp4runs: with the size fields of fragment runs blanked; v2, v2-layout,
// v2-mp4, v2-mp4tracks: the same in version 2, the second model generation)
// with a MANIFEST of the size and FNV-1a checksum of the file each one
// rebuilds.
// They are decoded here by the brevane binary and must keep rebuilding the
// same bytes, so that containers users have stored keep decoding whatever
// the coded form becomes. They are never remade by the tests;
// tests/golden/make_golden.sh records how they were made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stage/element_stream.h"
#include "container/format.h"
#include "container/stream_files.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;
namespace fs = std::filesystem;

namespace {

struct GoldenCase {
    std::string name;     // a container, or with -m the stem of ten stream files
    uint64_t size = 0;    // of the rebuilt file
    uint64_t fnv = 0;     // FNV-1a of the rebuilt file
    std::string options;  // decompression options besides -d and -o
    std::string where;    // "FORM/MANIFEST:LINE", for messages
};

const fs::path kGoldenDir = fs::path(BREVANE_SOURCE_DIR) / "tests" / "golden";

// The folders of tests/golden, one per coded form.
std::vector<std::string> forms() {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(kGoldenDir))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The cases of a form's MANIFEST: lines "NAME SIZE FNV1A [OPTIONS...]";
// blank lines and lines starting with '#' are skipped. A line that does not
// read as a case fails the calling test.
std::vector<GoldenCase> read_manifest(const std::string& form) {
    std::vector<GoldenCase> cases;
    std::ifstream in(kGoldenDir / form / "MANIFEST");
    if (!in) ADD_FAILURE() << "cannot read " << form << "/MANIFEST";
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        GoldenCase c;
        c.where = form + "/MANIFEST:" + std::to_string(number);
        std::istringstream fields(line);
        std::string hex;
        fields >> c.name >> c.size >> hex;
        size_t used = 0;
        try {
            c.fnv = std::stoull(hex, &used, 16);
        } catch (const std::exception&) {
            used = 0;
        }
        if (!fields || c.name.empty() || hex.size() != 16 || used != 16) {
            ADD_FAILURE() << c.where << ": not NAME SIZE FNV1A [OPTIONS...]: " << line;
            continue;
        }
        for (std::string option; fields >> option;) c.options += (c.options.empty() ? "" : " ") + option;
        cases.push_back(c);
    }
    return cases;
}

bool reads_stream_files(const GoldenCase& c) { return (" " + c.options + " ").find(" -m ") != std::string::npos; }

// The files of the form's folder that a case decodes.
std::vector<std::string> case_files(const GoldenCase& c) {
    if (!reads_stream_files(c)) return {c.name};
    std::vector<std::string> names;
    for (int s = 0; s < kNumStreams; ++s) names.push_back(stream_file_name(c.name, s));
    return names;
}

std::string hex64(uint64_t v) {
    char s[20];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
    return s;
}

// Decodes one case from a copy of its files, so that nothing is written
// beside the committed files.
void check_case(const std::string& form, const GoldenCase& c) {
    const fs::path dir = temp_path("golden_" + form + "_" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& file : case_files(c)) {
        std::error_code error;
        fs::copy_file(kGoldenDir / form / file, dir / file, error);
        ASSERT_FALSE(error) << "cannot copy " << form << "/" << file << ": " << error.message();
    }
    const std::string rebuilt = (dir / "rebuilt.aac").string();
    std::string output;
    const int status =
        run_brevane("-d " + c.options + " '-o" + rebuilt + "' '" + (dir / c.name).string() + "'", &output);
    ASSERT_EQ(status, 0) << form << "/" << c.name << " does not decode:\n" << output;
    const std::vector<uint8_t> bytes = read_file(rebuilt);
    const uint64_t fnv = fnv1a(bytes);
    EXPECT_TRUE(bytes.size() == c.size && fnv == c.fnv)
        << form << "/" << c.name << " rebuilds " << bytes.size() << " bytes with checksum " << hex64(fnv)
        << ", its manifest says " << c.size << " bytes with checksum " << hex64(c.fnv);
    fs::remove_all(dir);
}

}  // namespace

TEST(GoldenFiles, EachRebuildsTheSizeAndChecksumOfItsManifest) {
    for (const std::string& form : forms()) {
        for (const GoldenCase& c : read_manifest(form)) {
            SCOPED_TRACE(c.where + ": " + form + "/" + c.name + (c.options.empty() ? "" : " " + c.options));
            check_case(form, c);
        }
    }
}

// Every form folder has cases, every listed file is there, and every file of
// a folder is listed: a golden file added without its manifest line (or with
// a wrong name) would otherwise never be decoded.
TEST(GoldenFiles, ManifestsListEveryFileOfTheirFolder) {
    const std::vector<std::string> names = forms();
    for (const char* form : {"v0", "v1", "v1-layout", "v1-mp4", "v1-mp4tracks", "v1-mp4ahead", "v1-mp4runs", "v2",
                             "v2-layout", "v2-mp4", "v2-mp4tracks", "v1-sealed", "v2-sealed", "v2-sealed-mp4",
                             "v2-sealed-mp4tracks", "v2-sealed-ts", "v2-sealed-latm",
                             "v2-sealed-tstracks", "v2-sealed-latmwoven", "v2-sealed-tswoven", "v3-sealed",
                             "v3-sealed-strong", "v4-sealed-strong", "v4-sealed-mid",
                             "v5-sealed-strong"})
        EXPECT_NE(std::find(names.begin(), names.end(), form), names.end()) << "tests/golden/" << form << " is missing";
    for (const std::string& form : names) {
        SCOPED_TRACE(form);
        const std::vector<GoldenCase> cases = read_manifest(form);
        EXPECT_FALSE(cases.empty()) << form << "/MANIFEST lists no golden file";
        std::set<std::string> listed;
        for (const GoldenCase& c : cases) {
            for (const std::string& file : case_files(c)) {
                EXPECT_TRUE(listed.insert(file).second) << c.where << ": " << file << " is listed twice";
                EXPECT_TRUE(fs::is_regular_file(kGoldenDir / form / file))
                    << c.where << ": " << form << "/" << file << " does not exist";
            }
        }
        for (const fs::directory_entry& e : fs::directory_iterator(kGoldenDir / form)) {
            const std::string file = e.path().filename().string();
            if (file == "MANIFEST") continue;
            EXPECT_TRUE(listed.count(file)) << form << "/" << file << " is not in " << form << "/MANIFEST";
        }
    }
}

// The containers of tests/golden/vN/ (and vN-WHAT/) are of form N: v0 holds
// the headerless form, later folders the self-describing form with version N
// in its header. A folder vN-layout holds version N's layout form (header
// flag 4), which stored cases, having no coded form, do not carry; vN-mp4
// the self-describing form of MP4-family input; vN-mp4tracks its form of
// several coded tracks (flag 16), whose tracks may be in either form;
// vN-mp4ahead its form with a size table in front of the samples blanked
// (a section of tag 12), vN-mp4runs with the size fields of fragment runs
// blanked (tag 13); vN-ts the form of MPEG transport streams (input kind
// 3, with its layout section, tag 16), vN-tstracks their form of PIDs as
// tracks (flag 16, layout tag 16 too), vN-latm that of LOAS frames (input
// kind 4, layout tag 17), vN-latmwoven their form with the skeleton woven
// with the segments (flag 32, layout tag 17 too), vN-tswoven the same form
// of a transport stream of one PID (flag 32, layout tag 16). A folder vN-sealed-WHAT holds the same form sealed
// (flag 128, with the sections that come with it), every other folder
// unsealed ones.
// Coded containers of version 2 and later have independent segments (flag
// 8), those of version 1 not; so have those of several tracks neither, whose
// tracks' models run on from segment to segment.
// A file of the wrong form would still decode, and leave its form untested.
TEST(GoldenFiles, ContainersAreOfTheFormOfTheirFolder) {
    for (const std::string& form : forms()) {
        SCOPED_TRACE(form);
        // vN, or vN-WHAT for a further form of version N.
        const size_t dash = form.find('-');
        const std::string number = form.substr(1, dash == std::string::npos ? std::string::npos : dash - 1);
        const bool named = form.size() > 1 && form[0] == 'v' && !number.empty() &&
                           number.find_first_not_of("0123456789") == std::string::npos &&
                           (dash == std::string::npos || dash + 1 < form.size());
        ASSERT_TRUE(named) << "tests/golden/" << form << " is not named vN or vN-WHAT";
        const unsigned long version = std::stoul(number);
        // (sealed-WHAT is WHAT, sealed.)
        std::string suffix = dash == std::string::npos ? "" : form.substr(dash + 1);
        const bool sealed = suffix.rfind("sealed", 0) == 0;
        if (sealed) suffix = suffix.size() > 7 ? suffix.substr(7) : "";
        const bool layout = suffix == "layout";
        const bool tracks = suffix == "mp4tracks" || suffix == "tstracks";
        const bool woven = suffix == "latmwoven" || suffix == "tswoven";
        // Folders whose containers each hold a section of a tag.
        const int wanted_tag = suffix == "mp4ahead" ? kSectionSizeTableAhead
                               : suffix == "mp4runs"  ? kSectionSizeRuns
                               : suffix == "ts" || suffix == "tstracks" || suffix == "tswoven" ? kSectionTsLayout
                               : suffix == "latm" || suffix == "latmwoven" ? kSectionLatmLayout
                                                      : -1;
        // The input kind of the folder's coded containers.
        const InputKindCode kind = suffix == "ts" || suffix == "tstracks" || suffix == "tswoven" ? InputKindCode::mpeg_ts
                                   : suffix == "latm" || suffix == "latmwoven" ? InputKindCode::latm
                                   : suffix.rfind("mp4", 0) == 0 ? InputKindCode::mp4
                                                                 : InputKindCode::adts;
        ASSERT_FALSE(layout && version == 0) << "the headerless form has no layout form";
        for (const GoldenCase& c : read_manifest(form)) {
            if (reads_stream_files(c)) continue;  // the ten stream files have no header in any form
            const std::vector<uint8_t> bytes = read_file((kGoldenDir / form / c.name).string());
            const bool magic = has_container_magic(bytes.data(), bytes.size());
            if (version == 0) {
                EXPECT_FALSE(magic) << c.where << ": " << c.name << " has a header";
            } else {
                EXPECT_TRUE(magic && bytes[4] == version)
                    << c.where << ": " << c.name << " is not a container of version " << version;
                if (magic && bytes.size() > 5 && (bytes[5] & kFlagStored) == 0) {
                    if (!tracks) {
                        EXPECT_EQ((bytes[5] & kFlagLayout) != 0, layout)
                            << c.where << ": " << c.name << (layout ? " is not" : " is") << " of the layout form";
                    }
                    EXPECT_EQ((bytes[5] & kFlagTracks) != 0, tracks)
                        << c.where << ": " << c.name << (tracks ? " is not" : " is") << " of the form of several tracks";
                    EXPECT_EQ((bytes[5] & kFlagIndependent) != 0, version >= 2 && !tracks)
                        << c.where << ": " << c.name << " flags " << int(bytes[5]);
                    EXPECT_EQ((bytes[5] & kFlagWoven) != 0, woven) << c.where << ": " << c.name << " flags "
                                                                   << int(bytes[5]);
                    EXPECT_EQ((bytes[5] & kFlagSealed) != 0, sealed) << c.where << ": " << c.name << " flags "
                                                                     << int(bytes[5]);
                    EXPECT_EQ(bytes[6], uint8_t(kind)) << c.where << ": " << c.name << " input kind " << int(bytes[6]);
                }
                // Version 3 on: the header names the level; vN-...-strong
                // folders hold level 9, vN-...-mid level 5, the others the
                // default level.
                if (version >= 3 && magic) {
                    ContainerHeader h;
                    std::vector<SectionView> sections;
                    EXPECT_FALSE(parse_container(bytes.data(), bytes.size(), c.name, h, sections));
                    const bool strong = form.size() > 7 && form.substr(form.size() - 7) == "-strong";
                    const bool mid = form.size() > 4 && form.substr(form.size() - 4) == "-mid";
                    EXPECT_EQ(int(h.level), strong ? kLevelStrong : mid ? kLevelMiddle : kLevelDefault)
                        << c.where << ": " << c.name;
                }
                if (wanted_tag >= 0) {
                    ContainerHeader h;
                    std::vector<SectionView> sections;
                    EXPECT_FALSE(parse_container(bytes.data(), bytes.size(), c.name, h, sections));
                    EXPECT_TRUE(std::any_of(sections.begin(), sections.end(),
                                            [wanted_tag](const SectionView& v) { return v.tag == wanted_tag; }))
                        << c.where << ": " << c.name << " has no section of tag " << wanted_tag;
                }
            }
        }
    }
}
