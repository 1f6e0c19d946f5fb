/*
 * Runs the built command-line tool as a child process and judges it by exit code, error text and
 * the files it leaves behind. Each test gets a scratch folder of its own from the fixture, writes
 * its input there, starts the tool through the shell and reads the results back from the same
 * folder. The error text of each run goes to one file in that folder, which the next run
 * overwrites, so it is copied into the returned result at once. GVF_TOOL has to be a string
 * literal defined by the build, because it is pasted between other literals.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode;
    std::string err;
};

class GvfTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/gvftool.XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty m_dir.
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    void write(const std::string& name, const std::string& text) const
    {
        // The temporary stream closes at the end of this statement, so the text has left its
        // buffer before a tool run starts. The length comes from the string, which lets NUL bytes
        // through.
        std::ofstream(path(name), std::ios::binary) << text;
    }

    // A file that cannot be opened reads as an empty string, just like an empty file; tests that
    // compare two outputs need another check that there was something to compare.
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // feed: shell words the tool's command is piped from or after ("cat f |").
    ToolRun run(const std::string& args, const std::string& feed = std::string()) const
    {
        // args goes in unquoted, so callers quote their paths and may add shell syntax such as
        // "<'file'". When feed ends in a pipe, the shell reports the status of the last command,
        // which is the tool and not the cat before it.
        const std::string command = feed + " '" GVF_TOOL "' " + args + " >/dev/null 2>'" + path("stderr") + "'";
        const int status = std::system(command.c_str());
        // A run that did not exit normally becomes -1, which matches neither the 0 nor the 1 the
        // tests expect.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read("stderr")};
    }

    fs::path m_dir;
};

// Two details here matter to the tests: 0.000125 is searched for after conversions, and the first
// tab followed by '}' closes the inner group, which is where the cut file ends.
const char* const GOOD = "// a document with most value kinds\n"
                         "global Speed = 2.5\n"
                         "Level \"one\"\n"
                         "{\n"
                         "\tName = \"First\"\n"
                         "\tTitle = T( \"LEVEL_ONE\" )\n"
                         "\tCount = 12\n"
                         "\tBig = 123456789012i64\n"
                         "\tScale = 0.000125\n"
                         "\tOn = true\n"
                         "\tPath\n"
                         "\t{\n"
                         "\t\tLength = 3.25\n"
                         "\t}\n"
                         "}\n";

TEST_F(GvfTool, CheckPassesAGoodFileAndNamesFileAndLineOfEachError)
{
    write("good.gvf", GOOD);
    write("bad.gvf", "ok = 1\n\nbad = -x\n");

    ToolRun good = run("check '" + path("good.gvf") + "'");
    EXPECT_EQ(0, good.exitCode) << good.err;

    // The good file comes first: one bad file among several is enough for exit code 1.
    ToolRun bad = run("check '" + path("good.gvf") + "' '" + path("bad.gvf") + "'");
    EXPECT_EQ(1, bad.exitCode);
    EXPECT_NE(std::string::npos, bad.err.find("bad.gvf(3): ")) << bad.err;
    EXPECT_NE(std::string::npos, bad.err.find("expected: \"name = int\"")) << bad.err;

    ToolRun missing = run("check '" + path("nowhere.gvf") + "'");
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.err.find("nowhere.gvf")) << missing.err;

    // A file cut short inside a group is no whole document.
    const std::string whole(GOOD);
    // Cuts right after the Length line, which leaves both Path and Level open.
    write("cut.gvf", whole.substr(0, whole.find("\t}")));
    ToolRun cut = run("check '" + path("cut.gvf") + "'");
    EXPECT_EQ(1, cut.exitCode);
    EXPECT_NE(std::string::npos, cut.err.find("cut.gvf(")) << cut.err;
    EXPECT_NE(std::string::npos, cut.err.find("ends inside the group opened on line")) << cut.err;
}

// Bytes that are no document, and numbers that cannot be held as written,
// fail the check with the file and line named.
TEST_F(GvfTool, CheckFailsOnGarbageAndNumbersItCannotHold)
{
    // Each report starts right behind the file name, so "(2): " pins the line number too, while
    // the two binary documents expect ": " without a line. Those two pass an explicit length, 36
    // and 37, because a string built from the bare literal would end at its first NUL. The range
    // cases lie just outside or far beyond the limits: -2147483649 is one below the smallest
    // 32-bit integer.
    const struct {
        std::string text;
        const char* report;
    } cases[] = {
        {std::string(177, '\0'), "(1): Invalid syntax, NUL byte in the text."},
        {"}}}}{{{", "(1): Invalid syntax, unexpected '}' found."},
        {"hello world", "(1): Group \"hello world\" has neither header values nor a body."},
        {"ok = 1\na = [ -2147483649, 4294967296 ]\n", "(2): Number -2147483649 is out of range for 32 bits"},
        {"w = 99999999999999999999i64\n", "(1): Number 99999999999999999999i64 is out of range for 64 bits"},
        // Garbage inside a line.
        {"x }}}}{{{", "(1): Invalid syntax, '}' must stand alone on its line."},
        {"x = }}}}{{{", "(1): Invalid syntax, '}' must stand alone on its line."},
        {"G {\n", "(1): Invalid syntax, '{' must stand alone on its line."},
        {"hello world {\n", "(1): Invalid syntax, '{' must stand alone on its line."},
        {"A = [ 1, 2\n", "(1): Invalid syntax, expected: \"name = [ value, value, ... ]\""},
        {"ok = 1\na = 0x10\n", "(2): Number 0x10 has text after it; 0 is kept."},
        {"a = 12abc\n", "(1): Number 12abc has text after it; 12 is kept."},
        // The binary form's NaN, which the text form cannot spell.
        {std::string(
             "\x01GVF002\x01\x01\0\0\0\x01\0\0\0v\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x13\0\0\0\0\x03\x01\0\0\xC0\x7F", 36),
            ": Value 'v' is not a finite number; it is dropped."},
        // A binary document whose body meets an end marker of its own with a
        // value still after it: what follows would go unread.
        {std::string("\x01GVF002\x01\x01\0\0\0\x01\0\0\0v\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x12"
                     "\x13\0\0\0\0\x02\x01\x05\0\0\0",
             37),
            ": The document ends 11 bytes before its data does."},
    };
    for (const auto& c : cases) {
        // Each pass overwrites the same file, and the checks after the loop use what the last case
        // left in it. A case added at the end of the table would change what they test.
        write("garbage.gvf", c.text);
        ToolRun checked = run("check '" + path("garbage.gvf") + "'");
        EXPECT_EQ(1, checked.exitCode) << c.text;
        EXPECT_NE(std::string::npos, checked.err.find("garbage.gvf" + std::string(c.report))) << checked.err;
    }
    // The last case, the body stopped short: it is not converted either.
    EXPECT_EQ(1, run("text '" + path("garbage.gvf") + "' '" + path("garbage.txt") + "'").exitCode);
    EXPECT_FALSE(fs::exists(path("garbage.txt")));
    write("exponent.gvf", "F = 1e5\n");
    EXPECT_EQ(0, run("check '" + path("exponent.gvf") + "'").exitCode) << "an exponent is part of the number";
    write("empty.gvf", "");
    EXPECT_EQ(0, run("check '" + path("empty.gvf") + "'").exitCode) << "an empty file is an empty document";
}

// Goes text, binary, text, binary, text. The input itself is not compared with the first text,
// since it is free to differ in layout; instead the second round has to reproduce both outputs of
// the first byte for byte.
TEST_F(GvfTool, ConvertsBetweenFormsWithoutLoss)
{
    write("in.gvf", GOOD);
    ASSERT_EQ(0, run("binary '" + path("in.gvf") + "' '" + path("a.bin") + "'").exitCode);
    ASSERT_EQ(0, run("text '" + path("a.bin") + "' '" + path("a.gvf") + "'").exitCode);
    ASSERT_EQ(0, run("binary '" + path("a.gvf") + "' '" + path("b.bin") + "'").exitCode);
    ASSERT_EQ(0, run("text '" + path("b.bin") + "' '" + path("b.gvf") + "'").exitCode);

    const std::string binary = read("a.bin");
    ASSERT_GE(binary.size(), 7u);
    EXPECT_EQ(std::string("\x01GVF002", 7), binary.substr(0, 7));
    EXPECT_EQ(binary, read("b.bin"));
    EXPECT_EQ(read("a.gvf"), read("b.gvf"));
    // Equal outputs could both have lost the same digits, so one small value from the input is
    // looked for by its spelling.
    EXPECT_NE(std::string::npos, read("a.gvf").find("0.000125")) << read("a.gvf");
}

// A tool reads what a shell hands it: a pipe, standard input, a named pipe.
TEST_F(GvfTool, ReadsADocumentFromAPipeAndFromStandardInput)
{
    write("good.gvf", GOOD);
    write("bad.gvf", "ok = 1\n\nbad = -x\n");
    ASSERT_EQ(0, run("binary '" + path("good.gvf") + "' '" + path("good.bin") + "'").exitCode);
    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
    // A feed ending in "|" pipes into the tool. The one ending in "&" runs in the background,
    // because opening a named pipe blocks until the other end is opened too; timeout ends that
    // writer if the tool never opens it. An empty report is found in any text, so those rows rest
    // on the exit code.
    const struct {
        std::string feed;
        std::string args;
        int exitCode;
        const char* report;
    } cases[] = {
        {"cat '" + path("good.gvf") + "' |", "check /dev/stdin", 0, ""},
        {"cat '" + path("bad.gvf") + "' |", "check /dev/stdin", 1, "/dev/stdin(3): "},
        {"", "check /dev/stdin <'" + path("good.gvf") + "'", 0, ""},
        {"timeout 60 cat '" + path("good.gvf") + "' >'" + path("fifo") + "' &", "check '" + path("fifo") + "'", 0, ""},
        {"cat '" + path("good.bin") + "' |", "text /dev/stdin '" + path("from.gvf") + "'", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed + " " + c.args);
        const ToolRun r = run(c.args, c.feed);
        EXPECT_EQ(c.exitCode, r.exitCode) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.report)) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("not a regular file")) << r.err;
    }
    // What came through the pipe is the whole document.
    ASSERT_EQ(0, run("text '" + path("good.bin") + "' '" + path("direct.gvf") + "'").exitCode);
    EXPECT_EQ(read("direct.gvf"), read("from.gvf"));
    // Two empty files would be equal as well, so a known value has to be present.
    EXPECT_NE(std::string::npos, read("from.gvf").find("0.000125"));
}

TEST_F(GvfTool, RefusesBadArgumentsAndUnreadableInput)
{
    write("bad.gvf", "a=5\n");
    EXPECT_EQ(1, run("").exitCode);
    EXPECT_EQ(1, run("frobnicate x").exitCode);
    // The text has no spaces around its equals sign. The conversion has to fail without leaving an
    // output file.
    EXPECT_EQ(1, run("binary '" + path("bad.gvf") + "' '" + path("out.bin") + "'").exitCode);
    EXPECT_FALSE(fs::exists(path("out.bin")));
    write("good.gvf", GOOD);
    // The input is good here, so the failure can come only from the output path, whose folder does
    // not exist.
    EXPECT_EQ(1, run("binary '" + path("good.gvf") + "' '" + path("no/such/dir/out.bin") + "'").exitCode);
}

}  // namespace
