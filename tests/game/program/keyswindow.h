#pragma once

// The program's window on a private X server, played by keys sent with
// xdotool and seen through the pictures it takes itself.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"
#include "tests/game/program/x11command.h"
#include "tests/platform/xvfbserver.h"

// Enough frames for every step at any speed; a step that never comes ends
// the run instead of hanging the test.
const char* const kKeysFrames = "-frames 200000";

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
    // Letters and digits only: the text goes to the shell as it is.
    void type(const std::string& text) { x11(m_display, "xdotool type --window " + m_window + " " + text); }

    // Presses the key until the log shows the text: a screen takes keys only
    // once it has come in. Each picture is taken after the key before it
    // was handled, so every try waits a frame or more.
    bool pressUntilLogged(const std::string& name, const std::string& text)
    {
        ProgramPicture picture;
        for (int tries = 0; tries < 60; ++tries) {
            key(name);
            if (!takePicture(&picture))
                return false;
            if (m_program.logHas(text))
                return true;
        }
        return false;
    }

    // Whether the condition comes true within a number of frames: one
    // picture taken (a frame or more) between two looks.
    template <typename Condition> bool within(Condition condition, int pictures = 300)
    {
        ProgramPicture picture;
        for (int tries = 0; tries < pictures; ++tries) {
            if (condition())
                return true;
            if (!takePicture(&picture))
                return false;
        }
        return condition();
    }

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
        return !newest.empty() && readProgramPicture(newest, out);
    }

private:
    std::string m_display;
    std::filesystem::path m_home;
    ProgramProcess m_program;
    std::string m_window;
};

// The program's window on a server of its own. A server that a test beside
// this one is just ending can hand out its display number before its
// socket has gone, and the program then finds no display: started again on
// a new server.
inline bool openWindow(const ProgramScratch& scratch, const std::string& arguments, std::unique_ptr<XvfbServer>* xvfb,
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

inline bool canRunWindows()
{
    return access("/usr/bin/xdotool", X_OK) == 0 && access("/usr/bin/Xvfb", X_OK) == 0;
}

// The program started in a window with its pictures allowed, and played
// from the title by Return until the main menu comes; → empty, or what went
// wrong with the log.
inline std::string openAtMainMenu(
    const ProgramScratch& scratch, std::unique_ptr<XvfbServer>* xvfb, std::unique_ptr<KeysWindow>* window)
{
    std::ofstream(scratch.home / "game.prefs.gvf") << "Graphics\n{\n   Screenshots = true\n}\n";
    if (!openWindow(scratch, kKeysFrames, xvfb, window))
        return *window ? (*window)->program().log() : std::string("Xvfb did not start");
    ProgramProcess& program = (*window)->program();
    if (!(*window)->reaches("Title", 0))
        return "no title\n" + program.log();
    // Start waits for the menus.
    if (!program.waitForLog("_loadCachedGameData(): Finished"))
        return "the menus never loaded\n" + program.log();
    if (!(*window)->pressUntilLogged("Return", "State[MainMenu]") || !(*window)->reaches("MainMenu", 0))
        return "Return on the title does not start\n" + program.log();
    return std::string();
}
