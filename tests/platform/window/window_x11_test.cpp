// The window on a private X server, which has no window manager: full
// screen is asked for and the window keeps the size it had.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "tests/platform/xvfbserver.h"

// The desktop's message bus library, which SDL's X11 video loads, keeps a
// buffer until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

class WindowOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (server.display().empty())
            GTEST_SKIP() << "No Xvfb to start on this machine";
        if (const char* display = getenv("DISPLAY"))
            previousDisplay = display;
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // A portrait picture of 600 x 800: an 800 x 600 window.
        ASSERT_TRUE(window.open("x11", 600, 800)) << window.error();
        ASSERT_TRUE(window.isShown()) << window.error();
        settle();
    }
    void TearDown() override
    {
        window.close();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (previousDisplay.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", previousDisplay.c_str(), 1);
    }

    // Lets the window system's answers arrive; → the kinds of event heard.
    std::vector<pw::Event::Type> settle()
    {
        std::vector<pw::Event::Type> heard;
        pw::Event event;
        for (int i = 0; i < 30; ++i) {
            while (window.pollEvent(&event))
                heard.push_back(event.type);
            usleep(10000);
        }
        return heard;
    }
    static bool heard(const std::vector<pw::Event::Type>& events, pw::Event::Type type)
    {
        return std::find(events.begin(), events.end(), type) != events.end();
    }

    // The window's size as the X server has it.
    void serverSize(int* width, int* height)
    {
        void* display = nullptr;
        unsigned long id = 0;
        ASSERT_TRUE(window.nativeX11(&display, &id));
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        ASSERT_TRUE(XGetGeometry(static_cast<Display*>(display), id, &root, &x, &y, &w, &h, &border, &depth));
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
    }

    XvfbServer server {"1280x1024x24"};
    std::string previousDisplay;
    pw::Window window;
};

// Pictures and clicks agree in full screen: the picture is fitted into the
// window as the server has it, and a click on a spot of it reads as that
// spot, not as the spot on a display-sized window.
TEST_F(WindowOnX11, InFullScreenClicksAreMappedOnTheWindowAsItIsShown)
{
    pw::Window::setFullscreen(true);
    settle();
    ASSERT_TRUE(pw::Window::isFullscreen());
    int width = 0, height = 0;
    serverSize(&width, &height);
    ASSERT_GT(width, 0);

    int x, y, w, h;
    window.pictureRect(&x, &y, &w, &h);
    const double fit = std::min(width / 800.0, height / 600.0);
    EXPECT_EQ(int(std::lround(800 * fit)), w);
    EXPECT_EQ(int(std::lround(600 * fit)), h);
    EXPECT_EQ((width - w) / 2, x);
    EXPECT_EQ((height - h) / 2, y);
    int reported[2] = {0, 0};
    ASSERT_TRUE(pw::Window::windowSize(&reported[0], &reported[1]));
    EXPECT_EQ(width, reported[0]);
    EXPECT_EQ(height, reported[1]);

    // A click a quarter across and three quarters down the picture.
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = x + w / 4;
    e.button.y = y + 3 * h / 4;
    ASSERT_EQ(1, SDL_PushEvent(&e));
    pw::Event event;
    bool pressed = false;
    while (!pressed && window.pollEvent(&event))
        pressed = event.type == pw::Event::POINTER_DOWN;
    ASSERT_TRUE(pressed);
    EXPECT_NEAR(0.25f, event.x, 0.01f);
    EXPECT_NEAR(0.75f, event.y, 0.01f);
}

// With no window manager nothing gives the window its focus back when a
// click lands in it, and nothing repaints it when another window that
// covered it goes: the window takes the focus itself when asked, and says
// when what it showed was lost.
TEST_F(WindowOnX11, TakesTheFocusBackAndSaysWhenItWasDrawnOver)
{
    void* handle = nullptr;
    unsigned long id = 0;
    ASSERT_TRUE(window.nativeX11(&handle, &id));
    Display* display = static_cast<Display*>(handle);
    ASSERT_TRUE(pw::Window::takeFocus());
    settle();

    // Another program's window over all of ours takes the focus.
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    const ::Window other = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1280, 1024, 0, CopyFromParent,
        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, other);
    XSync(display, False);
    XSetInputFocus(display, other, RevertToNone, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(heard(settle(), pw::Event::FOCUS_LOST));

    // Uncovered, the window must be shown again.
    XUnmapWindow(display, other);
    XSync(display, False);
    EXPECT_TRUE(heard(settle(), pw::Event::EXPOSED));

    // A click comes to nothing by itself; taking the focus brings it back.
    ASSERT_TRUE(pw::Window::takeFocus());
    XSync(display, False);
    EXPECT_TRUE(heard(settle(), pw::Event::FOCUS_GAINED));
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    EXPECT_EQ(id, focused);
    XDestroyWindow(display, other);
    XSync(display, False);
}

// The options' list of sizes is filled from these: a display that lists
// no modes of its own still offers the one it runs in.
TEST_F(WindowOnX11, TheDisplayOffersAtLeastTheModeItRunsIn)
{
    const std::vector<pw::Window::DisplaySize> modes = pw::Window::displayModes();
    ASSERT_FALSE(modes.empty());
    bool desktop = false;
    for (const pw::Window::DisplaySize& mode : modes)
        desktop = desktop || (mode.width == 1280 && mode.height == 1024);
    EXPECT_TRUE(desktop) << modes.size() << " modes, the first " << modes[0].width << "x" << modes[0].height;
}

}  // namespace
