// The program as the shell starts it: its hook tables, a fatal signal, and,
// under a private X server, the display-change question, the statistics
// overlay and Print Screen as a player meets them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"
#include "tests/game/program/x11command.h"
#include "tests/platform/xvfbserver.h"

namespace {

namespace fs = std::filesystem;

fs::path freshHome(const char* name)
{
    const fs::path home = fs::temp_directory_path() / (std::string("zarvo2-") + name + "-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    return home;
}

bool windowSize(const std::string& display, const std::string& window, int* width, int* height)
{
    const std::string geometry = x11(display, "xdotool getwindowgeometry " + window);
    const size_t at = geometry.find("Geometry: ");
    return at != std::string::npos && std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", width, height) == 2;
}

// Pixels that differ in the top left corner of two pictures of one size.
int differingPixels(const ProgramPicture& a, const ProgramPicture& b, int width, int height)
{
    int differing = 0;
    for (int y = 0; y < height && y < a.height && y < b.height; ++y)
        for (int x = 0; x < width && x < a.width; ++x)
            differing +=
                a.pixels[static_cast<size_t>(y) * a.width + x] != b.pixels[static_cast<size_t>(y) * b.width + x];
    return differing;
}

std::vector<fs::path> picturesIn(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png")
            found.push_back(entry.path());
    return found;
}

}  // namespace

// Three suites, which run beside each other: the start and a crash, the
// last frame, and the window.

// Every hook table is set once the game runs; the log names them.
TEST(ShellProgram, StartUpInstallsEveryHookTable)
{
    const fs::path home = freshHome("hooks");
    const ProgramRun run = runProgram("-frames 3", home.string());
    EXPECT_EQ(0, run.exitCode) << run.output;
    const size_t at = run.output.find("iOS_checkHooks(): hook tables: ");
    ASSERT_NE(std::string::npos, at) << run.output;
    const std::string prefix = "iOS_checkHooks(): hook tables: ";
    std::string line = run.output.substr(at + prefix.size(), run.output.find('\n', at) - at - prefix.size());
    line.erase(line.find_last_not_of(" \t\r") + 1);
    // The names as listed, each whole: "display" is not "display change".
    std::vector<std::string> listed;
    for (size_t from = 0; from <= line.size();) {
        const size_t comma = line.find(", ", from);
        listed.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 2;
    }
    for (const char* table :
        {"engine routes", "engine input", "engine objects", "engine profiles", "autoplay runners", "engine hierarchy",
            "engine scene", "object-state tables", "game center", "sound driver", "controls", "views", "backgrounds",
            "tooltips", "dialog transitions", "keypad", "display", "display change", "graphics driver", "input devices",
            "input managers", "detail level", "analytics route", "marketing content view", "autoplay summary"})
        EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), table)) << table << " missing from: " << line;
    EXPECT_EQ(std::string::npos, run.output.find("is not installed")) << run.output;
    fs::remove_all(home);
}

// A crash is in the HTML log with the signal's description, and the program
// still ends by the signal.
TEST(ShellProgram, AFatalSignalIsLoggedAndEndsTheProgramByTheSignal)
{
    const fs::path home = freshHome("segv");
    ProgramProcess program("-frames 100000", home, home / "output.txt");
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(program.waitForLog("Beginning Application Loop", 0, 300)) << program.log();
    kill(program.pid(), SIGSEGV);
    const int status = program.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status << "\n" << program.log();
    std::string html;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home))
        if (entry.path().extension() == ".html")
            html += readText(entry.path());
    ASSERT_FALSE(html.empty()) << "no HTML log in " << home;
    EXPECT_NE(std::string::npos, html.find(strsignal(SIGSEGV)))
        << html.substr(html.size() > 4000 ? html.size() - 4000 : 0);
    fs::remove_all(home);
}

// In a window: a new size is asked about and "Keep" keeps it; F2 shows the
// statistics; Print Screen leaves a picture in the documents folder.
// The run's frame limit ends it on whatever screen it stands on, with the
// script's player still playing: the clients end through the quit without
// running out of frames, and nothing plays on into a new level. The stage
// map takes the quit for its own Quit (to the main menu), where the quit
// goes again; autoplay playing on from there walked into a level's intro.
TEST(ShellProgramLastFrame, ARunEndsOnEveryScreenItStandsOnAtItsLastFrame)
{
    const Step hold = {"Command", "Nothing", 100000.0};
    const std::string intoTheStageMap = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("MainMenu", {{"Trigger", "Adventure", 0.8}}) + node("ModeSelect", {{"Trigger", "Adventure", 0.8}}) +
        node("DifficultySelect", {{"Trigger", "Easy", 0.8}}) + node("InstructionsNG", {{"Trigger", "Play", 0.6}});
    struct Case {
        const char* screen;
        std::string script;
        int frames;
    };
    const Case cases[] = {
        {"Title", node("Title", {hold}), 400},
        {"MainMenu", node("Title", {{"Trigger", "Start", 1.0}}) + node("MainMenu", {hold}), 600},
        {"StageMap_Adventure", intoTheStageMap + node("StageMap_Adventure", {hold}), 1500},
        {"Client_Play",
            intoTheStageMap + node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0}}) +
                node("Client_Play", {hold}),
            1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const fs::path home = freshHome("quit-at-the-end");
        const fs::path script = home / "script.gvf";
        std::ofstream(script) << c.script;
        const ProgramRun run = runProgram(
            "-iphone -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames " + std::to_string(c.frames),
            home.string());
        fs::remove_all(home);
        ASSERT_EQ(0, run.exitCode) << tail(run.output);
        EXPECT_EQ(std::string::npos, run.output.find("did not end within")) << tail(run.output);
        const size_t end = run.output.find("iOS_ApplicationMain(): Ran ");
        ASSERT_NE(std::string::npos, end);
        const std::vector<std::string> before = programScreens(run.output.substr(0, end));
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(c.screen, before.back()) << "the run did not stand where the case puts it";
        const std::vector<std::string> after = programScreens(run.output.substr(end));
        EXPECT_EQ(after.end(), std::find(after.begin(), after.end(), "Client_LoadLevel")) << tail(run.output);
    }
}

TEST(ShellProgramWindow, InAWindowKeepHoldsTheNewSizeAndTheKeysWork)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "no xdotool";
    XvfbServer xvfb("1280x1024x24");
    if (xvfb.display().empty())
        GTEST_SKIP() << "no Xvfb";
    const fs::path home = freshHome("window");
    std::ofstream(home / "game.prefs.gvf") << "Graphics\n{\n   Screenshots = true\n}\n";
    // Frames back to back and drawn only for the pictures: the countdown
    // runs its 900 frames in a fraction of its 15 s.
    ProgramProcess program("-fixedstep -nodraw", home, home / "output.txt", ZARVO2_PROGRAM, xvfb.display());
    ASSERT_TRUE(program.waitForLog("Beginning Application Loop", 0, 300)) << program.log();
    std::string window;
    for (int i = 0; i < 100 && window.empty(); ++i) {
        window = x11(xvfb.display(), "xdotool search --name 'Zarvo'");
        window = window.substr(0, window.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(window.empty()) << "no window";
    // The title is up once the menus have loaded.
    ASSERT_TRUE(program.waitForLog("_loadCachedGameData(): Finished", 0, 300)) << program.log();
    ASSERT_TRUE(program.waitForLog("gameClientLocal_Zarvo: Title", 0, 300)) << program.log();

    // Each question is answered once its commands are open, and has left the
    // screen before the next one comes.
    const std::string open = "the question takes its answer now", gone = "the question leaves the screen",
                      kept = "the new display is kept", back = "going back to the old display",
                      ranOut = "the countdown ran out";
    size_t asked = program.log().size();
    x11(xvfb.display(), "xdotool windowsize " + window + " 900 700");
    ASSERT_TRUE(program.waitForLog("asking to keep it", asked, 60)) << program.log();
    int width = 0, height = 0;
    ASSERT_TRUE(windowSize(xvfb.display(), window, &width, &height));
    EXPECT_EQ(900, width);
    EXPECT_EQ(700, height);
    // "Keep" sits at (392, 470) of the 1024 x 768 interface stretched over
    // the window.
    ASSERT_TRUE(program.waitForLog(open, asked, 60)) << program.log();
    const int x = 392 * width / 1024, y = 470 * height / 768;
    x11(xvfb.display(),
        "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    ASSERT_TRUE(program.waitForLog(kept, asked, 60)) << program.log();
    // Answered, the countdown stops: nothing goes back before it is gone.
    ASSERT_TRUE(program.waitForLog(gone, asked, 60)) << program.log();
    EXPECT_EQ(std::string::npos, program.log().find(back, asked)) << program.log().substr(asked);
    ASSERT_TRUE(windowSize(xvfb.display(), window, &width, &height));
    EXPECT_EQ(900, width);
    EXPECT_EQ(700, height);

    // By keys: Escape goes back, Enter keeps; unanswered, the countdown goes
    // back on its own.
    const struct {
        int width, height;
        const char* key;
        const std::string& answer;
        int keptWidth, keptHeight;
    } answers[] = {{1000, 740, "Escape", back, 900, 700}, {950, 720, "Return", kept, 950, 720},
        {1010, 750, nullptr, back, 950, 720}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.key ? a.key : "no key");
        asked = program.log().size();
        x11(xvfb.display(),
            "xdotool windowsize " + window + " " + std::to_string(a.width) + " " + std::to_string(a.height));
        ASSERT_TRUE(program.waitForLog("asking to keep it", asked, 60)) << program.log().substr(asked);
        ASSERT_TRUE(program.waitForLog(open, asked, 60)) << program.log().substr(asked);
        if (a.key)
            x11(xvfb.display(), std::string("xdotool key --window ") + window + " " + a.key);
        ASSERT_TRUE(program.waitForLog(a.answer, asked, 60)) << program.log().substr(asked);
        ASSERT_TRUE(program.waitForLog(gone, asked, 60)) << program.log().substr(asked);
        const std::string said = program.log().substr(asked);
        EXPECT_EQ(a.key == nullptr, said.find(ranOut) != std::string::npos) << said;
        EXPECT_EQ(std::string::npos, said.find(a.answer == kept ? back : kept)) << said;
        ASSERT_TRUE(windowSize(xvfb.display(), window, &width, &height));
        EXPECT_EQ(a.keptWidth, width);
        EXPECT_EQ(a.keptHeight, height);
    }

    // A picture without the statistics, then one with them: the overlay's
    // corner changes. The keys arrive in order, so F2 is handled before the
    // second Print Screen.
    const std::string shot = "enClientLocal: screenshot";
    x11(xvfb.display(), "xdotool key --window " + window + " Print");
    ASSERT_TRUE(program.waitForLog(shot, 0, 60)) << program.log();
    const size_t firstShot = program.log().find(shot) + shot.size();
    x11(xvfb.display(), "xdotool key --window " + window + " F2");
    x11(xvfb.display(), "xdotool key --window " + window + " Print");
    ASSERT_TRUE(program.waitForLog(shot, firstShot, 60)) << program.log();
    std::vector<fs::path> pictures = picturesIn(home);
    ASSERT_EQ(2u, pictures.size()) << "Print Screen leaves its pictures in the documents folder\n" << program.log();
    std::sort(pictures.begin(), pictures.end());
    ProgramPicture before, after;
    ASSERT_TRUE(readProgramPicture(pictures[0], &before) && readProgramPicture(pictures[1], &after));
    ASSERT_EQ(before.width, after.width);
    EXPECT_GT(differingPixels(before, after, after.width / 4, after.height / 5), 200)
        << "F2 shows the statistics in the top left corner";
    kill(program.pid(), SIGTERM);
    program.wait();
    fs::remove_all(home);
}
