// The menus played by keys alone in a window under a private X server: a
// screen opens with a button chosen, which shows; Tab moves the choice and
// Return presses it; inside a level Escape still pauses.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"
#include "tests/game/program/x11command.h"
#include "tests/platform/xvfbserver.h"

namespace {

namespace fs = std::filesystem;

// Enough frames for every step at any speed; a step that never comes ends
// the run instead of hanging the test.
const char* const kFrames = "-frames 200000";

// The program's window on a private X server, keys sent to it, its pictures
// taken with Print Screen into the documents folder.
class KeysWindow {
public:
    KeysWindow(const XvfbServer& xvfb, const ProgramScratch& scratch, const std::string& arguments)
        : m_display(xvfb.display()),
          m_home(scratch.home),
          m_program(arguments, scratch.home, scratch.root / "output.txt", ZARVO2_PROGRAM, xvfb.display())
    {
    }

    ProgramProcess& program() { return m_program; }

    bool findWindow()
    {
        return m_program.waitFor([&] {
            m_window = x11(m_display, "xdotool search --name 'Zarvo'");
            m_window = m_window.substr(0, m_window.find('\n'));
            return !m_window.empty();
        });
    }

    void key(const std::string& name) { x11(m_display, "xdotool key --window " + m_window + " " + name); }

    // Whether the client reaches the screen after the first count screens.
    bool reaches(const std::string& screen, size_t count)
    {
        return m_program.waitFor([&] {
            const std::vector<std::string> screens = programScreens(m_program.log());
            return std::find(screens.begin() + std::min(count, screens.size()), screens.end(), screen) != screens.end();
        });
    }
    size_t screenCount() const { return programScreens(m_program.log()).size(); }

    // A picture of the screen once it stands still in the rectangles (of the
    // 1024 x 768 interface): two pictures in a row alike there. Each takes
    // a frame or more, so the bound is one of frames, not of time.
    bool steadyPicture(const std::vector<std::vector<int>>& rects, ProgramPicture* out)
    {
        ProgramPicture last;
        for (int tries = 0; tries < 600; ++tries) {
            ProgramPicture now;
            if (!takePicture(&now))
                return false;
            if (tries > 0 && now.width == last.width && differingIn(now, last, rects) == 0) {
                *out = now;
                return true;
            }
            last = now;
        }
        return false;
    }

    // Pixels that differ between the pictures in the rectangles.
    static int differingIn(const ProgramPicture& a, const ProgramPicture& b, const std::vector<std::vector<int>>& rects)
    {
        int differing = 0;
        for (const std::vector<int>& r : rects)
            for (int y = r[1] * a.height / 768; y < r[3] * a.height / 768 && y < b.height; ++y)
                for (int x = r[0] * a.width / 1024; x < r[2] * a.width / 1024 && x < b.width; ++x)
                    differing += a.pixels[static_cast<size_t>(y) * a.width + x] !=
                        b.pixels[static_cast<size_t>(y) * b.width + x];
        return differing;
    }

    bool takePicture(ProgramPicture* out)
    {
        const std::string shot = "enClientLocal: screenshot";
        const size_t from = m_program.log().size();
        key("Print");
        if (!m_program.waitForLog(shot, from))
            return false;
        // The newest picture: names carry the frame.
        fs::path newest;
        long newestFrame = -1;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_home)) {
            const std::string name = entry.path().filename().string();
            long frame = -1;
            if (std::sscanf(name.c_str(), "screenshot_%ld.png", &frame) == 1 && frame > newestFrame) {
                newestFrame = frame;
                newest = entry.path();
            }
        }
        return !newest.empty() && readProgramPicture(newest, out);
    }

private:
    std::string m_display;
    fs::path m_home;
    ProgramProcess m_program;
    std::string m_window;
};

// The program's window on a server of its own. A server that a test beside
// this one is just ending can hand out its display number before its
// socket has gone, and the program then finds no display: started again on
// a new server.
bool openWindow(const ProgramScratch& scratch, const std::string& arguments, std::unique_ptr<XvfbServer>* xvfb,
    std::unique_ptr<KeysWindow>* window)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        window->reset();
        *xvfb = std::make_unique<XvfbServer>("1024x768x24");
        if ((*xvfb)->display().empty())
            continue;
        *window = std::make_unique<KeysWindow>(**xvfb, scratch, arguments);
        if ((*window)->findWindow())
            return true;
        if (!(*window)->program().logHas("the display could not be opened"))
            return false;
    }
    return false;
}

bool canRunWindows()
{
    return access("/usr/bin/xdotool", X_OK) == 0 && access("/usr/bin/Xvfb", X_OK) == 0;
}

}  // namespace

TEST(KeysProgram, TheTitleAndTheMainMenuGoByKeysAlone)
{
    if (!canRunWindows())
        GTEST_SKIP() << "no Xvfb or xdotool";
    ProgramScratch scratch("zarvo2-keys-menus-" + std::to_string(getpid()));
    std::ofstream(scratch.home / "game.prefs.gvf") << "Graphics\n{\n   Screenshots = true\n}\n";
    // A player is there: the menu opens without asking for a name.
    writeOnePlayer(scratch.home, "");
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<KeysWindow> keysWindow;
    ASSERT_TRUE(openWindow(scratch, kFrames, &xvfb, &keysWindow))
        << (keysWindow ? keysWindow->program().log() : std::string("Xvfb did not start"));
    KeysWindow& window = *keysWindow;
    ASSERT_TRUE(window.reaches("Title", 0)) << window.program().log();
    // Start waits for the menus.
    ASSERT_TRUE(window.program().waitForLog("_loadCachedGameData(): Finished")) << window.program().log();

    // Return leaves the title once it takes commands (not while it comes
    // in); each picture is taken after the key before it was handled.
    ProgramPicture picture;
    bool started = false;
    for (int tries = 0; tries < 60 && !started; ++tries) {
        window.key("Return");
        ASSERT_TRUE(window.takePicture(&picture)) << window.program().log();
        started = window.program().logHas("State[MainMenu]");
    }
    ASSERT_TRUE(started) << "Return on the title starts\n" << window.program().log();
    ASSERT_TRUE(window.reaches("MainMenu", 0)) << window.program().log();

    // Adventure is chosen as the menu opens; Tab chooses Options below it.
    const std::vector<int> adventure = {352, 428, 672, 492}, options = {295, 513, 507, 567};
    ProgramPicture opened, tabbed;
    ASSERT_TRUE(window.steadyPicture({adventure, options}, &opened)) << window.program().log();
    window.key("Tab");
    ASSERT_TRUE(window.steadyPicture({adventure, options}, &tabbed)) << window.program().log();
    const int area =
        (adventure[2] - adventure[0]) * (adventure[3] - adventure[1]) * opened.width / 1024 * opened.height / 768;
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {adventure}), area / 20) << "Adventure is no longer chosen";
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {options}), area / 20) << "Options is chosen";

    const size_t seen = window.screenCount();
    window.key("Return");
    EXPECT_TRUE(window.reaches("Options", seen)) << "Return opens the chosen button's screen\n"
                                                 << window.program().log();
    kill(window.program().pid(), SIGTERM);
    window.program().wait();
}

TEST(KeysProgram, EscapeStillPausesInALevel)
{
    if (!canRunWindows())
        GTEST_SKIP() << "no Xvfb or xdotool";
    ProgramScratch scratch("zarvo2-keys-level-" + std::to_string(getpid()));
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<KeysWindow> keysWindow;
    ASSERT_TRUE(openWindow(scratch, std::string("-webplay ") + kFrames, &xvfb, &keysWindow))
        << (keysWindow ? keysWindow->program().log() : std::string("Xvfb did not start"));
    KeysWindow& window = *keysWindow;
    ASSERT_TRUE(window.reaches("Client_Play", 0)) << window.program().log();
    // The arrows aim; Tab, Return and Space press nothing of the heads-up bar.
    const size_t seen = window.screenCount();
    for (const char* key : {"Left", "Right", "Tab", "Return", "space", "Escape"})
        window.key(key);
    ASSERT_TRUE(window.reaches("GameMenu", seen)) << window.program().log();
    const std::vector<std::string> screens = programScreens(window.program().log());
    ASSERT_LT(seen, screens.size());
    EXPECT_EQ("Client_GamePaused_Menu", screens[seen]) << "the keys of play opened nothing before Escape\n"
                                                       << window.program().log();
    kill(window.program().pid(), SIGTERM);
    window.program().wait();
}
