#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/banner.h"
#include "cli/read_options.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

// The banner: name, the version of this build and its build date.
std::string banner() {
    return "\n ========================================================================\n\n"
           " Brevane Version " + std::string(version_string()) + "\n Build: " + build_date() +
           "\n Utility to compress AAC audio files                                     \n"
           "\n ========================================================================\n\n";
}

struct OptionCase {
    std::vector<const char*> args;  // after the program name
    int input_index;                // expected index of the input name (argc when none)
    RunOptions expected;
};

RunOptions opts(bool compress, bool dump, bool cont, bool stat, bool tns, bool name_set, std::string name,
                double hi, double lo) {
    RunOptions o;
    o.compress = compress;
    o.dump_blocks = dump;
    o.read_container = cont;
    o.static_mode = stat;
    o.tns_in_static = tns;
    o.output_name_set = name_set;
    o.output_name = name;
    o.hi_cutoff = hi;
    o.lo_cutoff = lo;
    return o;
}

}  // namespace

TEST(ReadOptions, TableOfCommandLines) {
    const RunOptions def;
    const std::vector<OptionCase> cases = {
        {{}, 1, def},
        {{"in.aac"}, 1, def},
        {{"-ms", "in.aac"}, 2, opts(true, true, false, true, false, false, "", 0, 0)},
        {{"-m", "-s"}, 3, opts(true, true, false, true, false, false, "", 0, 0)},
        {{"-h16000", "-l50", "x"}, 3, opts(true, false, false, false, false, false, "", 16000, 50)},
        {{"-h", "x"}, 2, def},                       // no text: 0.0, half the sampling rate
        {{"-hfoo", "-l", "x"}, 3, def},              // non-numeric text gives 0.0
        {{"-h2.5e3x", "x"}, 2, opts(true, false, false, false, false, false, "", 2500, 0)},
        {{"-oname.swp", "x"}, 2, opts(true, false, false, false, false, true, "name.swp", 0, 0)},
        // -o never takes the next argument: the name is empty and a.swp is the input
        {{"-o", "a.swp", "b.aac"}, 2, opts(true, false, false, false, false, true, "", 0, 0)},
        {{"-d", "-c", "x"}, 3, def},
        {{"-dc", "x"}, 2, def},
        {{"-cd", "x"}, 2, opts(false, false, false, false, false, false, "", 0, 0)},
        {{"x", "-d"}, 1, def},                       // options after the input are never read
        {{"-", "x"}, 2, def},                        // a lone "-" contributes nothing
        {{"-sh15d", "x"}, 2, opts(true, false, false, true, false, false, "", 15, 0)},  // value ends the argument
        {{"-vtqz", "-dmv", "x"}, 3, opts(false, true, true, false, true, false, "", 0, 0)},  // q, z ignored
        {{"-o1", "-o2", "x"}, 3, opts(true, false, false, false, false, true, "2", 0, 0)},  // later wins
    };
    for (const OptionCase& c : cases) {
        std::vector<const char*> argv = {"brevane"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        RunOptions o;
        const int idx = read_options(int(argv.size()), argv.data(), o);
        EXPECT_EQ(idx, c.input_index) << line;
        EXPECT_EQ(o.compress, c.expected.compress) << line;
        EXPECT_EQ(o.dump_blocks, c.expected.dump_blocks) << line;
        EXPECT_EQ(o.read_container, c.expected.read_container) << line;
        EXPECT_EQ(o.static_mode, c.expected.static_mode) << line;
        EXPECT_EQ(o.tns_in_static, c.expected.tns_in_static) << line;
        EXPECT_EQ(o.output_name_set, c.expected.output_name_set) << line;
        EXPECT_EQ(o.output_name, c.expected.output_name) << line;
        EXPECT_DOUBLE_EQ(o.hi_cutoff, c.expected.hi_cutoff) << line;
        EXPECT_DOUBLE_EQ(o.lo_cutoff, c.expected.lo_cutoff) << line;
    }
}

TEST(Cli, UsageOnStderrWhenNoInputIsNamed) {
    for (const char* args : {"", "-m -s", "-"}) {
        std::string out, err;
        EXPECT_EQ(run_brevane_split(args, &out, &err), 1) << args;
        EXPECT_EQ(out, "") << args;
        EXPECT_EQ(err.compare(0, banner().size(), banner()), 0) << args << "\n" << err;
        EXPECT_NE(err.find("Usage:\n       brevane [options] infile.aac\n"), std::string::npos) << err;
        for (const char* option : {" -c ", " -d ", " -oNAME ", " -m ", " -v ", " -lX ", " -hX ", " -s ", " -t "})
            EXPECT_NE(err.find(std::string("\n") + option), std::string::npos) << option;
    }
}

TEST(Cli, TableOfRunsWithOutputAndStatus) {
    AacFixture mono;
    mono.channels = 1;
    mono.seconds = 0.3;
    AacFixture stereo = mono;
    stereo.channels = 2;
    const std::string mono_aac = make_aac(mono);
    const std::string stereo_aac = make_aac(stereo);
    const std::string mp4 = make_mp4(mono);
    ASSERT_FALSE(mono_aac.empty() || stereo_aac.empty() || mp4.empty());

    const std::string missing = temp_path("no_such_file.aac");
    const std::string missing2 = temp_path("no_such_file_2.aac");
    const std::string out_swp = temp_path("cli_out.swp");
    const std::string short_file = temp_path("short.bin");
    write_file(short_file, {0, 0, 0, 0, 'f', 't', 'y'});  // under 8 bytes: never taken for MP4

    struct RunCase {
        std::string args;
        int status;  // -2: not checked
        std::vector<std::string> has;
        std::vector<std::string> lacks;
    };
    const std::string file_info = " file info:\n";
    const std::string mp4_msg =
        "MP4 input is compressed only losslessly into the self-describing container (not with -s, -t, -l, -h, -m "
        "or --headerless).\n";
    const std::vector<RunCase> cases = {
        {"'" + missing + "'", 1, {banner() + "Couldn't open input file " + missing + "\n"}, {}},
        // a.swp after -o is the input; the last name is never looked at
        {"-o '" + missing + "' '" + missing2 + "'", 1, {"Couldn't open input file " + missing + "\n"}, {missing2}},
        // an option after the input name is not read: this compresses
        {"'" + missing + "' -d", 1, {"Couldn't open input file " + missing}, {"ecompress"}},
        {"-dc '" + missing + "'", 1, {"Couldn't open input file " + missing}, {}},
        {"-xq '" + missing + "'", 1, {"Couldn't open input file " + missing}, {}},
        {"-cd '" + missing + "'", 1, {"ecompress", "Couldn't open input file " + missing}, {file_info}},
        {"--headerless '" + mp4 + "'", 1, {banner() + mp4_msg}, {file_info}},
        {"-d '" + mp4 + "'", -2, {}, {mp4_msg, file_info}},
        {"'" + short_file + "'", 1, {file_info + "RAW\n\n"}, {mp4_msg, "Complete!"}},
        {"-o'" + out_swp + "' '" + mono_aac + "'", 0, {file_info + "ADTS, ", "\n\n Complete!\n"}, {"Error"}},
        {"-s -o'" + out_swp + "' '" + mono_aac + "'", 0, {"\n\n Complete!\n"}, {}},
        // static mode stops on stereo input before the file information
        {"-s -o'" + out_swp + "' '" + stereo_aac + "'",
         255,
         {banner() + "\n\n\tSTOP!!! Can't work with stereo file in -s mode.\n\n"},
         {file_info, "Complete!"}},
    };
    for (const RunCase& c : cases) {
        // Messages go to stderr; stdout carries only the result of a run
        // that succeeded.
        std::string out, result;
        const int status = run_brevane_split(c.args, &result, &out);
        if (c.status != -2) {
            EXPECT_EQ(status, c.status) << c.args << "\n" << out;
        }
        EXPECT_EQ(result, status == 0 ? "\n\n Complete!\n" : "") << c.args;
        out += result;
        EXPECT_EQ(out.compare(0, banner().size(), banner()), 0) << c.args;
        for (const std::string& s : c.has) EXPECT_NE(out.find(s), std::string::npos) << c.args << " lacks " << s << "\n" << out;
        for (const std::string& s : c.lacks) EXPECT_EQ(out.find(s), std::string::npos) << c.args << " has " << s << "\n" << out;
    }
    std::remove(short_file.c_str());
    std::remove(out_swp.c_str());
}
