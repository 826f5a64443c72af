// Output files of a compression: written whole or not at all, never over the
// input, links followed and devices or FIFOs written in place, and the
// in-memory entry of the driver giving the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tool/output_file.h"
#include "stage/run_context.h"
#include "container/container.h"
#include "brevane/brevane.hpp"
#include "tool/compress_file.h"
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
    const std::string bin = quoted(BREVANE_BINARY) + " --verbose";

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
        {"disk full, old file kept", "ulimit -f 0; " + bin + " -f -o" + quoted(old_out) + " " + quoted(in),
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
    const std::string bin = quoted(BREVANE_BINARY) + " --verbose";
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
    EXPECT_EQ(run_brevane(quoted("-o" + dir + "/a.swp") + " " + quoted(dir + "/a.aac"), &out), 0) << out;
    EXPECT_EQ(run_brevane("-m " + quoted(dir + "/a.aac"), &out), 0) << out;
    // The headerless form stops at the frame error; the self-describing form
    // carries the byte behind the frames.
    EXPECT_EQ(run_brevane("--headerless " + quoted(dir + "/t.aac"), &out), 1) << out;
    EXPECT_NE(out.find("Error: Unable to find ADTS syncword\n"), std::string::npos) << out;

    std::vector<std::string> expected = {"a.aac", "a.swp", "t.aac", "t.swp"};
    for (int s = 0; s < kNumStreams; ++s) expected.push_back(stream_file_name("a", s));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir_entries(dir), expected);

    ContainerData data;
    EXPECT_FALSE(read_container_file(dir + "/a.swp", data));
    EXPECT_FALSE(read_stream_files(dir + "/a", data));
    // The frame error still leaves the container of the frames before it.
    ContainerData cut;
    EXPECT_FALSE(read_container_file(dir + "/t.swp", cut));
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

// Every entry under dir (links not followed) as "relative/name:kind", kind
// f file, l link, d folder, c character device, p FIFO, s socket. Walked by
// hand: the recursive iterator of the library throws on a loop of links.
void add_tree(const fs::path& dir, const fs::path& top, std::vector<std::string>& entries) {
    for (const auto& e : fs::directory_iterator(dir)) {
        char kind = '?';
        switch (e.symlink_status().type()) {
            case fs::file_type::regular: kind = 'f'; break;
            case fs::file_type::symlink: kind = 'l'; break;
            case fs::file_type::directory: kind = 'd'; break;
            case fs::file_type::character: kind = 'c'; break;
            case fs::file_type::fifo: kind = 'p'; break;
            case fs::file_type::socket: kind = 's'; break;
            default: break;
        }
        entries.push_back(e.path().lexically_relative(top).string() + ":" + kind);
        if (kind == 'd') add_tree(e.path(), top, entries);
    }
}

std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> entries;
    add_tree(dir, dir, entries);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A null device node at path, made with mknod; /dev/null itself where nodes
// cannot be made (no privilege) or opened (a file system mounted nodev).
std::string make_null_device(const std::string& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        fs::remove(path);
    }
    return "/dev/null";
}

// A UNIX socket bound at path; the socket file stays after the close.
void make_socket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ::close(fd);
}

// Reads a FIFO to its end in a thread of its own. The FIFO is opened for
// reading before any writer comes, so the writer does not wait; the reader
// gives up after five seconds without a writer or data, so a FIFO that is
// never written (or was replaced) cannot hang the test.
class FifoReader {
  public:
    explicit FifoReader(const std::string& name)
        : fd_(::open(name.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { read_all(); }) {}
    ~FifoReader() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    Bytes finish() {
        thread_.join();
        return got_;
    }

  private:
    void read_all() {
        if (fd_ < 0) return;
        ::fcntl(fd_, F_SETFL, 0);
        pollfd p{fd_, POLLIN, 0};
        char buf[4096];
        while (::poll(&p, 1, 5000) > 0) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            got_.insert(got_.end(), buf, buf + n);
        }
    }
    int fd_;
    Bytes got_;
    std::thread thread_;
};

// Writes bytes in pieces, as the container writer does.
void write_in_pieces(std::FILE* f, const Bytes& bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size(); at += piece)
        std::fwrite(bytes.data() + at, 1, std::min(piece, bytes.size() - at), f);
}

}  // namespace

TEST(SafeOutput, EveryKindOfOutputName) {
    const std::string dir = fresh_dir("names.d");
    std::string long_name;  // 250 bytes of two-byte characters
    for (int i = 0; i < 125; ++i) long_name += "\xc3\xa9";
    const std::string too_long(256, 'y');
    const Bytes old_bytes = {'o', 'l', 'd'};

    struct Case {
        std::string label;
        std::function<std::string()> make;  // prepares dir; returns the output name
        bool opens;
        std::string temp_in;  // folder of the temporary under dir; "" written in place
        std::string holder;   // file under dir that gets the bytes; "" none
        std::string created;  // entry the output adds to dir; "" none
    };
    const std::vector<Case> cases = {
        {"new name", [&] { return dir + "/new.bin"; }, true, ".", "new.bin", "new.bin:f"},
        {"existing file",
         [&] {
             write_file(dir + "/old.bin", old_bytes);
             return dir + "/old.bin";
         },
         true, ".", "old.bin", ""},
        {"link to a file",
         [&] {
             fs::create_directories(dir + "/b");
             write_file(dir + "/b/target", old_bytes);
             fs::create_symlink("b/target", dir + "/link");
             return dir + "/link";
         },
         true, "b", "b/target", ""},
        {"chain of links",
         [&] {
             fs::create_directories(dir + "/a");
             fs::create_directories(dir + "/b");
             write_file(dir + "/b/target", old_bytes);
             fs::create_symlink("../b/target", dir + "/a/second");
             fs::create_symlink("a/second", dir + "/first");
             return dir + "/first";
         },
         true, "b", "b/target", ""},
        {"dangling link",
         [&] {
             fs::create_symlink("missing", dir + "/dangling");
             return dir + "/dangling";
         },
         false, "", "", ""},
        {"loop of links",
         [&] {
             fs::create_symlink("loop2", dir + "/loop1");
             fs::create_symlink("loop1", dir + "/loop2");
             return dir + "/loop1";
         },
         false, "", "", ""},
        {"device node", [&] { return make_null_device(dir + "/null"); }, true, "", "", ""},
        {"FIFO",
         [&] {
             EXPECT_EQ(::mkfifo((dir + "/fifo").c_str(), 0666), 0);
             return dir + "/fifo";
         },
         true, "", "", ""},
        {"socket",
         [&] {
             make_socket(dir + "/sock");
             return dir + "/sock";
         },
         false, "", "", ""},
        {"folder",
         [&] {
             fs::create_directories(dir + "/sub");
             return dir + "/sub";
         },
         false, "", "", ""},
        {"250-byte name", [&] { return dir + "/" + long_name; }, true, ".", long_name, long_name + ":f"},
        {"256-byte name", [&] { return dir + "/" + too_long; }, false, "", "", ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string name = c.make();
        const std::vector<std::string> before = tree(dir);
        std::error_code ec;
        const fs::file_type kind_before = fs::status(name, ec).type();
        std::unique_ptr<FifoReader> reader;
        if (kind_before == fs::file_type::fifo) reader = std::make_unique<FifoReader>(name);

        Bytes bytes(20000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(c.label[i % c.label.size()] + i / 997);
        OutputFile f;
        const bool opened = open_output(f, name);
        EXPECT_EQ(opened, c.opens) << c.label;
        if (opened) {
            EXPECT_EQ(f.in_place, c.temp_in.empty()) << c.label;
            EXPECT_EQ(f.temp_name.empty(), c.temp_in.empty()) << c.label;
            if (!f.temp_name.empty()) {
                // Beside the file that gets the bytes: a prefix of its name,
                // not cut inside a character, with the suffix, in the limit.
                const fs::path temp(f.temp_name);
                EXPECT_TRUE(fs::equivalent(temp.parent_path(), dir + "/" + c.temp_in, ec)) << c.label;
                const std::string last = temp.filename().string();
                const std::string final_last = fs::path(f.path).filename().string();
                ASSERT_GT(last.size(), 12u) << c.label;
                const size_t prefix = last.size() - 12;
                EXPECT_LE(last.size(), 255u) << c.label;
                EXPECT_EQ(last.substr(0, prefix), final_last.substr(0, prefix)) << c.label;
                EXPECT_TRUE(prefix == final_last.size() || (uint8_t(final_last[prefix]) & 0xC0) != 0x80) << c.label;
                EXPECT_EQ(last.substr(prefix + 7), ".part") << c.label;
            }
            write_in_pieces(f.file, bytes, 4096);
            // Nothing reaches the final file before the commit.
            if (!c.holder.empty() && c.created.empty()) {
                EXPECT_EQ(read_file(dir + "/" + c.holder), old_bytes) << c.label;
            }
            EXPECT_TRUE(commit_output(f)) << c.label;
        }
        std::vector<std::string> expected = before;
        if (!c.created.empty()) expected.push_back(c.created);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tree(dir), expected) << c.label;
        EXPECT_EQ(fs::status(name, ec).type(), c.created.empty() ? kind_before : fs::file_type::regular)
            << c.label;
        if (!c.holder.empty()) {
            EXPECT_EQ(read_file(dir + "/" + c.holder), bytes) << c.label;
        }
        if (reader) {
            EXPECT_EQ(reader->finish(), bytes) << c.label;
        }
    }
    fs::remove_all(dir);
}

TEST(SafeOutput, ConcurrentWritersLeaveOneWholeFile) {
    const std::string dir = fresh_dir("concurrent.d");
    const std::string name = dir + "/shared.bin";
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::vector<Bytes> contents(2, Bytes(300000));
    for (size_t i = 0; i < contents[0].size(); ++i) {
        contents[0][i] = uint8_t(i * 7);
        contents[1][i] = uint8_t(i * 13 + 1);
    }
    for (int round = 0; round < 8; ++round) {
        bool committed[2] = {false, false};
        // Both open at once, then both write while the other's output is open.
        std::barrier sync(2);
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w) {
            writers.emplace_back([&, w] {
                OutputFile f;
                sync.arrive_and_wait();
                const bool opened = open_output(f, name);
                sync.arrive_and_wait();
                if (!opened) return;
                write_in_pieces(f.file, contents[w], 30000);
                committed[w] = commit_output(f);
            });
        }
        for (std::thread& t : writers) t.join();
        EXPECT_TRUE(committed[0] && committed[1]) << round;
        const Bytes got = read_file(name);
        EXPECT_TRUE(got == contents[0] || got == contents[1]) << round;
        EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"shared.bin"}) << round;
        struct stat st;
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << round;
    }
    // The umask of the process is as it was.
    EXPECT_EQ(::umask(mask), mask);
    fs::remove_all(dir);
}

TEST(SafeOutput, CompressionFollowsLinksAndWritesFifosInPlace) {
    const std::string aac = make_aac(small_mono());
    ASSERT_FALSE(aac.empty()) << "ffmpeg is needed";
    const std::string dir = fresh_dir("cli_names.d");
    write_file(dir + "/in.aac", read_file(aac));
    const std::string bin = quoted(BREVANE_BINARY) + " --verbose";
    const std::string cd = "cd " + quoted(dir) + " && ";
    std::string out;
    ASSERT_EQ(run_command(cd + bin + " -oplain.swp in.aac", &out), 0) << out;
    const Bytes container = read_file(dir + "/plain.swp");
    fs::create_directories(dir + "/b");
    write_file(dir + "/b/target.swp", {'o', 'l', 'd'});
    fs::create_symlink("b/target.swp", dir + "/link.swp");
    ASSERT_EQ(::mkfifo((dir + "/fifo.swp").c_str(), 0666), 0);
    fs::create_symlink("missing.swp", dir + "/dangling.swp");
    const std::vector<std::string> before = tree(dir);

    struct Case {
        std::string command;
        int status;
        std::string holder;  // file that holds the container afterwards; "" none
        std::string message;
    };
    const std::vector<Case> cases = {
        {cd + bin + " -f -olink.swp in.aac", 0, "b/target.swp", "Complete!"},
        // The reader comes first; it would give up after a while without a writer.
        {cd + "timeout 20 cat fifo.swp > b/from_fifo & " + cd + bin + " -f -ofifo.swp in.aac 2>&1; s=$?; wait; exit $s", 0,
         "b/from_fifo", "Complete!"},
        {cd + bin + " -odangling.swp in.aac", 1, "", "Couldn't create output file dangling.swp\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_command(c.command, &out), c.status) << c.command << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.command << "\n" << out;
        if (!c.holder.empty()) {
            EXPECT_EQ(read_file(dir + "/" + c.holder), container) << c.command;
        }
    }
    // The link and the FIFO are what they were; nothing else appeared but
    // the copy the FIFO reader made.
    std::vector<std::string> expected = before;
    expected.push_back("b/from_fifo:f");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(dir), expected);
    fs::remove_all(dir);
}

// -d -o onto a link, a device node or a FIFO leaves each what it was: the
// link's target, the FIFO's reader get the rebuilt file; the device stays a
// device.
TEST(SafeOutput, DecompressionFollowsLinksAndWritesDevicesAndFifosInPlace) {
    const std::string aac = make_aac(small_mono());
    ASSERT_FALSE(aac.empty());
    const std::string dir = fresh_dir("cli_d_names.d");
    write_file(dir + "/in.aac", read_file(aac));
    const std::string bin = quoted(BREVANE_BINARY) + " --verbose";
    const std::string cd = "cd " + quoted(dir) + " && ";
    std::string out;
    ASSERT_EQ(run_command(cd + bin + " -oin.swp in.aac && " + cd + bin + " -d -oplain.aac in.swp", &out), 0) << out;
    const Bytes rebuilt = read_file(dir + "/plain.aac");
    ASSERT_FALSE(rebuilt.empty());
    fs::create_directories(dir + "/b");
    write_file(dir + "/b/target.aac", {'o', 'l', 'd'});
    fs::create_symlink("b/target.aac", dir + "/link.aac");
    ASSERT_EQ(::mkfifo((dir + "/fifo.aac").c_str(), 0666), 0);
    fs::create_symlink("missing.aac", dir + "/dangling.aac");
    // A device node of the null device, made here (the tests run as root).
    const bool have_node = ::mknod((dir + "/null.aac").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::vector<std::string> before = tree(dir);

    struct Case {
        std::string command;
        int status;
        std::string holder;  // file that holds the rebuilt file afterwards; "" none
    };
    std::vector<Case> cases = {
        {cd + bin + " -f -d -olink.aac in.swp", 0, "b/target.aac"},
        {cd + "timeout 20 cat fifo.aac > b/from_fifo & " + cd + bin + " -f -d -ofifo.aac in.swp; s=$?; wait; exit $s", 0,
         "b/from_fifo"},
        {cd + bin + " -d -odangling.aac in.swp", 1, ""},
    };
    if (have_node) cases.push_back({cd + bin + " -d -onull.aac in.swp", 0, ""});
    for (const Case& c : cases) {
        EXPECT_EQ(run_command(c.command, &out), c.status) << c.command << "\n" << out;
        if (!c.holder.empty()) {
            EXPECT_EQ(read_file(dir + "/" + c.holder), rebuilt) << c.command;
        }
    }
    std::vector<std::string> expected = before;
    expected.push_back("b/from_fifo:f");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(dir), expected);
    if (have_node) {
        struct stat st;
        ASSERT_EQ(::stat((dir + "/null.aac").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    fs::remove_all(dir);
}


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
            ToolOptions tool;
            tool.dump_blocks = dump;
            tool.verbosity = -1;
            const int file_status = compress_file(tool, dir + "/m.aac").status;

            CompressOptions options;
            options.name = dir + "/m.aac";
            std::vector<Bytes> outputs(dump ? kNumStreams : 1);
            std::vector<Sink> sinks;
            for (Bytes& o : outputs) sinks.push_back(Sink::memory(o));
            const Source source = Source::memory(input.data(), input.size());
            CompressReport report;
            const Error e = dump ? compress_to_streams(source, sinks, options, &report)
                                 : compress(source, sinks[0], options, &report);

            EXPECT_EQ(bool(e), file_status == 1);
            EXPECT_EQ(report.incomplete, dump);
            // The ten stream files stop at the frame error; the container
            // carries the byte behind the frames.
            EXPECT_EQ(file_status, dump ? 1 : 0);
            for (int i = 0; i < int(outputs.size()); ++i) {
                const std::string name = dump ? stream_file_name(dir + "/m", i) : dir + "/m.aac.brv";
                EXPECT_EQ(outputs[size_t(i)], read_file(name)) << fixture_name(fixture) << " " << name;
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
    const std::string bin = quoted(BREVANE_BINARY) + " --verbose";
    const std::string cd = "cd " + quoted(dir) + " && ";
    std::string out;
    ASSERT_EQ(run_command(cd + bin + " -od.swp d.aac", &out), 0) << out;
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
        {cd + "ulimit -f 0; " + bin + " -d -od_rec.aac d.swp", 1, "Error writing output file d_rec.aac\n"},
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
