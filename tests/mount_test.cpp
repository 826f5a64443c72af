// brevane-mount for real: a folder of containers (ADTS and M4A of several
// segments, a damaged one, a plain file, a sub-folder) mounted through
// FUSE, read with cmp, find, stat, ffprobe and ffmpeg -ss, by several
// readers at once, and unmounted under a reader. Skipped, with the reason,
// where FUSE cannot be used (no /dev/fuse, no fusermount3, no permission).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <string>
#include <vector>

#include "brevane/brevane.hpp"
#include "container/format.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

using Bytes = std::vector<uint8_t>;

std::string sh_quoted(const std::string& s) { return "'" + s + "'"; }

bool mounted(const std::string& dir) {
    std::string out;
    run_command("grep -c ' " + dir + " fuse' /proc/mounts", &out);
    return std::atoi(out.c_str()) > 0;
}

// Why FUSE cannot be used here; "" when it can.
std::string fuse_unusable() {
    if (std::string(BREVANE_MOUNT_BINARY).empty()) return "brevane-mount was not built (libfuse3-dev missing)";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse on this machine";
    if (run_command("command -v fusermount3") != 0) return "fusermount3 missing (Debian's fuse3)";
    return "";
}

// A mount of src at dir by the program, in the foreground (its pid kept);
// the reason in why when it could not be made.
struct Mount {
    std::string dir;
    std::string log;
    int pid = 0;

    bool start(const std::string& src, const std::string& at, std::string& why) {
        dir = at;
        log = at + ".log";
        run_command("mkdir -p " + sh_quoted(dir));
        std::string out;
        run_command(std::string(BREVANE_MOUNT_BINARY) + " -f --cache=1 " + sh_quoted(src) + " " + sh_quoted(dir) + " >" +
                        sh_quoted(log) + " 2>&1 & echo $!",
                    &out);
        pid = std::atoi(out.c_str());
        for (int i = 0; i < 100 && !mounted(dir); ++i) {
            if (kill(pid, 0) != 0) break;
            usleep(50000);
        }
        if (mounted(dir)) return true;
        run_command("cat " + sh_quoted(log), &why);
        why = "mounting failed here (" + why + ")";
        return false;
    }
    // Waits up to seconds for the program to end; true when it did.
    bool ended(int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (kill(pid, 0) != 0 || run_command("ps -o stat= -p " + std::to_string(pid) + " | grep -q Z") == 0)
                return true;
            usleep(50000);
        }
        return false;
    }
    void stop() {
        if (mounted(dir)) run_command("fusermount3 -u -z " + sh_quoted(dir));
        ended(10);
    }
};

// Compresses path into the folder dir in segments of 64 frames, under the
// name the original records.
void compress_into(const std::string& path, const std::string& container) {
    const Bytes input = read_file(path);
    CompressOptions options;
    options.segment_frames = 64;
    options.name = path;
    Bytes out;
    ASSERT_FALSE(compress(Source::memory(input.data(), input.size()), Sink::memory(out), options));
    write_file(container, out);
}

class MountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!(why_ = fuse_unusable()).empty()) return;
        src_ = temp_path("mount_src");
        orig_ = temp_path("mount_orig");
        run_command("rm -rf " + sh_quoted(src_) + " " + sh_quoted(orig_) + " && mkdir -p " + sh_quoted(src_ + "/album") +
                    " " + sh_quoted(orig_ + "/album"));
        AacFixture f = aac_fixture("lc", 44100, 2, "mix");
        f.seconds = 12.0;
        const std::string aac = make_aac(f);
        const std::string m4a = make_mp4(f);
        // Long enough for its damage to lie beyond the kernel's read-ahead.
        f.seconds = 40.0;
        const std::string longer = make_aac(f);
        if (aac.empty() || m4a.empty() || longer.empty()) return;
        run_command("cp " + sh_quoted(aac) + " " + sh_quoted(orig_ + "/album/song.aac") + " && cp " + sh_quoted(m4a) + " " +
                    sh_quoted(orig_ + "/album/song.m4a") + " && cp " + sh_quoted(longer) + " " + sh_quoted(orig_ + "/damaged.aac") +
                    " && echo notes > " + sh_quoted(orig_ + "/notes.txt") + " && cp " + sh_quoted(orig_ + "/notes.txt") +
                    " " + sh_quoted(src_ + "/notes.txt"));
        compress_into(orig_ + "/album/song.aac", src_ + "/album/song.aac.brv");
        compress_into(orig_ + "/album/song.m4a", src_ + "/album/song.m4a.brv");
        compress_into(orig_ + "/damaged.aac", src_ + "/damaged.aac.brv");
        // A byte of the last segment flipped: a reader meets it.
        Bytes damaged = read_file(src_ + "/damaged.aac.brv");
        ContainerHeader h;
        std::vector<SectionView> sections;
        if (parse_container(damaged.data(), damaged.size(), "d", h, sections)) return;
        size_t last = 0;
        for (const SectionView& s : sections)
            if (s.tag == kSectionCodedStreams) last = size_t(s.payload - damaged.data()) + s.size / 2;
        damaged[last] ^= 0x10;
        write_file(src_ + "/damaged.aac.brv", damaged);
        mount_ = new Mount;
        std::string failed;
        if (!mount_->start(src_, temp_path("mount_at"), failed)) {
            // Only a machine that forbids mounting skips; anything else is
            // the program's fault.
            if (failed.find("ermission denied") != std::string::npos ||
                failed.find("not permitted") != std::string::npos)
                why_ = failed;
            else
                failure_ = failed;
            return;
        }
        ready_ = true;
    }
    static void TearDownTestSuite() {
        if (mount_) mount_->stop();
        delete mount_;
        mount_ = nullptr;
    }
    void SetUp() override {
        if (!why_.empty()) GTEST_SKIP() << "FUSE mount not tested: " << why_;
        ASSERT_TRUE(failure_.empty()) << failure_;
        ASSERT_TRUE(ready_) << "the fixtures could not be made";
    }
    static std::string at(const std::string& name) { return sh_quoted(mount_->dir + "/" + name); }
    static std::string orig(const std::string& name) { return sh_quoted(orig_ + "/" + name); }

    static inline std::string why_, failure_, src_, orig_;
    static inline Mount* mount_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(MountTest, ShowsEveryOriginalUnderItsNameAndSize) {
    std::string listing;
    ASSERT_EQ(run_command("cd " + sh_quoted(mount_->dir) + " && find . | sort", &listing), 0);
    EXPECT_EQ(listing, ".\n./album\n./album/song.aac\n./album/song.m4a\n./damaged.aac\n./notes.txt\n");
    for (const char* name : {"album/song.aac", "album/song.m4a", "notes.txt"}) {
        std::string out;
        EXPECT_EQ(run_command("cmp " + at(name) + " " + orig(name), &out), 0) << name << ": " << out;
        struct stat shown {}, original {}, container {};
        ASSERT_EQ(stat((mount_->dir + "/" + name).c_str(), &shown), 0);
        ASSERT_EQ(stat((orig_ + "/" + name).c_str(), &original), 0);
        const std::string real = src_ + "/" + name + (std::string(name) == "notes.txt" ? "" : ".brv");
        ASSERT_EQ(stat(real.c_str(), &container), 0);
        EXPECT_EQ(shown.st_size, original.st_size) << name;
        EXPECT_EQ(shown.st_mtim.tv_sec, container.st_mtim.tv_sec) << name;
        EXPECT_EQ(shown.st_mode, container.st_mode & ~mode_t(0222)) << name;
    }
    // Read-only.
    EXPECT_NE(run_command("(echo x >> " + at("notes.txt") + ")"), 0);
}

TEST_F(MountTest, DamageGivesAnInputOutputErrorNotWrongBytes) {
    std::string out;
    EXPECT_NE(run_command("(cat " + at("damaged.aac") + " > /dev/null)", &out), 0);
    EXPECT_NE(out.find("Input/output error"), std::string::npos) << out;
    // What came before the damage is the original's.
    EXPECT_EQ(run_command("cmp -n 4096 " + at("damaged.aac") + " " + orig("damaged.aac")), 0);
}

TEST_F(MountTest, PlayersSeeTheOriginal) {
    for (const char* name : {"album/song.aac", "album/song.m4a"}) {
        const std::string probe = "ffprobe -v error -show_format -show_streams ";
        std::string through, original;
        ASSERT_EQ(run_command(probe + at(name) + " | grep -v '^filename='", &through), 0) << through;
        ASSERT_EQ(run_command(probe + orig(name) + " | grep -v '^filename='", &original), 0);
        EXPECT_EQ(through, original) << name;
        // A seek into the middle decodes the same audio.
        const std::string seek = "ffmpeg -v error -ss 6 -i ";
        const std::string pcm = " -t 2 -f s16le - | md5sum";
        ASSERT_EQ(run_command(seek + at(name) + pcm, &through), 0) << through;
        ASSERT_EQ(run_command(seek + orig(name) + pcm, &original), 0);
        EXPECT_EQ(through, original) << name;
    }
}

TEST_F(MountTest, ConcurrentReadersEachGetTheOriginal) {
    // A mount of its own: nothing of it in the kernel's cache yet.
    Mount fresh;
    std::string why;
    if (!fresh.start(src_, temp_path("mount_fresh"), why)) GTEST_FAIL() << why;
    const auto at = [&](const std::string& name) { return sh_quoted(fresh.dir + "/" + name); };
    std::string cmd;
    for (int i = 0; i < 3; ++i)
        for (const char* name : {"album/song.aac", "album/song.m4a"})
            cmd += "(cmp " + at(name) + " " + orig(name) + " || echo differs) & ";
    std::string out;
    EXPECT_EQ(run_command(cmd + "wait", &out), 0);
    EXPECT_EQ(out, "");
    fresh.stop();
}

// Unmounting while a reader holds a file open: a plain unmount is refused
// (the mount keeps serving); a lazy one lets the reader finish and the
// program end.
TEST_F(MountTest, UnmountUnderAReader) {
    Mount second;
    std::string why;
    if (!second.start(src_, temp_path("mount_second"), why)) GTEST_FAIL() << why;
    const std::string copy = temp_path("mount_read_copy");
    const std::string reader = "(exec 3< " + sh_quoted(second.dir + "/album/song.aac") +
                               "; sleep 1; cat <&3 > " + sh_quoted(copy) + ") & ";
    std::string out;
    const std::string unmount = "sleep 0.3; fusermount3 -u " + sh_quoted(second.dir) + "; echo refused=$?; " +
                                "fusermount3 -u -z " + sh_quoted(second.dir) + "; echo lazy=$?; wait";
    ASSERT_EQ(run_command("(" + reader + unmount + ")", &out), 0);
    EXPECT_NE(out.find("refused=1"), std::string::npos) << out;
    EXPECT_NE(out.find("lazy=0"), std::string::npos) << out;
    EXPECT_EQ(run_command("cmp " + sh_quoted(copy) + " " + orig("album/song.aac")), 0);
    EXPECT_TRUE(second.ended(10)) << "brevane-mount did not end after the unmount";
    EXPECT_FALSE(mounted(second.dir));
}

// A signal (Ctrl-C's SIGINT, or SIGTERM: a background job of sh ignores
// SIGINT) ends the program and takes the mount away with it.
TEST_F(MountTest, ASignalEndsTheMount) {
    Mount third;
    std::string why;
    if (!third.start(src_, temp_path("mount_third"), why)) GTEST_FAIL() << why;
    ASSERT_EQ(kill(third.pid, SIGTERM), 0);
    EXPECT_TRUE(third.ended(10));
    EXPECT_FALSE(mounted(third.dir));
}

}  // namespace
