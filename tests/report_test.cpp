#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tool/report.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

// What the calls write to stderr.
template <typename F>
std::string stderr_of(F&& calls) {
    const std::string path = temp_path("report_stderr.txt");
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ::dup2(::fileno(f), STDERR_FILENO);
    calls();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(f);
    const std::vector<uint8_t> b = read_file(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

// On a terminal a progress line may stand where a message starts: every
// message wipes the line first, so none is glued to it. Elsewhere messages
// are plain lines.
TEST(Report, MessagesWipeAProgressLineOnlyWhereOneIsShown) {
    for (const bool progress : {true, false}) {
        ToolOptions o;
        o.progress = progress;
        o.verbosity = 2;
        o.message_prefix = "a.aac: ";
        o.subject = "a.aac";
        const std::string text = stderr_of([&] {
            warn(o, "Warning: one\n");
            note(o, "two\n");
            report(o, "a.aac", Error(kErrReadInput, "a.aac"));
        });
        const std::string wipe = progress ? "\r\033[K" : "";
        EXPECT_EQ(text, wipe + "brevane: a.aac: Warning: one\n" + wipe + "a.aac: two\n" + wipe +
                            "brevane: a.aac: Error reading input file\n");
        EXPECT_EQ(text.find("\r"), progress ? 0u : std::string::npos) << text;
    }
}

// Every error is one line of one form, "brevane: FILE: what happened", the
// reason (the subject past FILE) at its end.
TEST(Report, ErrorLinesNameTheFileFirst) {
    struct Case {
        const char* file;
        Error e;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"m.aac", Error(kErrOpenInput, "m.aac: No such file or directory"),
         "brevane: m.aac: Error opening file: m.aac: No such file or directory"},
        {"a.brv", Error(kErrOutputExists, "a.brv"), "brevane: a.brv: Output file exists (-f replaces it)"},
        {"o/x.brv", Error(kErrCreateOutput, "o/x.brv: Permission denied"),
         "brevane: o/x.brv: Couldn't create output file: Permission denied"},
        {"(stdout)", Error(kErrWriteOutput, "(stdout): No space left on device"),
         "brevane: (stdout): Error writing output file: No space left on device"},
        {"x.aac", Error(kErrNoSyncword), "brevane: x.aac: Unable to find ADTS syncword"},
        {"x.aac", Error(kErrMultipleBlocks),
         "brevane: x.aac: ADTS frames holding more than one raw data block cannot be rebuilt"},
        {"x.adif", Error(kErrAdifInput), "brevane: x.adif: ADIF input cannot be rebuilt: only ADTS streams are supported"},
        {"c.brv", Error(kErrListExhausted, "c.brv"),
         "brevane: c.brv: Corrupt or truncated input file (a coded list ends before its frame)"},
        {"c.brv", Error(kErrCorruptInput, "c.brv: it rebuilds more than 9 bytes"),
         "brevane: c.brv: Corrupt or truncated input file: it rebuilds more than 9 bytes"},
        {"c.brv", Error(kErrContainerChecksum, "c.brv"), "brevane: c.brv: Damaged container (checksum mismatch)"},
        {"x.wav", Error(kErrWavInput, "x.wav"), "brevane: x.wav: is WAV audio, not AAC"},
        {"a: b", Error(kErrNotContainer, "a: b"), "brevane: a: b: not a Brevane container"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_line(c.file, c.e), c.line);
}
