/*
 * Checks how log calls are assembled into lines and how the sinks write them. Text collects per
 * thread until a form feed completes it; then prefix, level tag, indentation and colour runs reach
 * each attached sink, followed by a flush. LogTest observes this through a LogCapture, while
 * LogSinkTest reads back the files of the HTML and plain text sinks. Thread name and indentation
 * outlast a test, so the fixture resets them.
 */
#include "engine/platform/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/platform/logsink.h"
#include "tests/engine/platform/logcapture.h"

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logSetThreadName("T");
        // Indentation stops at fifty levels and extra calls at zero are ignored, so 60 calls reach
        // zero from whatever depth an earlier test left.
        for (int i = 0; i < 60; ++i)
            logUnindent();
    }
    void TearDown() override { logSetThreadName(nullptr); }

    LogCapture capture;
};

struct LineCase {
    const char* what;
    std::function<void()> write;
    std::vector<std::string> lines;
};

TEST_F(LogTest, AssemblesLinesWithPrefixAndLevelTag)
{
    // A line feed starts a new line with prefix and tag repeated, while a form feed completes the
    // output. Text after the form feed stays pending and joins the next call, as "y" and "z" do.
    // Arguments are formatted once, so the "%d" inside "100%d" comes out as it is.
    const std::vector<LineCase> cases = {
        {"two calls, one form feed",
            [] {
                logInfo("first ");
                logInfo("second\f");
            },
            {"[ T ] first second"}},
        {"line feed inside a message", [] { logWarning("a\nb\f"); }, {"[ T ] [ Warning ] a", "[ T ] [ Warning ] b"}},
        {"error tag", [] { logError("bad %d\f", 7); }, {"[ T ] [ Error ] bad 7"}},
        {"only a form feed", [] { logInfo("\f"); }, {"[ T ] "}},
        {"two form feeds in one call", [] { logInfo("x\fy\f"); }, {"[ T ] x", "[ T ] y"}},
        {"text after the form feed waits",
            [] {
                logInfo("x\fy");
                logInfo("z\f");
            },
            {"[ T ] x", "[ T ] yz"}},
        {"percent in continued text",
            [] {
                logInfo("a");
                logInfo("%s\f", "100%d");
            },
            {"[ T ] a100%d"}},
        {"colour codes leave no trace", [] { logInfo("^Rred^^ ^Qodd^\f"); }, {"[ T ] red odd"}},
        {"a caret never eats the line feed", [] { logInfo("a^\nb^\f"); }, {"[ T ] a", "[ T ] b"}},
    };
    for (const LineCase& c : cases) {
        capture.clear();
        c.write();
        EXPECT_EQ(c.lines, capture.lines()) << c.what;
    }
}

TEST_F(LogTest, NothingIsWrittenBeforeTheFormFeed)
{
    logInfo("pending");
    EXPECT_TRUE(capture.plain.empty());
    logInfo("\f");
    EXPECT_EQ(std::vector<std::string> {"[ T ] pending"}, capture.lines());
}

TEST_F(LogTest, ColourRunsFollowTheStack)
{
    // A caret with a letter pushes a colour and a double caret pops one: red, green, back to red,
    // back to the default. The last pop finds the stack empty and changes nothing.
    logInfo("^Rr^Gg^^r^^d^^d\f");
    // Skip the prefix runs: "[", "T", "]", then the level tag blank joins the text.
    std::vector<std::pair<int, std::string>> body(capture.runs.begin() + 3, capture.runs.end());
    const std::vector<std::pair<int, std::string>> expected = {
        {LOG_COLOUR_DEFAULT, " "},
        {LOG_COLOUR_RED, "r"},
        {LOG_COLOUR_GREEN, "g"},
        {LOG_COLOUR_RED, "r"},
        {LOG_COLOUR_DEFAULT, "d"},
        {LOG_COLOUR_DEFAULT, "d"},
        {LOG_COLOUR_DEFAULT, "\n"},
    };
    EXPECT_EQ(expected, body);
}

TEST_F(LogTest, ColourStackHoldsFifteenPushes)
{
    // 15 pushes fill the stack; the 16th (yellow) is ignored and the 15th stays current.
    std::string text;
    // Fourteen reds and the cyan make fifteen pushes, so the yellow one finds the stack full.
    for (int i = 0; i < 14; ++i)
        text += "^R";
    text += "^Cfifteen^Ysixteen\f";
    logInfo("%s", text.c_str());
    ASSERT_GE(capture.runs.size(), 3u);
    // Counted from the end, where the last run is the line feed, so the runs of the fourteen reds
    // do not matter.
    EXPECT_EQ(std::make_pair(int(LOG_COLOUR_CYAN), std::string("fifteen")), capture.runs[capture.runs.size() - 3]);
    EXPECT_EQ(std::make_pair(int(LOG_COLOUR_CYAN), std::string("sixteen")), capture.runs[capture.runs.size() - 2]);
}

TEST_F(LogTest, ExtraPopsKeepTheDefault)
{
    // Three pops on an empty stack must not be remembered: the green push afterwards still takes
    // effect at once.
    logInfo("^^^^^^x^Gy\f");
    ASSERT_GE(capture.runs.size(), 3u);
    EXPECT_EQ(std::make_pair(int(LOG_COLOUR_DEFAULT), std::string("x")), capture.runs[capture.runs.size() - 3]);
    EXPECT_EQ(std::make_pair(int(LOG_COLOUR_GREEN), std::string("y")), capture.runs[capture.runs.size() - 2]);
}

TEST_F(LogTest, SinksHearTheLevelAndAFlushPerOutput)
{
    logError("e\f");
    logWarning("w\f");
    logInfo("i\f");
    EXPECT_EQ((std::vector<int> {0, 1, 2}), capture.levels);
    EXPECT_EQ(3, capture.flushes);
}

TEST_F(LogTest, IndentationIsThreeBlanksPerLevelUpToFifty)
{
    // 60 indents stop at 50 levels, which gives 50 * 3 = 150 blanks. Five unindents from zero stay
    // at zero.
    const struct {
        int indents;
        int unindents;
        size_t blanks;
    } cases[] = {{1, 0, 3}, {2, 1, 3}, {60, 0, 150}, {0, 5, 0}};
    for (const auto& c : cases) {
        // Called by hand to bring the indentation back to zero, since the cases share one test.
        SetUp();
        for (int i = 0; i < c.indents; ++i)
            logIndent();
        for (int i = 0; i < c.unindents; ++i)
            logUnindent();
        capture.clear();
        logInfo("x\f");
        std::string expected = "[ T ]" + std::string(c.blanks, ' ') + " x";
        EXPECT_EQ(std::vector<std::string> {expected}, capture.lines())
            << c.indents << " indents, " << c.unindents << " unindents";
    }
    SetUp();
}

TEST_F(LogTest, UnnamedThreadShowsItsIdAsEightHexDigits)
{
    // Names are kept per thread, so the "T" set by the fixture does not reach this new thread and
    // its id is shown instead.
    std::thread([] { logInfo("hello\f"); }).join();
    ASSERT_EQ(1u, capture.lines().size());
    const std::string line = capture.lines()[0];
    ASSERT_EQ(std::string("[ 12345678 ] hello").size(), line.size()) << line;
    EXPECT_EQ("[ ", line.substr(0, 2)) << line;
    // The opening "[ " takes 2 characters and the id 8, so the rest begins at 10.
    EXPECT_EQ(" ] hello", line.substr(10)) << line;
    EXPECT_EQ(std::string::npos, line.substr(2, 8).find_first_not_of("0123456789abcdef")) << line;
}

TEST_F(LogTest, ThreadsKeepTheirOwnNamesAndWholeLines)
{
    const int kLines = 200;
    auto worker = [](const char* name) {
        logSetThreadName(name);
        // Each line is built from two calls. If the threads shared their pending text, a line
        // could carry the prefix of one and the text of the other.
        for (int i = 0; i < kLines; ++i) {
            logInfo("%s ", name);
            logInfo("%d\f", i);
        }
    };
    std::thread a(worker, "alpha"), b(worker, "beta");
    a.join();
    b.join();
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(size_t(2 * kLines), lines.size());
    int seen[2] = {0, 0};
    for (const std::string& l : lines) {
        char prefixName[16] = "", textName[16] = "";
        int number = -1;
        // The width 15 leaves room for the terminating zero in the 16-byte arrays.
        ASSERT_EQ(3, std::sscanf(l.c_str(), "[ %15s ] %15s %d", prefixName, textName, &number)) << l;
        EXPECT_STREQ(prefixName, textName) << l;
        int who = std::string(prefixName) == "alpha" ? 0 : 1;
        EXPECT_EQ(seen[who]++, number) << "lines of one thread arrive in order: " << l;
    }
}

TEST_F(LogTest, OverlongPendingTextIsForcedOut)
{
    // Five calls bring 5000 characters, more than the pending text can hold. The forced line keeps
    // 4094 - 5 - 8 - 6 = 4075 of them: four whole chunks and 75 of the fifth.
    std::string chunk(1000, 'x');
    for (int i = 0; i < 5; ++i)
        logInfo("%s", chunk.c_str());
    ASSERT_EQ(1u, capture.lines().size()) << "the overflow forces out one line";
    // 4094 pending bytes: a level byte per call, the prefix with its four colour codes, the text.
    EXPECT_EQ("[ T ] " + std::string(4094 - 5 - 8 - 6, 'x'), capture.lines()[0]);
    // The prefix directly before "after" shows that the cut part of the fifth chunk was dropped
    // and not kept for the next line.
    logInfo("after\f");
    EXPECT_EQ("[ T ] after", capture.lines().back());
}

TEST_F(LogTest, CutTextAfterAFormFeedEndsItsOwnLine)
{
    // Fills the pending text almost to its limit, so that the next call is cut behind its form
    // feed.
    logInfo("%s", std::string(4000, 'x').c_str());
    // 4015 bytes pending; the level byte leaves room for "y\f" and 77 of the 200 z.
    logInfo("y\f%s", std::string(200, 'z').c_str());
    logInfo("after\f");
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(3u, lines.size()) << capture.plain.substr(capture.plain.size() - 120);
    EXPECT_EQ('y', lines[0].back());
    EXPECT_EQ("[ T ] " + std::string(77, 'z'), lines[1]);
    EXPECT_EQ("[ T ] after", lines[2]);
}

TEST_F(LogTest, DestroyedSinkIsNoLongerWritten)
{
    {
        // Both sinks hear "one", but only the fixture's capture is left for "two", so it ends with
        // two lines.
        LogCapture shortLived;
        logInfo("one\f");
        EXPECT_EQ(1u, shortLived.lines().size());
    }
    logInfo("two\f");
    EXPECT_EQ(2u, capture.lines().size());
}

// ---- sinks ----

std::string readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, so the caller's comparison fails instead
    // of the read.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tempPath(const char* name)
{
    // The process id keeps test runs at the same time from using one file.
    return ::testing::TempDir() + name + std::to_string(getpid());
}

TEST(LogSinkTest, ColoursAreWrittenAsTruncatedBytes)
{
    // A half of 255 is 127.5: the 7F in teal and orange is 127, where rounding up would give 80.
    const struct {
        int colour;
        const char* html;
    } cases[] = {
        {LOG_COLOUR_BLACK, "#000000"},
        {LOG_COLOUR_RED, "#FF0000"},
        {LOG_COLOUR_PURPLE, "#660099"},
        {LOG_COLOUR_TEAL, "#007F7F"},
        {LOG_COLOUR_GREY, "#A3A3A3"},
        {LOG_COLOUR_ORANGE, "#FF7F00"},
        {LOG_COLOUR_WHITE, "#FFFFFF"},
    };
    for (const auto& c : cases) {
        // A hash sign, six digits and the terminating zero fill the 8 bytes exactly.
        char out[8];
        LogSink::formatColour(c.colour, out);
        EXPECT_STREQ(c.html, out) << "colour " << c.colour;
    }
}

TEST(LogSinkTest, HtmlPageEscapesTextAndColoursRuns)
{
    std::string path = tempPath("log.html");
    {
        // The block destroys the sink before the page is read, because the footer checked below is
        // written when the page is closed.
        LogHtmlSink html(path.c_str());
        ASSERT_TRUE(html.isOpen());
        ASSERT_TRUE(html.attached());
        logSetThreadName("H");
        logInfo("^Ta<b>&c^^ done\f");
        logSetThreadName(nullptr);
    }
    std::string page = readFile(path);
    std::remove(path.c_str());
    EXPECT_EQ(0u, page.find("<BODY BGCOLOR=#A4A4A4><NOBR><FONT FACE='Monaco' SIZE='2' COLOR=#000000>")) << page;
    EXPECT_NE(std::string::npos, page.find("<FONT COLOR=#007F7F>a&lt;b&gt;&amp;c</FONT> done\n<BR>")) << page;
    EXPECT_EQ(std::string::npos, page.find("<b>")) << page;
    const std::string footer = "</FONT>\n</NOBR></BODY>";
    // The footer must be the very end of the page, not merely somewhere in it.
    EXPECT_EQ(page.size() - footer.size(), page.rfind(footer)) << page;
}

TEST(LogSinkTest, HtmlFallsBackToLoggerHtml)
{
    // A file left by an earlier run would satisfy the check below even if the sink wrote nothing.
    std::remove("logger.html");
    {
        LogHtmlSink html("/nonexistent-folder/x.html");
        EXPECT_TRUE(html.isOpen());
    }
    EXPECT_NE(std::string::npos, readFile("logger.html").find("</BODY>"));
    std::remove("logger.html");
}

TEST(LogSinkTest, FileSinkWritesPlainTextAndStaysSilentWithoutAFile)
{
    std::string path = tempPath("log.txt");
    {
        LogFileSink missing("/nonexistent-folder/x.txt", nullptr, true);
        EXPECT_FALSE(missing.isOpen());
        EXPECT_FALSE(missing.attached());
        LogFileSink file(path.c_str(), nullptr, true);
        ASSERT_TRUE(file.attached());
        logSetThreadName("F");
        logWarning("^Rplain^^\f");
        logSetThreadName(nullptr);
        // Read while the sink is still open, so the text is there only if it was flushed and not
        // left for closing.
        EXPECT_EQ("[ F ] [ Warning ] plain\n", readFile(path)) << "flushed after every output";
    }
    std::remove(path.c_str());
}

}  // namespace
