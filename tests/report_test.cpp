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
        const std::string text = stderr_of([&] {
            warn(o, "Warning: one\n");
            note(o, "two\n");
            report(o, Error(kErrReadInput, "a.aac"));
        });
        const std::string wipe = progress ? "\r\033[K" : "";
        const std::string lead = wipe + "a.aac: ";
        EXPECT_EQ(text.rfind(lead + "Warning: one\n" + lead + "two\n" + lead, 0), 0u) << text;
        EXPECT_EQ(text.find("\r"), progress ? 0u : std::string::npos) << text;
    }
}
