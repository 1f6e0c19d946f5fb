#pragma once

// The program's window on a private X server, played by keys sent with
// xdotool and seen through the pictures it takes itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"
#include "tests/game/program/x11command.h"
#include "tests/platform/xvfbserver.h"

// Frames run back to back (the waits count the program's frames, never the
// clock) and are drawn only for the pictures: the keys still come through
// the real window. A run that loses its way ends after this many frames, so
// no wait on the program outlasts it.
const char* const kKeysFrames = "-fixedstep -nodraw -frames 100000";
// The same by the clock, sixty frames a second (ten minutes at most), for
// a screen that never stands still between two pictures many frames apart.
const char* const kKeysPacedFrames = "-nodraw -frames 36000";

// Frames a screen is given to come after the keys that open it: many times
// a fade at full speed, and a slowed program draws fewer frames per fade.
const int kKeysScreenFrames = 900;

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
    void mouseMove(int x, int y)
    {
        x11(m_display, "xdotool mousemove --window " + m_window + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void keys(const std::vector<const char*>& names)
    {
        for (const char* name : names)
            key(name);
    }
    // Any text without a single quote; the accented letters typed must be on
    // the server's keys (openWindow puts those of the tests there).
    void type(const std::string& text) { x11(m_display, "xdotool type --window " + m_window + " '" + text + "'"); }

    // Presses the key until the log shows the text, a press every few
    // frames: a screen takes keys only once it has come in.
    bool pressUntilLogged(const std::string& name, const std::string& text)
    {
        for (int tries = 0; tries < 60; ++tries) {
            key(name);
            if (within([&] { return m_program.logHas(text); }, 20))
                return true;
        }
        return false;
    }

    // Whether the condition comes true within a number of the program's
    // frames, told by the pictures taken between looks. A picture costs the
    // program frames of its own, so the log is looked at a few times first.
    template <typename Condition> bool within(Condition condition, int frames = kKeysScreenFrames)
    {
        for (long first = -1;;) {
            for (int looks = 0; looks < 20; ++looks) {
                if (condition())
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!takePicture(nullptr))
                return false;
            if (first < 0)
                first = m_frame;
            else if (m_frame - first > frames)
                return condition();
        }
    }

    // Whether the screen comes up after the start. Loading takes time at
    // any frame rate, so only the run's frames bound the wait.
    bool startsOn(const std::string& screen)
    {
        return m_program.waitFor([&] {
            const std::vector<std::string> screens = programScreens(m_program.log());
            return std::find(screens.begin(), screens.end(), screen) != screens.end();
        });
    }

    // Whether the client reaches the screen after the first count screens
    // within the frames a screen is given.
    bool reaches(const std::string& screen, size_t count)
    {
        return within([&] {
            const std::vector<std::string> screens = programScreens(m_program.log());
            return std::find(screens.begin() + std::min(count, screens.size()), screens.end(), screen) != screens.end();
        });
    }
    size_t screenCount() const { return programScreens(m_program.log()).size(); }
    // The keys pressed, and whether they lead to the screen.
    bool pressTo(const std::vector<const char*>& names, const std::string& screen)
    {
        const size_t seen = screenCount();
        keys(names);
        return reaches(screen, seen);
    }

    // The keys pressed; → the first screen they lead to, empty when none
    // comes within the frames a screen is given.
    std::string nextScreen(const std::vector<const char*>& names)
    {
        const size_t seen = screenCount();
        keys(names);
        if (!within([&] { return screenCount() > seen; }))
            return std::string();
        return programScreens(m_program.log())[seen];
    }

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
            for (int y = r[1] * a.height / 768; y < r[3] * a.height / 768 && y < b.height; ++y) {
                // By pointer: the tests' files are unoptimised.
                const uint32_t* pa = a.pixels.data() + static_cast<size_t>(y) * a.width;
                const uint32_t* pb = b.pixels.data() + static_cast<size_t>(y) * b.width;
                for (int x = r[0] * a.width / 1024; x < r[2] * a.width / 1024 && x < b.width; ++x)
                    differing += pa[x] != pb[x];
            }
        return differing;
    }

    // A picture taken; out may be null when only its frame counts.
    bool takePicture(ProgramPicture* out)
    {
        const std::string shot = "enClientLocal: screenshot";
        const size_t from = m_program.log().size();
        key("Print");
        if (!m_program.waitForLog(shot, from))
            return false;
        // The newest picture: names carry the frame. Read, it goes, so the
        // folder stays small however many are taken.
        std::filesystem::path newest;
        long newestFrame = -1;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(m_home)) {
            const std::string name = entry.path().filename().string();
            long frame = -1;
            if (std::sscanf(name.c_str(), "screenshot_%ld.png", &frame) == 1 && frame > newestFrame) {
                newestFrame = frame;
                newest = entry.path();
            }
        }
        if (newest.empty() || (out && !readProgramPicture(newest, out)))
            return false;
        m_frame = newestFrame;
        std::error_code ignored;
        std::filesystem::remove(newest, ignored);
        return true;
    }

private:
    std::string m_display;
    std::filesystem::path m_home;
    ProgramProcess m_program;
    std::string m_window;
    long m_frame = -1;  // the last picture's
};

// The program's window on a server of its own, started with LANGUAGE as
// given. A server that a test beside this one is just ending can hand out
// its display number before its socket has gone, and the program then
// finds no display: started again on a new server.
inline bool openWindow(const ProgramScratch& scratch, const std::string& arguments, const char* language,
    std::unique_ptr<XvfbServer>* xvfb, std::unique_ptr<KeysWindow>* window)
{
    const char* before = std::getenv("LANGUAGE");
    const std::string kept = before ? before : "";
    setenv("LANGUAGE", language, 1);
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        window->reset();
        *xvfb = std::make_unique<XvfbServer>("1024x768x24");
        // "é" and "è", which the names typed hold.
        if ((*xvfb)->display().empty() || !keepCharactersOnKeys((*xvfb)->display(), {0xE9, 0xE8}))
            continue;
        *window = std::make_unique<KeysWindow>(**xvfb, scratch, arguments);
        opened = (*window)->findWindow();
        if (!opened && !(*window)->program().logHas("the display could not be opened"))
            break;
    }
    if (before)
        setenv("LANGUAGE", kept.c_str(), 1);
    else
        unsetenv("LANGUAGE");
    return opened;
}

inline bool canRunWindows()
{
    return access("/usr/bin/xdotool", X_OK) == 0 && access("/usr/bin/Xvfb", X_OK) == 0;
}

// A test that plays the program in a window, skipped where there is none:
// its scratch folder is named after the test, and the program is told to
// quit at the end.
class KeysWindowTest : public ::testing::Test {
protected:
    KeysWindowTest()
        : scratch(std::string("zarvo2-keys-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
              std::to_string(getpid()))
    {
    }
    void SetUp() override
    {
        if (!canRunWindows())
            GTEST_SKIP() << "no Xvfb or xdotool";
    }
    void TearDown() override
    {
        if (keysWindow)
            keysWindow->program().killWith(SIGTERM);
    }

    // The program started in a window with its pictures allowed (they tell
    // when a screen stands still and takes keys), and its sound off: these
    // tests look at screens, and the mixing costs much of a sanitized run.
    // → empty, or what went wrong with the log.
    std::string open(const std::string& arguments, const char* language = "en")
    {
        std::ofstream(scratch.home / "game.prefs.gvf") << "Graphics\n{\n   Screenshots = true\n}\n";
        writeSoundOff(scratch.home);
        if (!openWindow(scratch, arguments + " " + frames, language, &xvfb, &keysWindow))
            return keysWindow ? keysWindow->program().log() : std::string("Xvfb did not start");
        return std::string();
    }

    // The program opened and played from the title by Return until the
    // main menu comes; → empty, or what went wrong with the log.
    std::string openAtMainMenu(const char* language = "en", const std::string& arguments = "")
    {
        const std::string failed = open(arguments, language);
        if (!failed.empty())
            return failed;
        ProgramProcess& program = keysWindow->program();
        // The title and the menus' loading are waited for by the log: the
        // run's frame count bounds the wait.
        if (!keysWindow->startsOn("Title"))
            return "no title\n" + program.log();
        // Start waits for the menus.
        if (!program.waitForLog("_loadCachedGameData(): Finished"))
            return "the menus never loaded\n" + program.log();
        if (!keysWindow->pressUntilLogged("Return", "State[MainMenu]") || !keysWindow->reaches("MainMenu", 0))
            return "Return on the title does not start\n" + program.log();
        return std::string();
    }

    KeysWindow& window() { return *keysWindow; }
    std::string log() { return keysWindow->program().log(); }

    // How the run's frames go: kKeysFrames or kKeysPacedFrames.
    const char* frames = kKeysFrames;
    ProgramScratch scratch;
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<KeysWindow> keysWindow;
};
