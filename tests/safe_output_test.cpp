// Output files of a compression: written whole or not at all, never over the
// input, and the in-memory entry of the driver giving the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "stage/run_context.h"
#include "container/container.h"
#include "driver/compress_file.h"
#include "container/stream_files.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

AacFixture small_mono() {
    AacFixture f;
    f.channels = 1;
    f.seconds = 0.5;
    f.signal = "tone";
    return f;
}

// A fresh empty directory for one test.
std::string fresh_dir(const std::string& name) {
    const std::string dir = temp_path(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> dir_entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

TEST(SafeOutput, WriteFailuresLeaveNoFileAndAreReported) {
    const std::string aac = make_aac(small_mono());
    ASSERT_FALSE(aac.empty());
    const std::string dir = fresh_dir("safe_out.d");
    const std::string in = dir + "/in.aac";
    fs::copy_file(aac, in);
    // A regular file cannot hold entries: an unwritable place even for root.
    const std::string blocker = dir + "/plain.txt";
    write_file(blocker, {'x'});
    const std::string old_out = dir + "/old.swp";
    const Bytes old_bytes = {'o', 'l', 'd'};
    const std::string bin = quoted(BREVANE_BINARY);

    struct Case {
        std::string name;
        std::string command;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"folder is a file", bin + " -o" + quoted(blocker + "/out.swp") + " " + quoted(in),
         "Couldn't create output file " + blocker + "/out.swp\n"},
        {"folder missing", bin + " -o" + quoted(dir + "/none/out.swp") + " " + quoted(in),
         "Couldn't create output file " + dir + "/none/out.swp\n"},
        {"-m under a file", bin + " -m -o" + quoted(blocker + "/s") + " " + quoted(in),
         "Couldn't create output file " + blocker + "/s_ADTS.csv\n"},
        // File size limit 0: every write to a regular file fails (EFBIG).
        {"disk full", "ulimit -f 0; " + bin + " -o" + quoted(dir + "/full.swp") + " " + quoted(in),
         "Error writing output file " + dir + "/full.swp\n"},
        {"disk full, -m", "ulimit -f 0; " + bin + " -m -o" + quoted(dir + "/full") + " " + quoted(in),
         "Error writing output file " + dir + "/full_ADTS.csv\n"},
        // An existing file is kept as it was when its replacement fails.
        {"disk full, old file kept", "ulimit -f 0; " + bin + " -o" + quoted(old_out) + " " + quoted(in),
         "Error writing output file " + old_out + "\n"},
    };
    for (const Case& c : cases) {
        write_file(old_out, old_bytes);
        const std::vector<std::string> before = dir_entries(dir);
        std::string out;
        const int status = run_command(c.command, &out);
        EXPECT_EQ(status, 1) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << "\n" << out;
        EXPECT_EQ(out.find("Complete!"), std::string::npos) << c.name;
        // Nothing new in the folder (no temporary, no partial output), the
        // old file untouched.
        EXPECT_EQ(dir_entries(dir), before) << c.name;
        EXPECT_EQ(read_file(old_out), old_bytes) << c.name;
    }

    // A device is written in place, never replaced: /dev/full fails on write.
    // Every Linux system has it; without it this case would go untested.
    ASSERT_TRUE(fs::is_character_file("/dev/full")) << "/dev/full is needed to test a failing write";
    std::string out;
    EXPECT_EQ(run_command(bin + " -o/dev/full " + quoted(in), &out), 1) << out;
    EXPECT_NE(out.find("Error writing output file /dev/full\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(run_command(bin + " -o/dev/null " + quoted(in), &out), 0) << out;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    fs::remove_all(dir);
}

TEST(SafeOutput, OutputThatIsTheInputIsRefusedInAnySpelling) {
    const std::string aac = make_aac(small_mono());
    ASSERT_FALSE(aac.empty());
    const std::string dir = fresh_dir("same_file.d");
    const Bytes original = read_file(aac);
    write_file(dir + "/x.aac", original);
    write_file(dir + "/s_ADTS.csv", original);  // an input that is also the first -m file of stem s
    fs::create_directories(dir + "/sub");
    fs::create_symlink(dir + "/x.aac", dir + "/link.swp");
    const std::string bin = quoted(BREVANE_BINARY);
    const std::string cd = "cd " + quoted(dir) + " && ";

    struct Case {
        std::string args;
        std::string refused_name;
    };
    const std::vector<Case> cases = {
        {"-ox.aac ./x.aac", "x.aac"},
        {"-o./x.aac x.aac", "./x.aac"},
        {"-osub/../x.aac x.aac", "sub/../x.aac"},
        {"-o" + dir + "/x.aac x.aac", dir + "/x.aac"},
        {"-olink.swp x.aac", "link.swp"},
        {"-m -os s_ADTS.csv", "s_ADTS.csv"},
        {"-m -o./s ./s_ADTS.csv", "./s_ADTS.csv"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = dir_entries(dir);
        std::string out;
        EXPECT_EQ(run_command(cd + bin + " " + c.args, &out), 1) << c.args << "\n" << out;
        EXPECT_NE(out.find("Couldn't create output file " + c.refused_name + "\n"), std::string::npos)
            << c.args << "\n" << out;
        EXPECT_EQ(dir_entries(dir), before) << c.args;
        EXPECT_EQ(read_file(dir + "/x.aac"), original) << c.args;
        EXPECT_EQ(read_file(dir + "/s_ADTS.csv"), original) << c.args;
    }
    fs::remove_all(dir);
}

TEST(SafeOutput, CompleteOutputsAreRenamedIntoPlace) {
    const std::string aac = make_aac(small_mono());
    ASSERT_FALSE(aac.empty());
    const std::string dir = fresh_dir("complete.d");
    const Bytes original = read_file(aac);
    write_file(dir + "/a.aac", original);
    // Ends in a byte that is no syncword: a frame error after the frames.
    Bytes trailing = original;
    trailing.push_back(0);
    write_file(dir + "/t.aac", trailing);
    write_file(dir + "/a.swp", {'o', 'l', 'd'});  // replaced

    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::string out;
    EXPECT_EQ(run_brevane(quoted(dir + "/a.aac"), &out), 0) << out;
    EXPECT_EQ(run_brevane("-m " + quoted(dir + "/a.aac"), &out), 0) << out;
    EXPECT_EQ(run_brevane(quoted(dir + "/t.aac"), &out), 1) << out;
    EXPECT_NE(out.find("Error: Unable to find ADTS syncword\n"), std::string::npos) << out;

    std::vector<std::string> expected = {"a.aac", "a.swp", "t.aac", "t.swp"};
    for (int s = 0; s < kNumStreams; ++s) expected.push_back(stream_file_name("a", s));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir_entries(dir), expected);

    ContainerData data;
    std::string error;
    EXPECT_TRUE(read_container(dir + "/a.swp", data, error)) << error;
    EXPECT_TRUE(read_stream_files(dir + "/a", data, error)) << error;
    // The frame error still leaves the container of the frames before it.
    ContainerData cut;
    EXPECT_TRUE(read_container(dir + "/t.swp", cut, error)) << error;
    EXPECT_EQ(cut.gain_count, data.gain_count);
    for (const std::string name : {"a.swp", "a_GG.csv", "t.swp"}) {
        struct stat st;
        ASSERT_EQ(::stat((dir + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name;
    }
    fs::remove_all(dir);
}

TEST(SafeOutput, OpenCommitDiscard) {
    const std::string dir = fresh_dir("output_file.d");
    OutputFile f;
    ASSERT_TRUE(open_output(f, dir + "/kept.bin"));
    EXPECT_FALSE(f.temp_name.empty());
    EXPECT_FALSE(fs::exists(dir + "/kept.bin"));  // only the temporary exists while writing
    std::fputs("abc", f.file);
    EXPECT_TRUE(commit_output(f));
    EXPECT_EQ(read_file(dir + "/kept.bin"), (Bytes{'a', 'b', 'c'}));

    ASSERT_TRUE(open_output(f, dir + "/dropped.bin"));
    std::fputs("abc", f.file);
    discard_output(f);
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"kept.bin"});

    EXPECT_FALSE(open_output(f, dir + "/kept.bin/below"));
    EXPECT_TRUE(same_existing_file(dir + "/kept.bin", dir + "/../" + fs::path(dir).filename().string() + "/kept.bin"));
    EXPECT_FALSE(same_existing_file(dir + "/kept.bin", dir + "/missing.bin"));
    fs::remove_all(dir);
}

namespace {

// Everything a memory stream collected, after it was closed.
struct MemoryOutput {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file = nullptr;
    MemoryOutput() : file(open_memstream(&data, &size)) {}
    Bytes close_and_take() {
        std::fclose(file);
        Bytes b(data, data + size);
        std::free(data);
        return b;
    }
};

}  // namespace

TEST(SafeOutput, InMemoryRunWritesTheSameBytesAsTheFileRun) {
    AacFixture st = small_mono();
    st.channels = 2;
    for (const AacFixture& fixture : {small_mono(), st}) {
        const std::string aac = make_aac(fixture);
        ASSERT_FALSE(aac.empty());
        Bytes input = read_file(aac);
        input.push_back(0);  // and a frame error at the end
        for (const bool dump : {false, true}) {
            const std::string dir = fresh_dir("memory.d");
            write_file(dir + "/m.aac", input);
            auto ctx = std::make_unique<RunContext>();
            ctx->options.dump_blocks = dump;
            testing::internal::CaptureStdout();
            const int file_status = compress_file(*ctx, dir + "/m.aac");

            auto mem_ctx = std::make_unique<RunContext>();
            mem_ctx->options.dump_blocks = dump;
            std::vector<MemoryOutput> outputs(dump ? kNumStreams : 1);
            CompressIo io;
            io.input = fmemopen(input.data(), input.size(), "rb");
            for (MemoryOutput& o : outputs) io.outputs.push_back(o.file);
            const int mem_status = compress_stream(*mem_ctx, dir + "/m.aac", io);
            std::fclose(io.input);
            testing::internal::GetCapturedStdout();

            EXPECT_EQ(mem_status, file_status);
            EXPECT_EQ(file_status, 1);
            for (int i = 0; i < int(outputs.size()); ++i) {
                const std::string name = dump ? stream_file_name(dir + "/m", i) : dir + "/m.swp";
                EXPECT_EQ(outputs[i].close_and_take(), read_file(name)) << fixture_name(fixture) << " " << name;
            }
            EXPECT_EQ(dir_entries(dir).size(), dump ? 11u : 2u);  // nothing written by the memory run
            fs::remove_all(dir);
        }
    }
}

TEST(SafeOutput, DecompressionOutputsAreSafeToo) {
    const std::string aac = make_aac(small_mono());
    ASSERT_FALSE(aac.empty());
    const std::string dir = fresh_dir("decompress_out.d");
    write_file(dir + "/d.aac", read_file(aac));
    const std::string bin = quoted(BREVANE_BINARY);
    const std::string cd = "cd " + quoted(dir) + " && ";
    std::string out;
    ASSERT_EQ(run_command(cd + bin + " d.aac", &out), 0) << out;
    ASSERT_EQ(run_command(cd + bin + " -m d.aac", &out), 0) << out;
    const Bytes container = read_file(dir + "/d.swp");
    const Bytes gg_file = read_file(dir + "/d_GG.csv");

    struct Case {
        std::string command;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        // -o naming the container, in any spelling, or one of the -m files.
        {cd + bin + " -d -od.swp d.swp", 1, "Couldn't create output file d.swp\n"},
        {cd + bin + " -d -o./d.swp d.swp", 1, "Couldn't create output file ./d.swp\n"},
        {cd + bin + " -d -m -od_GG.csv d", 1, "Couldn't create output file d_GG.csv\n"},
        // No room for the rebuilt file.
        {cd + "ulimit -f 0; " + bin + " -d d.swp", 1, "Couldn't write output file d_rec.aac\n"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = dir_entries(dir);
        EXPECT_EQ(run_command(c.command, &out), c.status) << c.command << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.command << "\n" << out;
        EXPECT_EQ(dir_entries(dir), before) << c.command;
        EXPECT_EQ(read_file(dir + "/d.swp"), container);
        EXPECT_EQ(read_file(dir + "/d_GG.csv"), gg_file);
    }
    fs::remove_all(dir);
}
