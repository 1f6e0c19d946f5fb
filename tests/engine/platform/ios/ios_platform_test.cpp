/*
 * Covers the application's title, the message box and the stop on exhausted memory. The message
 * box is checked twice, once by its log lines and once as a real window on a private X server,
 * which is skipped where the tools or the font are not installed. Title, environment and thread
 * name belong to the whole process, so the tests restore what would disturb others or work in a
 * child process.
 */
#include "engine/platform/ios/ios_platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/platform/xvfbserver.h"

namespace {

TEST(IosPlatformTest, TitleIsCopiedUpTo259Characters)
{
    // Read before the loop sets a title: the name has a value of its own.
    EXPECT_STREQ("game", ps_getAppName());
    const struct {
        std::string given;
        std::string kept;
    } cases[] = {
        {"Zarvo 2", "Zarvo 2"},
        {"", ""},
        {std::string(300, 't'), std::string(259, 't')},
    };
    for (const auto& c : cases) {
        ps_setAppTitle(c.given.c_str());
        EXPECT_EQ(c.kept, ps_getAppTitle()) << "given " << c.given.size() << " characters";
    }
}

TEST(IosPlatformTest, MessageBoxReachesTheLog)
{
    LogCapture capture;
    logSetThreadName("M");
    ps_messageBox(nullptr, "Title", "value %d", 42);
    // Takes the thread name away again, or later log lines of this thread would still carry it.
    logSetThreadName(nullptr);
    EXPECT_EQ((std::vector<std::string> {"[ M ] [ Error ] Title", "[ M ] [ Error ] value 42"}), capture.lines());
}

// With a display the message is a dialog of its own, and the caller goes
// on at once: nobody is there to press its button.
TEST(IosPlatformTest, MessageBoxShowsADialogWithoutWaitingForIt)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "no xdotool";
    // SDL draws its dialog with the X server's core fonts: the server gets
    // one, a scalable font of the machine's listed in a fonts.dir of its own.
    const std::filesystem::path fonts =
        std::filesystem::temp_directory_path() / ("zarvo-fonts-" + std::to_string(getpid()));
    // The process id in the name keeps parallel runs out of each other's folder.
    std::filesystem::create_directories(fonts);
    std::error_code error;
    // The error code form does not throw, for instance when the link is already there. The
    // exists() check below follows the link, so a link to a font that is not installed counts as
    // missing.
    std::filesystem::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts / "DejaVuSans.ttf", error);
    // The first line is the number of fonts listed. The temporary stream closes at the end of this
    // statement, so the list is complete before the server starts.
    std::ofstream(fonts / "fonts.dir")
        << "1\nDejaVuSans.ttf -misc-dejavu sans-medium-r-normal--0-0-0-0-p-0-iso8859-1\n";
    if (!std::filesystem::exists(fonts / "DejaVuSans.ttf")) {
        std::filesystem::remove_all(fonts);
        GTEST_SKIP() << "no DejaVu Sans to give the X server";
    }
    XvfbServer xvfb("640x480x24", fonts.string());
    if (xvfb.display().empty()) {
        std::filesystem::remove_all(fonts);
        GTEST_SKIP() << "no Xvfb";
    }
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // Copied, because the setenv and unsetenv calls below may invalidate the pointer from getenv.
    const std::string keptDriver = driver ? driver : "";
    const char* display = std::getenv("DISPLAY");
    const std::string keptDisplay = display ? display : "";
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    // A driver forced from outside could keep SDL off the X server, and no window would appear.
    unsetenv("SDL_VIDEODRIVER");
    const auto start = std::chrono::steady_clock::now();
    ps_messageBox(nullptr, "Zarvo Notice", "value %d", 42);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the caller did not wait";
    std::string found;
    // Looks up to 100 times with 100 ms between, so at least 10 seconds pass before it gives up;
    // it stops at the first match.
    for (int i = 0; i < 100 && found.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // SDL names its window in UTF-8, which a name search does not read,
        // and gives it no class: every window is listed by name.
        const std::string command = "DISPLAY=" + xvfb.display() +
            " sh -c 'for w in $(xdotool search --class ^); do xdotool getwindowname $w; done'"
            " 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[128] = "";
            // fgets keeps the line's end, so the title is compared with its newline.
            while (std::fgets(line, sizeof(line), pipe))
                if (std::string(line) == "Zarvo Notice\n")
                    found = line;
            pclose(pipe);
        }
    }
    EXPECT_FALSE(found.empty()) << "no dialog on the display";
    std::filesystem::remove_all(fonts);
    // An empty former value is treated as an unset one. The driver was removed above, so it needs
    // setting only if it had a value.
    if (keptDisplay.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", keptDisplay.c_str(), 1);
    if (!keptDriver.empty())
        setenv("SDL_VIDEODRIVER", keptDriver.c_str(), 1);
}

TEST(IosPlatformTest, OutOfMemoryShowsTheMessageWithTheTitle)
{
    // 64 bytes cannot come from a heap of 32, so the allocation ends the program with code 15. The
    // child process takes the title and the heap with it.
    EXPECT_EXIT(
        {
            ps_setAppTitle("Zarvo Test");
            MemoryManager m;
            m.addHeap(0, HEAP_LINEAR, "Tiny", 32, false);
            m.initialize();
            m.alloc(MEM_MAIN, 64, __FILE__, __LINE__);
        },
        ::testing::ExitedWithCode(15), "Out of Memory Error\nZarvo Test has run out of memory and must be\nterminated");
}

}  // namespace
