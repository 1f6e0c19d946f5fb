#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/window/framepacer.h"
#include "platform/window/window.h"

namespace {

// The test program runs on the offscreen video driver: events, no window.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(window.open("test", 64, 96)) << window.error(); }
    void TearDown() override { window.close(); }

    static void pushWindowEvent(Uint8 what)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }

    pw::Window window;
};

TEST_F(WindowTest, HeadlessKeepsTheEventsWithoutAWindow)
{
    EXPECT_TRUE(window.hasEvents());
    EXPECT_FALSE(window.isShown());
    EXPECT_EQ(0, window.refreshRate());
    const uint8_t pixels[4] = {1, 2, 3, 4};
    window.present(pixels, 1, 1, 90.0f);
    EXPECT_EQ(0u, window.presentCount()) << "nothing to show a picture in";
    pw::Event event;
    EXPECT_FALSE(window.pollEvent(&event));
}

// What the window system says becomes the phone's life notices; what the
// shell has no use for is dropped.
TEST_F(WindowTest, WindowSystemEventsBecomeTheShellsEvents)
{
    struct Case {
        const char* what;
        std::function<void()> push;
        pw::Event::Type type;
        int orientation;
    };
    const auto display = [](int orientation) {
        return [orientation] {
            SDL_Event e;
            std::memset(&e, 0, sizeof(e));
            e.type = SDL_DISPLAYEVENT;
            e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
            e.display.data1 = orientation;
            SDL_PushEvent(&e);
        };
    };
    const auto plain = [](Uint32 type) {
        return [type] {
            SDL_Event e;
            std::memset(&e, 0, sizeof(e));
            e.type = type;
            SDL_PushEvent(&e);
        };
    };
    const Case cases[] = {
        {"quit", plain(SDL_QUIT), pw::Event::QUIT, 0},
        {"close button", [] { pushWindowEvent(SDL_WINDOWEVENT_CLOSE); }, pw::Event::QUIT, 0},
        {"focus lost", [] { pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); }, pw::Event::FOCUS_LOST, 0},
        {"focus gained", [] { pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); }, pw::Event::FOCUS_GAINED, 0},
        {"resized", [] { pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED); }, pw::Event::LAYOUT, 0},
        {"low memory", plain(SDL_APP_LOWMEMORY), pw::Event::LOW_MEMORY, 0},
        {"right side up", display(SDL_ORIENTATION_LANDSCAPE), pw::Event::ORIENTATION, 3},
        {"left side up", display(SDL_ORIENTATION_LANDSCAPE_FLIPPED), pw::Event::ORIENTATION, 4},
        {"portrait", display(SDL_ORIENTATION_PORTRAIT), pw::Event::ORIENTATION, 1},
        {"upside down", display(SDL_ORIENTATION_PORTRAIT_FLIPPED), pw::Event::ORIENTATION, 2},
        {"unknown", display(SDL_ORIENTATION_UNKNOWN), pw::Event::ORIENTATION, 0},
    };
    for (const Case& c : cases) {
        // Something the shell does not hear goes first and is skipped.
        pushWindowEvent(SDL_WINDOWEVENT_MOVED);
        c.push();
        pw::Event event = {pw::Event::NONE, -1};
        ASSERT_TRUE(window.pollEvent(&event)) << c.what;
        EXPECT_EQ(c.type, event.type) << c.what;
        EXPECT_EQ(c.orientation, event.orientation) << c.what;
        EXPECT_FALSE(window.pollEvent(&event)) << c.what;
    }
}

TEST_F(WindowTest, PushedEventsComeBackAsThemselves)
{
    const pw::Event events[] = {{pw::Event::QUIT, 0},         {pw::Event::FOCUS_LOST, 0},
                                {pw::Event::FOCUS_GAINED, 0}, {pw::Event::LAYOUT, 0},
                                {pw::Event::LOW_MEMORY, 0},   {pw::Event::ORIENTATION, 4}};
    for (const pw::Event& sent : events)
        ASSERT_TRUE(pw::Window::pushEvent(sent));
    EXPECT_FALSE(pw::Window::pushEvent(pw::Event{pw::Event::NONE, 0}));
    for (const pw::Event& sent : events) {
        pw::Event got;
        ASSERT_TRUE(window.waitEvent(&got, 0.0));
        EXPECT_EQ(sent.type, got.type);
        EXPECT_EQ(sent.orientation, got.orientation);
    }
    pw::Event none;
    EXPECT_FALSE(window.waitEvent(&none, 0.001)) << "an empty queue times out";
}

TEST(WindowClosed, HearsNothing)
{
    pw::Window window;
    pw::Event event;
    EXPECT_FALSE(window.hasEvents());
    EXPECT_FALSE(window.pollEvent(&event));
    EXPECT_FALSE(window.waitEvent(&event, 0.0));
}

// Frames on a hand-moved clock.
class FramePacerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pacer.setClock([this] { return now; });
    }
    double now = 100.0;
    pw::FramePacer pacer;
};

TEST_F(FramePacerTest, OneFramePerPeriodFromOnePeriodAfterTheStart)
{
    EXPECT_FALSE(pacer.fire()) << "stopped";
    EXPECT_LT(pacer.timeUntilNext(), 0.0);
    pacer.start(0.5);
    EXPECT_TRUE(pacer.isRunning());
    EXPECT_FALSE(pacer.fire());
    EXPECT_DOUBLE_EQ(0.5, pacer.timeUntilNext());
    now += 0.25;
    EXPECT_FALSE(pacer.fire());
    EXPECT_DOUBLE_EQ(0.25, pacer.timeUntilNext());
    now += 0.25;
    EXPECT_DOUBLE_EQ(0.0, pacer.timeUntilNext());
    EXPECT_TRUE(pacer.fire());
    EXPECT_FALSE(pacer.fire()) << "one frame per period";
    // Late by a little: the phase stays.
    now += 0.75;
    EXPECT_TRUE(pacer.fire());
    EXPECT_DOUBLE_EQ(0.25, pacer.timeUntilNext());
}

TEST_F(FramePacerTest, ALateCallerSkipsTheMissedFrames)
{
    pacer.start(0.5);
    now += 10.25;  // twenty frames missed
    EXPECT_TRUE(pacer.fire());
    EXPECT_FALSE(pacer.fire()) << "no burst to catch up";
    EXPECT_DOUBLE_EQ(0.25, pacer.timeUntilNext());
}

TEST_F(FramePacerTest, StopAndRestart)
{
    pacer.start(1.0);
    now += 0.9;
    pacer.stop();
    EXPECT_FALSE(pacer.isRunning());
    now += 0.2;
    EXPECT_FALSE(pacer.fire());
    pacer.start(1.0);
    EXPECT_DOUBLE_EQ(1.0, pacer.timeUntilNext()) << "a restart counts from now";
    pacer.start(0.0);
    EXPECT_FALSE(pacer.isRunning()) << "no period, no frames";
}

}  // namespace
