/*
 * Checks a command line tool at two levels. The ReadCommandLine test calls the parser in process
 * on a table of argument lists, while the Cli tests run the built binary and judge it by exit
 * status, stdout, stderr and the files it leaves. Most shell work goes through CliFolder, which
 * owns a scratch folder, puts the binary's path into each command and captures stderr apart from
 * stdout. Fixtures are made or found first, then copied into that folder, so commands that delete
 * or overwrite files touch copies. Tests that depend on script, file or GNU parallel skip
 * themselves where the program is not installed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "tool/banner.h"
#include "tool/read_options.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

// What a command line should read as; fields left at their defaults are
// expected at their defaults.
struct LineCase {
    // Plain pointers, not owned: the rows pass string literals, which outlive the table. A pointer
    // into a temporary string would dangle by the time the loop reads it.
    std::vector<const char*> args;  // after the program name
    std::vector<std::string> files;
    Action action = Action::automatic;
    // Options that differ from the defaults, as a check on the result.
    bool (*check)(const CommandLine&) = nullptr;
    std::string error;  // a part of the expected usage error; "" for none

    // Used for lines that must be accepted. The type of the second item picks the constructor: a
    // braced list of files comes here, a string literal goes to the one below. The check is a
    // plain function pointer, so a lambda given for it cannot capture anything.
    LineCase(std::vector<const char*> a, std::vector<std::string> f, Action act = Action::automatic,
             bool (*c)(const CommandLine&) = nullptr)
        : args(std::move(a)), files(std::move(f)), action(act), check(c) {}
    // Used for lines that must be refused; files and action keep their defaults and are not
    // compared. The text must not be empty, because the loop tells the two kinds of row apart by
    // error being empty and would expect such a line to succeed.
    LineCase(std::vector<const char*> a, const char* e) : args(std::move(a)), error(e) {}
};

// Serves failure messages only. Each argument is followed by a space, so {"-T", "4", "x"} becomes
// "-T 4 x "; an argument with a space in it would look like two.
std::string joined(const std::vector<const char*>& args) {
    std::string line;
    for (const char* a : args) line += std::string(a) + " ";
    return line;
}

}  // namespace

// Every row is parsed on its own, with no process started and no file touched, so the names in the
// rows need not exist.
TEST(ReadCommandLine, TableOfCommandLines) {
    using C = const CommandLine&;
    // The order of rows does not matter, but the order within a row often does: "--rm", "-k" must
    // end with remove_input off, and "--best", "--fast" with level 1. Clustered letters are read
    // one by one, so "-vtqz" is refused for 'z' alone, and "-sh15" sets static mode before h takes
    // the remaining "15" as its value.
    const std::vector<LineCase> cases = {
        {{}, {}, Action::automatic, [](C c) { return c.options.verbosity == 1 && c.threads == 1; }},
        // The letters of earlier versions keep their meaning, values glued.
        {{"-ms", "in.aac"}, {"in.aac"}, Action::automatic,
         [](C c) { return c.options.dump_blocks && c.options.form.static_mode; }},
        {{"-h16000", "-l50", "x"}, {"x"}, Action::automatic,
         [](C c) { return c.options.form.hi_cutoff == 16000 && c.options.form.lo_cutoff == 50; }},
        {{"-h0", "-l1e3", "x"}, {"x"}, Action::automatic,
         [](C c) { return c.options.form.hi_cutoff == 0 && c.options.form.lo_cutoff == 1000; }},
        {{"-sh15", "x"}, {"x"}, Action::automatic,  // the value ends the argument
         [](C c) { return c.options.form.static_mode && c.options.form.hi_cutoff == 15; }},
        {{"-vt", "-dmv", "x"}, {"x"}, Action::decompress,
         [](C c) { return c.options.read_container && c.options.form.tns_in_static && c.options.dump_blocks; }},
        {{"-oname.swp", "x"}, {"x"}, Action::automatic,
         [](C c) { return c.options.output_name_set && c.options.output_name == "name.swp"; }},
        // GNU style: -o takes the next argument, options after file names.
        {{"-o", "a.swp", "b.aac"}, {"b.aac"}, Action::automatic, [](C c) { return c.options.output_name == "a.swp"; }},
        {{"x", "-d", "y"}, {"x", "y"}, Action::decompress},
        {{"--", "-d", "-"}, {"-d", "-"}, Action::automatic},
        {{"-"}, {"-"}, Action::automatic},
        {{"--decompress", "x"}, {"x"}, Action::decompress},
        {{"--uncomp", "x"}, {"x"}, Action::decompress},  // a unique prefix
        {{"--output=o.swp", "--threads", "3", "x"}, {"x"}, Action::automatic,
         [](C c) { return c.options.output_name == "o.swp" && c.threads == 3; }},
        {{"-T0", "-f", "--rm", "x"}, {"x"}, Action::automatic,
         [](C c) { return c.threads == 0 && c.options.force && c.remove_input; }},
        {{"--rm", "-k", "-T", "4", "x"}, {"x"}, Action::automatic,
         [](C c) { return !c.remove_input && c.threads == 4; }},
        {{"-q", "x"}, {"x"}, Action::automatic, [](C c) { return c.options.verbosity == 0; }},
        {{"-rq", "--recursive", "d"}, {"d"}, Action::automatic,
         [](C c) { return c.recursive && c.options.verbosity == 0; }},
        {{"-qq", "x"}, {"x"}, Action::automatic, [](C c) { return c.options.verbosity == -1; }},
        {{"--verbose", "--stdout", "x"}, {"x"}, Action::automatic,
         [](C c) { return c.options.verbosity == 2 && c.options.to_stdout; }},
        {{"--test", "x"}, {"x"}, Action::test},
        {{"--list", "--help", "-V"}, {}, Action::automatic, [](C c) { return c.list && c.help && c.version; }},
        {{"--low-cut=50", "--high-cut", "16000", "x"}, {"x"}, Action::automatic,
         [](C c) { return c.options.form.lo_cutoff == 50 && c.options.form.hi_cutoff == 16000; }},
        {{"--no-verify", "--headerless", "--salvage", "x"}, {"x"}, Action::automatic,
         [](C c) { return !c.options.verify && c.options.form.headerless && c.options.salvage; }},
        {{"--generation=1", "x"}, {"x"}, Action::automatic, [](C c) { return c.options.form.generation == 1; }},
        // Levels as xz and zstd users spell them; the last one given counts.
        {{"-9", "x"}, {"x"}, Action::automatic, [](C c) { return c.options.form.level == 9; }},
        {{"-k1", "x"}, {"x"}, Action::automatic, [](C c) { return c.options.form.level == 1; }},
        {{"--best", "--fast", "x"}, {"x"}, Action::automatic, [](C c) { return c.options.form.level == 1; }},
        {{"--level=9", "--generation=3", "x"}, {"x"}, Action::automatic,
         [](C c) { return c.options.form.level == 9 && c.options.form.generation == 3; }},
        {{"--best", "--generation=4", "x"}, {"x"}, Action::automatic,
         [](C c) { return c.options.form.level == 9 && c.options.form.generation == 4; }},
        // Usage errors.
        {{"--foo", "x"}, "unknown option '--foo'"},
        {{"--generation=6", "x"}, "invalid model generation '6'"},
        {{"--generation=34", "x"}, "invalid model generation '34'"},
        {{"--level=10", "x"}, "invalid level '10'"},
        {{"--level=0", "x"}, "invalid level '0'"},
        {{"-9", "--generation=2", "x"}, "level 9 is recorded in format version 3"},
        {{"-x", "a"}, "unknown option '-x'"},
        {{"-vtqz", "x"}, "unknown option '-z'"},
        {{"--d", "x"}, "ambiguous option '--d'"},
        {{"x", "-o"}, "'-o' needs a value"},
        {{"-Tx", "a"}, "invalid thread count 'x'"},
        {{"--threads=-1", "a"}, "invalid thread count '-1'"},
        {{"--help=1"}, "'--help' takes no value"},
        {{"--low-cut=abc", "x"}, "invalid frequency 'abc'"},
        {{"--output"}, "'--output' needs a value"},
        // Values the letters took as 0 before.
        {{"-labc", "x"}, "invalid frequency 'abc' for '-l'"},
        {{"-l1e3x", "x"}, "invalid frequency '1e3x' for '-l'"},
        {{"-h-5", "x"}, "invalid frequency '-5' for '-h'"},
        {{"-l", "x"}, "option '-l' needs a frequency in Hz glued to it (-l50)"},
        {{"-h", "x"}, "option '-h' needs a frequency in Hz glued to it (-h16000)"},
        {{"-h"}, "(-h16000); did you mean --help?"},
        // Contradictions and options that do nothing, with the likely intent.
        {{"-dc", "x"}, "-c and -d together: -c means --compress here, not --stdout as in xz and gzip; did you mean "
                       "-d --stdout?"},
        {{"-c", "--decompress", "x"}, "-c and --decompress together"},
        {{"--compress", "--test", "x"}, "--compress and --test together"},
        {{"-v", "x"}, "-v does nothing without -m (with -d -m it reads the container STEM.swp); did you mean --verbose?"},
        {{"--stdout", "-o", "y", "x"}, "--stdout and -o both name the output; give one of them"},
        {{"--list", "-t", "x"}, "-t has no effect on --list: a container records the options it was made with; did "
                                "you mean --test?"},
    };
    for (const LineCase& c : cases) {
        // The parser gets the program name in front, as main would. Unlike main's argv, this array
        // has no null pointer after the last argument, so the parser has to go by the count; {"x",
        // "-o"} is a row where an option looks for a value past the end.
        std::vector<const char*> argv = {"brevane"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A fresh object for each row, so that options set by one line cannot make the check of
        // the next one pass.
        CommandLine cl;
        const bool ok = read_command_line(int(argv.size()), argv.data(), cl);
        const std::string line = joined(c.args);
        if (!c.error.empty()) {
            EXPECT_FALSE(ok) << line;
            // The expected text may stand anywhere in the message, so a row can hold just the
            // telling part: "(-h16000); did you mean --help?" matches the tail of a longer
            // sentence. The second operand prints the whole message on failure.
            EXPECT_NE(cl.error.find(c.error), std::string::npos) << line << ": " << cl.error;
            // After a usage error the other fields are not compared, so the parser is free to
            // leave them half filled.
            continue;
        }
        // An accepted line is a precondition for the comparisons below, hence ASSERT: it leaves
        // the whole test, and the rows after it are not run. The EXPECT checks let the loop go on.
        ASSERT_TRUE(ok) << line << ": " << cl.error;
        EXPECT_EQ(cl.files, c.files) << line;
        EXPECT_EQ(cl.action, c.action) << line;
        // Null for rows such as {"x", "-d", "y"}, where the file list and the action already say
        // everything.
        if (c.check) {
            EXPECT_TRUE(c.check(cl)) << line;
        }
    }
}

namespace {

// A folder of its own for each test, with the fixtures copied in, and runs
// of the binary inside it with stdout and stderr kept apart.
class CliFolder {
public:
    // Clears the path before creating it, so files left from a run that was killed cannot satisfy
    // a check. The path goes between single quotes and therefore must not contain one. The result
    // is not looked at here; if the folder is missing, the cd in sh() fails and the command
    // returns a nonzero status.
    explicit CliFolder(const std::string& name) : dir_(temp_path(name)) {
        run_command("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'");
    }
    // Runs on an early return from a failed ASSERT as well, so nothing stays behind to inspect.
    // Keep to one object per folder: a copy would hold the same dir_ and delete the folder under
    // the original when it goes.
    ~CliFolder() { run_command("rm -rf '" + dir_ + "'"); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // The source is a path as the test process sees it, the target a name within the folder.
    // Fixtures are copied because many runs remove or replace their input.
    void copy_in(const std::string& from, const std::string& name) const {
        write_file(path(name), read_file(from));
    }
    bool has(const std::string& name) const { return file_exists(path(name)); }
    std::vector<uint8_t> bytes(const std::string& name) const { return read_file(path(name)); }
    // Runs a shell command line in the folder; "BIN" stands for the binary.
    int sh(std::string line, std::string* out = nullptr, std::string* err = nullptr) const {
        // Replaces every occurrence, also within a longer word, so file names in the commands must
        // not contain these three letters. The search restarts at the front after each
        // replacement, which means the binary's own path must not contain them either, or the loop
        // would not end. The quotes let that path have spaces.
        for (size_t at; (at = line.find("BIN")) != std::string::npos;)
            line.replace(at, 3, std::string("'") + BREVANE_BINARY + "'");
        // Lies beside the folder, not in it: the name is dir_ with a suffix and no slash. Inside,
        // it would show up in the listings and be hit by the "rm -rf *" and "BIN --rm *" of the
        // tests.
        const std::string err_file = dir_ + ".stderr";
        // The && after cd keeps a command such as "rm -rf *" from running in the wrong directory.
        // The inner braces hold a line with ; or & together under that condition, and the outer
        // redirection catches the stderr of all its commands. The status is that of the last
        // command run in the line, so in "A && B" a failing A decides it.
        const int status = run_command("{ cd '" + dir_ + "' && { " + line + " ; } 2>'" + err_file + "' ; }", out);
        // A caller that passes no err loses the messages; the file is written either way, so that
        // they do not mix with the test's own output.
        if (err) {
            const std::vector<uint8_t> b = read_file(err_file);
            err->assign(b.begin(), b.end());
        }
        // Needed on every call, since the destructor removes the folder alone and this file is
        // outside it.
        std::remove(err_file.c_str());
        return status;
    }

private:
    std::string dir_;
};

// A stream of 0.3 seconds with the other fixture settings at their defaults, which keeps the many
// runs quick. Cases that need the audio really coded use the 3 second stream made in the table
// test instead.
AacFixture short_fixture(int channels) {
    AacFixture f;
    f.channels = channels;
    f.seconds = 0.3;
    return f;
}

// Filled by position: each row gives all nine fields in this order. A field added in the middle
// would shift the meaning of the rows, and since neighbours share types, the compiler would not
// catch every such slip.
struct RunCase {
    std::string name;
    std::string before;  // shell commands run in the folder first ("" for none)
    std::string line;    // the run, BIN for the binary; stdin is /dev/null unless redirected
    // The status of the whole shell line. The rows expect 0 for success, 1 for an error, and 2
    // where an input was skipped or a lossy option was used. In a pipe or after a semicolon only
    // the last command counts.
    int status;
    std::string out;                    // stdout, exactly ("*" for anything)
    std::vector<std::string> err_has;   // parts of stderr ("" alone: stderr must be empty)
    // For the lists here and below, names are relative to the folder and are looked at once the
    // whole line has ended, so files that a later command of the line removed again count as
    // absent.
    std::vector<std::string> present;   // files there afterwards
    std::vector<std::string> absent;    // files not there afterwards
    // Mostly a kept copy against a rebuilt file, which is what proves a round trip; an exit status
    // of 0 alone would not.
    std::vector<std::pair<std::string, std::string>> same;  // files equal byte for byte
};

}  // namespace

// Each row goes through the same steps: reset the folder, prepare it, run the line, then compare
// status, stdout, stderr and files. The reset makes rows independent, so they can be added,
// removed or reordered freely.
TEST(Cli, TableOfRunsWithStatusOutputAndFiles) {
    // The fixtures are made once for all rows and stay outside the folder, where the reset of each
    // row cannot delete them.
    const std::string mono = make_aac(short_fixture(1));
    const std::string stereo = make_aac(short_fixture(2));
    AacFixture longer = short_fixture(1);
    longer.seconds = 3;
    longer.signal = "tone";
    const std::string mono_long = make_aac(longer);  // long enough not to be stored whole
    const std::string mp4 = make_mp4(short_fixture(1));
    // An empty path means that a fixture could not be made. Stopping here gives one clear failure
    // instead of one for each row, since the paths are pasted into cp commands below.
    ASSERT_FALSE(mono.empty() || stereo.empty() || mono_long.empty() || mp4.empty());
    // One folder serves all the rows.
    CliFolder dir("cli_runs");

    const std::string usage_hint = "Try 'brevane --help' for more information.";
    // Every case starts from a.aac and b.aac (mono), s.aac (stereo) alone.
    const std::string fresh = "rm -rf * && cp '" + mono + "' a.aac && cp '" + mono + "' b.aac && cp '" + stereo +
                              "' s.aac";
    // Rows that start with a file already in place do that in the second field. For example, the
    // -f row writes "old" to a.aac.brv and copies a.aac to keep; the run must replace the old
    // file, and after a.aac is deleted and rebuilt from the container it must equal keep.
    // Backslashes in the printf rows are doubled so that the shell's printf sees them. It takes at
    // most three octal digits, so \3757zXZ is one byte followed by the text 7zXZ.
    const std::vector<RunCase> cases = {
        {"help on stdout", "", "BIN --help", 0, "*", {""}, {}, {}, {}},
        {"version", "", "BIN -V", 0,
         "brevane " + std::string(library_version()) + "\ncontainer format versions read: 1 to 5; written: 1 to 5 (default 3, "
         "--generation)\n",
         {""}, {}, {}, {}},
        {"unknown option writes nothing", "", "BIN --force-it a.aac", 1, "", {"unknown option", usage_hint},
         {}, {"a.aac.brv"}, {}},
        {"no file on a terminal-less stdin reads stdin", "", "BIN </dev/null", 1, "",
         {"brevane: (stdin): No AAC data: empty input file\n"}, {}, {}, {}},
        {"quiet success", "", "BIN a.aac", 0, "", {""}, {"a.aac", "a.aac.brv"}, {}, {}},
        {"existing output kept without -f", "echo old >a.aac.brv", "BIN a.aac", 1, "",
         {"brevane: a.aac.brv: Output file exists (-f replaces it)\n"}, {"a.aac.brv"}, {}, {}},
        {"existing output replaced with -f", "echo old >a.aac.brv && cp a.aac keep",
         "BIN -f a.aac && rm a.aac && BIN a.aac.brv", 0, "", {""}, {"a.aac.brv"}, {}, {{"keep", "a.aac"}}},
        {"direction from the input", "", "BIN a.aac && BIN a.aac.brv -o x.aac", 0, "", {""}, {"a.aac.brv"}, {},
         {{"a.aac", "x.aac"}}},
        // Names: the whole input name with .brv; back to the recorded name.
        {"one stem, two suffixes, two containers", "cp a.aac t.aac && cp '" + mp4 + "' t.m4a", "BIN t.aac t.m4a", 0,
         "", {"2 files: 2 succeeded, 0 failed"}, {"t.aac.brv", "t.m4a.brv"}, {}, {}},
        {"the recorded name comes back beside the container", "mkdir d && cp a.aac keep && mv a.aac d/",
         "BIN d/a.aac && mv d/a.aac.brv d/renamed.brv && rm d/a.aac && BIN d/renamed.brv", 0, "", {""},
         {"d/a.aac", "d/renamed.brv"}, {"d/renamed", "a.aac"}, {{"keep", "d/a.aac"}}},
        {"nothing recorded: the suffix stripped", "", "BIN <a.aac >p.brv && BIN p.brv", 0, "", {""}, {"p.brv"}, {},
         {{"a.aac", "p"}}},
        {"an old .swp container gives the recorded name", "cp a.aac keep && BIN -o old.swp a.aac && rm a.aac",
         "BIN -d old.swp", 0, "", {""}, {}, {"old_rec.aac"}, {{"keep", "a.aac"}}},
        {"--headerless keeps .swp and _rec.aac", "", "BIN --headerless a.aac && BIN -d a.swp", 0, "", {""},
         {"a.swp"}, {"a.aac.brv"}, {{"a.aac", "a_rec.aac"}}},
        {"-c leaves a container alone", "BIN a.aac", "BIN -c a.aac.brv b.aac", 2, "",
         {"brevane: a.aac.brv: already has .brv suffix -- ignored", "2 files: 2 succeeded"}, {"b.aac.brv"},
         {"a.aac.brv.brv"}, {}},
        {"-c leaves an old container alone", "BIN -o a.swp a.aac", "BIN -c a.swp -o a2.swp", 2, "",
         {"brevane: a.swp: is already a Brevane container -- ignored"}, {}, {"a2.swp"}, {}},
        // Letters that mean something else to xz and zstd users.
        {"-t on a container", "BIN a.aac && mv a.aac keep", "BIN -t a.aac.brv", 1, "",
         {"brevane: -t has no effect on decompression: a container records the options it was made with; did you "
          "mean --test?", usage_hint},
         {}, {"a.aac"}, {}},
        {"-l with -d on a container", "BIN a.aac && mv a.aac keep", "BIN -d -l50 a.aac.brv", 1, "",
         {"-l50 has no effect on decompression", "did you mean --list?"}, {}, {"a.aac"}, {}},
        {"-s with the headerless form is still needed", "cp '" + mono_long + "' m.aac",
         "BIN -s --headerless m.aac; BIN -d -s m.swp", 0, "", {"a lossy option"}, {"m_rec.aac"}, {}, {}},
        {"-c into a file says where the output went", "", "BIN -c a.aac >out.brv", 0, "",
         {"brevane: a.aac: compressed to a.aac.brv (-c means --compress; --stdout writes to standard output)"},
         {"a.aac.brv", "out.brv"}, {}, {}},
        {"-c to /dev/null says nothing", "", "BIN -c a.aac >/dev/null", 0, "", {""}, {"a.aac.brv"}, {}, {}},
        {"--rm with --stdout keeps the input", "", "BIN --rm --stdout a.aac >x.brv", 0, "",
         {"brevane: --rm is ignored with --stdout: the inputs are kept"}, {"a.aac"}, {}, {}},
        {"rm after a checked output", "cp a.aac keep.aac", "BIN --rm a.aac && BIN --rm a.aac.brv", 0, "", {""},
         {"a.aac"}, {"a.aac.brv"}, {{"keep.aac", "a.aac"}}},
        {"rm keeps the input of a lossy run", "", "BIN --rm -h8000 a.aac", 2, "",
         {"brevane: a.aac: Warning: a lossy option", "brevane: a.aac: the input is kept: its output was not checked"},
         {"a.aac", "a.aac.brv"}, {}, {}},
        {"stdin to stdout and back", "", "BIN <a.aac >p.brv && BIN - <p.brv >p.aac && BIN --stdout a.aac | BIN -d >q.aac",
         0, "", {""}, {}, {}, {{"a.aac", "p.aac"}, {"a.aac", "q.aac"}}},
        {"a pipe gets the container a file gets", "cp '" + mono_long + "' m.aac && cp '" + mp4 + "' v.m4a",
         "BIN --stdout m.aac | cat >m.brv && BIN --stdout v.m4a | cat >v.brv && BIN m.aac v.m4a", 0, "",
         {"2 files: 2 succeeded, 0 failed"}, {}, {},
         {{"m.brv", "m.aac.brv"}, {"v.brv", "v.m4a.brv"}}},
        {"stdin with -o", "", "BIN -o i.brv - <a.aac && BIN -do i.aac i.brv", 0, "", {""}, {}, {},
         {{"a.aac", "i.aac"}}},
        {"several files, one missing", "", "BIN a.aac missing.aac b.aac", 1, "",
         {"brevane: missing.aac: Error opening file: missing.aac: No such file or directory\n",
          "3 files: 2 succeeded, 1 failed"},
         {"a.aac.brv", "b.aac.brv"}, {}, {}},
        {"two inputs, one output name", "BIN -m a.aac && cp a_ADTS.csv b_ADTS.csv", "BIN -f -m a.aac ./a.aac", 1, "",
         {"brevane: ./a_ADTS.csv: Couldn't create output file: also the output of an earlier file of this call\n"},
         {"a_ADTS.csv"}, {},
         {}},
        {"-o with several files", "", "BIN -o x.brv a.aac b.aac", 1, "", {"-o names the output of one input file only"},
         {}, {"x.brv", "a.aac.brv", "b.aac.brv"}, {}},
        {"--stdout with several inputs to compress", "", "BIN --stdout a.aac b.aac >x", 1, "", {"--stdout takes one"},
         {}, {"a.aac.brv"}, {}},
        {"threads", "mkdir o && cp a.aac b.aac o/",
         "BIN -T 2 a.aac b.aac && rm a.aac b.aac && BIN -T0 -d a.aac.brv b.aac.brv", 0, "",
         {"2 files: 2 succeeded, 0 failed"}, {}, {}, {{"o/a.aac", "a.aac"}, {"o/b.aac", "b.aac"}}},
        {"test writes nothing", "", "BIN a.aac && BIN --test a.aac.brv -o x", 0, "", {""}, {}, {"x"}, {}},
        {"test finds damage", "BIN a.aac && printf 'X' | dd of=a.aac.brv bs=1 seek=300 conv=notrunc 2>/dev/null",
         "BIN --test a.aac.brv", 1, "", {"a.aac.brv"}, {}, {}, {}},
        {"verbose shows the banner and figures", "", "BIN --verbose a.aac", 0, "",
         {" Brevane Version ", "a.aac file info:", "a.aac -> a.aac.brv: ", "Complete!"}, {}, {}, {}},
        {"quiet keeps errors", "", "BIN -q missing.aac", 1, "",
         {"brevane: missing.aac: Error opening file: missing.aac: No such file or directory\n"}, {}, {}, {}},
        // Inputs named by what they are; nothing written for them.
        {"WAV", "printf 'RIFF\\044\\0\\0\\0WAVEfmt ' >x.wav", "BIN x.wav", 1, "",
         {"brevane: x.wav: is WAV audio, not AAC\n", "no output file was written"}, {}, {"x.wav.brv"}, {}},
        {"FLAC", "printf 'fLaC\\0\\0\\0\\042' >x.flac", "BIN x.flac", 1, "", {"brevane: x.flac: is FLAC audio"},
         {}, {"x.flac.brv"}, {}},
        {"Ogg", "printf 'OggS\\0\\2' >x.ogg", "BIN x.ogg", 1, "", {"brevane: x.ogg: is an Ogg file"}, {}, {}, {}},
        {"Matroska", "printf '\\032\\105\\337\\243' >x.mkv", "BIN x.mkv", 1, "",
         {"brevane: x.mkv: is a Matroska/WebM file: take its AAC out first"}, {}, {}, {}},
        {"FLV", "printf 'FLV\\001\\004' >x.flv", "BIN x.flv", 1, "", {"brevane: x.flv: is an FLV file"}, {}, {}, {}},
        {"gzip", "gzip -c a.aac >a.aac.gz", "BIN a.aac.gz", 1, "", {"brevane: a.aac.gz: is gzip-compressed"}, {},
         {"a.aac.gz.brv"}, {}},
        {"xz", "printf '\\3757zXZ\\0\\0' >x.xz", "BIN x.xz", 1, "", {"brevane: x.xz: is xz-compressed"}, {}, {}, {}},
        {"zstd", "printf '\\050\\265\\057\\375' >x.zst", "BIN x.zst", 1, "", {"brevane: x.zst: is zstd-compressed"},
         {}, {}, {}},
        {"text", "echo 'a list of songs' >notes.txt", "BIN notes.txt", 1, "", {"brevane: notes.txt: is text, not AAC"},
         {}, {"notes.txt.brv"}, {}},
        {"MPEG audio, also behind an ID3v2 tag",
         "ffmpeg -nostdin -v error -f lavfi -i sine=d=2 -c:a libmp3lame x.mp3 || "
         "ffmpeg -nostdin -v error -f lavfi -i sine=d=2 -c:a mp2 -f mp3 x.mp3",
         "BIN x.mp3", 1, "", {"brevane: x.mp3: is MPEG audio (MP3), not AAC\n"}, {}, {"x.mp3.brv"}, {}},
        {"a damaged first frame leaves no container",
         "cp a.aac bad.aac && head -c 51 /dev/zero | tr '\\0' '\\377' | dd of=bad.aac bs=1 seek=9 conv=notrunc 2>/dev/null",
         "BIN bad.aac", 1, "", {"brevane: bad.aac: "}, {},
         {"bad.aac.brv"}, {}},
        {"a directory is skipped", "mkdir d", "BIN d a.aac", 2, "", {"brevane: d: is a directory, skipping\n"},
         {"a.aac.brv"}, {"d.brv"}, {}},
        {"--list skips a directory", "mkdir d", "BIN --list d", 2, "", {"brevane: d: is a directory, skipping\n"}, {},
         {}, {}},
        // -r: the files below each folder, outputs beside them; links and
        // (compressing) containers left alone.
        {"-r descends", "mkdir -p d/e && cp a.aac d/ && cp s.aac d/e/ && ln -s ../b.aac d/link.aac",
         "BIN -r d", 0, "", {"2 files: 2 succeeded, 0 failed"}, {"d/a.aac.brv", "d/e/s.aac.brv"}, {"d/link.aac.brv", "d.brv"}, {}},
        {"-c -r skips containers, -d -r takes only them", "mkdir d && cp a.aac b.aac d/ && BIN d/a.aac && rm d/a.aac",
         "BIN -c -r d && rm d/b.aac && BIN -d -r d", 0, "", {"brevane: d/b.aac: compressed to d/b.aac.brv ("}, {"d/a.aac", "d/b.aac", "d/b.aac.brv"},
         {"d/a.aac.brv.brv"}, {{"a.aac", "d/a.aac"}, {"b.aac", "d/b.aac"}}},
        {"--rm -r gives a folder tree back", "mkdir -p d/e && cp a.aac d/ && cp s.aac d/e/ && cp -a d orig",
         "BIN --rm -r d && find d -type f | sort && BIN --rm -r d && diff -r d orig && echo same", 0,
         "d/a.aac.brv\nd/e/s.aac.brv\nsame\n", {"2 inputs removed"}, {}, {}, {}},
        // Write failures name the output and the system's reason.
        {"a full stdout", "", "BIN --stdout a.aac >/dev/full", 1, "",
         {"brevane: (stdout): Error writing output file: No space left on device\n"}, {}, {}, {}},
        {"a full device named with -o", "", "BIN -f -o /dev/full a.aac", 1, "",
         {"brevane: /dev/full: Error writing output file: No space left on device\n"}, {}, {}, {}},
        {"a full stdout on decompression", "BIN a.aac", "BIN -d --stdout a.aac.brv >/dev/full", 1, "",
         {"brevane: (stdout): Error writing output file: No space left on device\n"}, {}, {}, {}},
        {"a folder on standard input", "", "BIN <.", 1, "",
         {"brevane: (stdin): Error reading input file: Is a directory\n"}, {}, {}, {}},
        {"an output that cannot be created", "mkdir d", "BIN -o d/no/x.brv a.aac", 1, "",
         {"brevane: d/no/x.brv: Couldn't create output file: No such file or directory\n"}, {}, {}, {}},
        {"-d on no container", "", "BIN -d a.aac", 1, "", {"brevane: a.aac: not a Brevane container\n"}, {},
         {"a_rec.aac"}, {}},
        {"--test on no container", "", "BIN --test a.aac", 1, "", {"brevane: a.aac: not a Brevane container\n"}, {},
         {}, {}},
        {"-qq is silent", "", "BIN -qq missing.aac", 1, "", {""}, {}, {}, {}},
        {"static mode stops on stereo", "", "BIN -s s.aac", 1, "",
         {"brevane: s.aac: STOP!!! Can't work with stereo file in -s mode.\n"},
         {}, {"s.aac.brv"}, {}},
        {"static mode is lossy", "cp '" + mono_long + "' m.aac", "BIN -s m.aac", 2, "", {"Warning: a lossy option"},
         {"m.aac.brv"}, {}, {}},
        {"MP4 input only in the lossless form", "cp '" + mp4 + "' a.m4a", "BIN --headerless a.m4a", 1, "",
         {"brevane: a.m4a: MP4 input is compressed only losslessly"}, {}, {"a.swp"}, {}},
        {"MP4 round trip", "cp '" + mp4 + "' a.m4a", "BIN a.m4a && BIN -o r.m4a a.m4a.brv", 0, "", {""}, {}, {},
         {{"a.m4a", "r.m4a"}}},
        {"-m never writes to stdout", "", "BIN -m --stdout a.aac", 1, "", {"-m writes ten files"}, {}, {}, {}},
        // The format version byte tells the model generation; either decodes.
        {"both model generations", "cp '" + mono_long + "' m.aac",
         "BIN --generation=1 -o g1.swp m.aac && BIN --generation=2 -o g2.swp m.aac && BIN -o g3.swp m.aac"
         " && BIN -o g1.aac g1.swp && BIN -o g2.aac g2.swp && BIN -o g3.aac g3.swp"
         " && for g in 1 2 3; do head -c5 g$g.swp | tail -c1 | od -An -tu1; done",
         0, "   1\n   2\n   3\n", {""}, {}, {}, {{"m.aac", "g1.aac"}, {"m.aac", "g2.aac"}, {"m.aac", "g3.aac"}}},
    };
    for (const RunCase& c : cases) {
        // Adds the row's name to every failure below, as the checks themselves show only values.
        SCOPED_TRACE(c.name);
        // ASSERT, because a row that starts from the files of the one before would report faults
        // that are not its own.
        ASSERT_EQ(dir.sh(fresh), 0);
        // An empty command must not reach sh(): it would put "{ ; }" into the line, which the
        // shell rejects as a syntax error.
        if (!c.before.empty()) {
            ASSERT_EQ(dir.sh(c.before), 0);
        }
        std::string out, err;
        const int status = dir.sh(c.line, &out, &err);
        EXPECT_EQ(status, c.status) << err;
        // Everything but "*" is compared in full, so a row with "" also demands that the run
        // prints nothing to stdout.
        if (c.out != "*") {
            EXPECT_EQ(out, c.out);
        }
        for (const std::string& s : c.err_has) {
            // The empty string needs a branch of its own: find("") succeeds on any text, so the
            // search below would let every message pass. An empty list, in contrast, leaves stderr
            // unchecked.
            if (s.empty()) {
                EXPECT_EQ(err, "");
            } else {
                EXPECT_NE(err.find(s), std::string::npos) << "stderr lacks: " << s << "\n" << err;
            }
        }
        for (const std::string& f : c.present) EXPECT_TRUE(dir.has(f)) << f;
        for (const std::string& f : c.absent) EXPECT_FALSE(dir.has(f)) << f;
        for (const auto& [x, y] : c.same) EXPECT_EQ(dir.bytes(x), dir.bytes(y)) << x << " vs " << y;
        // Holds for each row, failed runs included: no name ending in .part may be left in the
        // folder, hidden ones counted too. grep -c prints 0 but exits with 1 when nothing matches,
        // which "|| true" evens out; the printed count is what gets compared.
        std::string parts;
        dir.sh("ls -a | grep -c '\\.part$' || true", &parts);
        EXPECT_EQ(parts, "0\n") << "temporaries left";
    }
}

// Looks for each entry as it is laid out in the help, spaces and commas included, so a change of
// wording there has to be made here as well. The spaces around " -lX " and " -hX " keep them from
// matching inside a longer word.
TEST(Cli, HelpListsEveryOptionAndTheExitStatus) {
    std::string out;
    ASSERT_EQ(run_brevane("--help", &out), 0);
    for (const char* option :
         {"-c, --compress", "-d, --decompress", "--test", "--list", "-o NAME", "--stdout", "-f, --force", "-k, --keep",
          "--rm", "-r, --recursive", "-T N, --threads=N", "-q, --quiet", "--verbose", "-V, --version", "--help", "-m, --dump-streams",
          "-v, --read-container", " -lX ", " -hX ", "-s, --static", "-t, --tns", "--no-verify", "--headerless",
          "--salvage", "Exit status: 0"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
}

// Lists a container with a header and a headerless one in a single call, then an input that is
// neither.
TEST(Cli, ListShowsTheHeader) {
    CliFolder dir("cli_list");
    dir.copy_in(data_file("sample.aac"), "a.aac");
    // The input is not removed by these runs, so it is still there for its size to be read and for
    // the refusal at the end.
    ASSERT_EQ(dir.sh("BIN a.aac && BIN --headerless -o h.swp a.aac"), 0);
    std::string out, err;
    EXPECT_EQ(dir.sh("BIN --list a.aac.brv h.swp", &out, &err), 0) << err;
    // Taken from the file, whereas the frame count and the hash below are constants that belong to
    // sample.aac. Replacing that sample means updating both.
    const std::string size = std::to_string(dir.bytes("a.aac").size());
    // Each text is searched for separately, so the order of the fields is not tested. Where an
    // entry spans a line break, as with "h.swp" and its form, it ties the field to the right file.
    const std::vector<std::string> lines = {"a.aac.brv\n  format version    3 (second model generation)\n",
                                            "written by        brevane ", "level             1 (default models)\n",
                                            "form              coded by the models, independent segments, sealed\n",
                                            "input kind        ADTS",
                                            "original name     a.aac", "original size     " + size + " bytes",
                                            "options           none", "frames            174 in 1 segment\n",
                                            "original XXH64    f306253c810a213d",
                                            "h.swp\n  form              headerless"};
    for (const std::string& s : lines)
        EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    // Not a container of either form.
    EXPECT_EQ(dir.sh("BIN --list a.aac", &out, &err), 1);
    // Compares the whole of stderr, so a usage hint or a second message would fail here. Text from
    // the earlier call cannot interfere, as sh() assigns err anew.
    EXPECT_EQ(err, "brevane: a.aac: not a Brevane container\n");
}

// A folder compressed with --rm and decompressed with --rm comes back as it
// was: the same names, bytes, permission bits and modification times.
TEST(Cli, RmRoundTripGivesTheFolderBack) {
    // Covers three kinds of input, so that the rebuilt folder is not proven for plain mono streams
    // alone.
    const std::string mono = make_aac(short_fixture(1));
    const std::string stereo = make_aac(short_fixture(2));
    const std::string mp4 = make_mp4(short_fixture(1));
    ASSERT_FALSE(mono.empty() || stereo.empty() || mp4.empty());
    CliFolder dir("cli_folder");
    // The names are picked to collide or break if a suffix were cut or a name left unquoted:
    // song.aac and song.m4a share a stem, song.m4a.adts has two suffixes, one name has a space and
    // one has no suffix at all.
    dir.copy_in(mono, "song.aac");
    dir.copy_in(mono, "song.m4a.adts");
    dir.copy_in(stereo, "two words.aac");
    dir.copy_in(mp4, "song.m4a");
    dir.copy_in(mp4, "no_suffix");
    // One line for each file with path, permission bits, modification time with its fraction, and
    // size, followed by the checksums. Both parts are sorted because find lists files in directory
    // order, which may change when they are deleted and created again.
    const std::string state = "find . -type f -printf '%P %m %T@ %s\\n' | sort && md5sum * | sort";
    // Sets values that a newly created file would be unlikely to get by itself: two different
    // modes, and a time in the past with a quarter of a second, which a restore in whole seconds
    // would lose.
    ASSERT_EQ(dir.sh("chmod 640 song.aac && chmod 600 song.m4a && touch -d '2020-01-02 03:04:05.25' 'two words.aac'"),
              0);
    std::string before, middle, after, err;
    ASSERT_EQ(dir.sh(state, &before), 0);
    // The shell expands * before the binary starts, so outputs of this run are not among its
    // inputs. The listing shows that each input is gone and has exactly one container in its
    // place.
    ASSERT_EQ(dir.sh("BIN --rm * && ls", &middle, &err), 0) << err;
    EXPECT_EQ(middle, "no_suffix.brv\nsong.aac.brv\nsong.m4a.adts.brv\nsong.m4a.brv\ntwo words.aac.brv\n");
    // No output names are given, so the original ones have to come back from the containers.
    ASSERT_EQ(dir.sh("BIN --rm *.brv", nullptr, &err), 0) << err;
    ASSERT_EQ(dir.sh(state, &after), 0);
    // One comparison of the two listings covers names, modes, times, sizes and contents, and a
    // file too many or too few shows as well.
    EXPECT_EQ(after, before);
}

// On a terminal each file's progress line shows from its start, counted
// ([n/N]), with files one after the other and several at once; the last
// line is wiped before the summary.
TEST(Cli, ProgressCountsTheFilesOnATerminal) {
    // Without script(1) there is no terminal to run under, and the progress line is expected only
    // on one.
    if (run_command("script --version") != 0) GTEST_SKIP() << "script(1) is not installed";
    CliFolder dir("cli_progress");
    for (const char* name : {"a.aac", "b.aac"}) dir.copy_in(data_file("sample.aac"), name);
    // With one thread the files follow each other, with two they overlap; the same texts must
    // appear both ways.
    for (const char* threads : {"-T 1", "-T 2"}) {
        SCOPED_TRACE(threads);
        std::string out;
        // script runs the command on a pseudo-terminal, and its -e option hands on the command's
        // exit status. The containers are deleted first, because the second round would otherwise
        // be refused for existing outputs.
        ASSERT_EQ(dir.sh(std::string("rm -f *.brv && script -qec \"BIN ") + threads + " a.aac b.aac\" /dev/null", &out),
                  0);
        // \r returns to the start of the line and \033[K erases to its end, so the last text shows
        // the progress line wiped right before the summary. The parts are searched for one by one,
        // since with two threads their order is not fixed.
        for (const char* part : {"\r[1/2] ", " a.aac: ", "\r[2/2] ", " b.aac: ", "\r\033[K2 files: 2 succeeded"})
            EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
        EXPECT_TRUE(dir.has("a.aac.brv") && dir.has("b.aac.brv"));
    }
}

// The README's table of options and --help (of which the manual page is
// made) name the same long options.
TEST(Cli, ReadmeAndHelpNameTheSameOptions) {
    std::string help;
    ASSERT_EQ(run_brevane("--help", &help), 0);
    // Literal concatenation joins the folder and the file name, so BREVANE_SOURCE_DIR has to be
    // defined as a quoted string.
    const std::vector<uint8_t> readme_bytes = read_file(BREVANE_SOURCE_DIR "/README.md");
    const std::string readme(readme_bytes.begin(), readme_bytes.end());
    // The long options of a text: "--name" up to a character that no name has.
    const auto long_options = [](const std::string& text) {
        // A set, so that repeats and the order of mention make no difference between the two
        // texts.
        std::set<std::string> names;
        // Moves on by at least two characters each time, because end starts past both dashes, so
        // the loop ends on any text.
        for (size_t at = 0; (at = text.find("--", at)) != std::string::npos;) {
            // Takes lower case letters and dashes, so "--threads=N" gives "--threads". The cast
            // matters for text outside ASCII: islower is undefined for negative char values.
            size_t end = at + 2;
            while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
            // Drops a bare "--", where end is still at + 2, and runs of three or more dashes such
            // as the "---" rule below a table heading, where the third character is a dash.
            if (end > at + 2 && text[at + 2] != '-') names.insert(text.substr(at, end - at));
            at = end;
        }
        return names;
    };
    // The README's table: the first column of its rows.
    std::string table;
    // Starts at the heading row and ends at the first line without a leading '|'. If the heading
    // is missing, find returns npos, which is not below the size, so the loop is skipped and table
    // stays empty.
    for (size_t at = readme.find("| Option | Meaning |"); at < readme.size() && readme[at] == '|';) {
        // The min handles a last row without a newline, where find returns npos.
        const size_t end = std::min(readme.find('\n', at), readme.size());
        const std::string row = readme.substr(at, end - at);
        // The search starts after the leading "| " and cuts at the end of the first column, so
        // options mentioned in the Meaning column do not count. A row without " | " is kept whole.
        table += row.substr(0, row.find(" | ", 2)) + "\n";
        at = end + 1;
    }
    // A renamed heading shows up here by itself, rather than as a long difference between two
    // sets.
    ASSERT_FALSE(table.empty());
    // Equality works both ways: an option missing from the README fails just like one missing from
    // the help. The help is cut at "Exit status:", so option names in the text after it are not
    // counted.
    EXPECT_EQ(long_options(table), long_options(help.substr(0, help.find("Exit status:")))) << table;
}

// Tests the magic file in tools/ against a real container, so a change of the header layout that
// the magic does not follow fails here.
TEST(Cli, FileMagicNamesTheContainer) {
    if (run_command("file --version") != 0) GTEST_SKIP() << "file(1) is not installed";
    CliFolder dir("cli_magic");
    dir.copy_in(data_file("sample.aac"), "a.aac");
    std::string out;
    // The -m option makes file(1) use the project's own magic file, and -b leaves out the file
    // name so that the description comes first.
    ASSERT_EQ(dir.sh("BIN a.aac && file -b -m '" BREVANE_SOURCE_DIR "/tools/brevane.magic' a.aac.brv", &out), 0);
    // Position 0 is demanded, not just a match: the description must begin with this text, though
    // more may follow.
    EXPECT_EQ(out.find("Brevane container (losslessly recompressed AAC), format version 3, of ADTS, original name "
                       "\"a.aac\", " + std::to_string(dir.bytes("a.aac").size()) + " bytes"),
              0u) << out;
    // Two files in one call give one line each, the container first and the plain AAC second.
    ASSERT_EQ(dir.sh("file -b --mime-type -m '" BREVANE_SOURCE_DIR "/tools/brevane.magic' a.aac.brv a.aac", &out), 0);
    EXPECT_EQ(out.substr(0, out.find('\n')), "application/x-brevane") << out;
    // Searches from the end of the first line, so it covers the plain AAC: the magic must not
    // claim an ordinary input as a container.
    EXPECT_EQ(out.find("brevane", out.find('\n')), std::string::npos) << out;
}

// Interrupts a run in the middle of its output and checks that neither a temporary nor a finished
// container remains.
TEST(Cli, SignalsRemoveTemporaries) {
    // An input long enough that the run is caught while writing: the same
    // stream many times over.
    AacFixture f;
    f.channels = 2;
    f.seconds = 5.0;
    const std::string one = make_aac(f);
    ASSERT_FALSE(one.empty());
    CliFolder dir("cli_signals");
    std::vector<uint8_t> big;
    const std::vector<uint8_t> piece = read_file(one);
    // 40 copies of a 5 second stream make about 200 seconds of audio. A much shorter input might
    // be finished before the signal arrives.
    for (int i = 0; i < 40; ++i) big.insert(big.end(), piece.begin(), piece.end());
    write_file(dir.path("big.aac"), big);
    // A shell without job control starts background jobs with SIGINT ignored; env
    // --default-signal=INT undoes that for the run. env then becomes the binary, so $! is the
    // right process to signal. The wait loop polls up to 400 times with 0.01 s between, a little
    // over 4 seconds, and the signal is sent even if no temporary was seen.
    for (const char* sig : {"INT", "TERM"}) {
        SCOPED_TRACE(sig);
        // Receives both the echoed status and the listing made after wait, so the checks below
        // search one text for all three facts.
        std::string out;
        // Wait for the temporary to appear, then signal the run.
        dir.sh(std::string("env --default-signal=INT BIN big.aac & pid=$!; for i in $(seq 400); do ls | grep -q 'part$' && break; "
                           "sleep 0.01; done; kill -") + sig + " $pid; wait $pid; echo status=$?; ls",
               &out);
        // The shell reports death by a signal as 128 plus its number: 128 + 2 = 130 for INT, 128 +
        // 15 = 143 for TERM. A run that finished before the signal would show another status and
        // fail here.
        EXPECT_NE(out.find(std::string("status=") + (sig[0] == 'I' ? "130" : "143")), std::string::npos) << out;
        EXPECT_EQ(out.find(".part"), std::string::npos) << out;
        // A container under its final name would mean that the run had completed or had published
        // a partial output.
        EXPECT_EQ(out.find("big.aac.brv"), std::string::npos) << out;
    }
}

// Runs one process for each file through GNU parallel, so several instances of the binary work in
// the same folder at once.
TEST(Cli, CollectionThroughGnuParallel) {
    if (run_command("parallel --version") != 0) GTEST_SKIP() << "GNU parallel is not installed (./test.sh installs it)";
    const std::string mono = make_aac(short_fixture(1));
    ASSERT_FALSE(mono.empty());
    CliFolder dir("cli_parallel");
    for (const char* name : {"a.aac", "b.aac", "c.aac"}) dir.copy_in(mono, name);
    // The originals go to orig/ first, because --rm deletes the inputs; the .aac files compared at
    // the end can therefore only be rebuilt ones. The steps are joined with &&, so nothing is
    // tested or rebuilt after a failed compression, and --halt now,fail=1 stops the remaining jobs
    // at the first failure.
    std::string err;
    // As the README shows: compress a folder, then check and rebuild it.
    ASSERT_EQ(dir.sh("mkdir orig && cp *.aac orig/ && "
                     "parallel --will-cite --halt now,fail=1 BIN -q --rm ::: *.aac && "
                     "parallel --will-cite BIN -q --test ::: *.brv && "
                     "parallel --will-cite BIN -q -d ::: *.brv",
                     nullptr, &err),
              0)
        << err;
    for (const char* name : {"a.aac", "b.aac", "c.aac"})
        EXPECT_EQ(dir.bytes(std::string("orig/") + name), dir.bytes(name)) << name;
}
