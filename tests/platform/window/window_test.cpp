/*
 * Puts raw SDL events into SDL's queue and checks what pw::Window makes of them, then drives
 * pw::FramePacer on a clock that the tests move by hand. The window tests push first and poll
 * afterwards, so the order of the expectations is the order of the queue, and a last poll that
 * finds nothing proves that no extra event was made. The pacer tests call start, advance the time
 * and ask fire whether a frame is due.
 */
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

    // Static, so that the captureless lambdas in the table of cases can call it.
    static void pushWindowEvent(Uint8 what)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative number on failure.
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
    // The picture is a valid single pixel, so the count stays at 0 for lack of a window and not
    // for lack of a picture.
    window.present(pixels, 1, 1, 90.0f);
    EXPECT_EQ(0u, window.presentCount()) << "nothing to show a picture in";
    pw::Event event;
    EXPECT_FALSE(window.pollEvent(&event));
}

// What the window system says becomes the phone's life notices; what the
// shell has no use for is dropped.
TEST_F(WindowTest, WindowSystemEventsBecomeTheShellsEvents)
{
    // The lambdas in the rows have different types, which std::function brings under one. The
    // orientation is 0 in rows of other kinds.
    struct Case {
        const char* what;
        std::function<void()> push;
        pw::Event::Type type;
        int orientation;
    };
    // Returns a lambda that pushes later, when the row is run. It captures the orientation by
    // value because the parameter is gone by then.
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
        {"drawn over", [] { pushWindowEvent(SDL_WINDOWEVENT_EXPOSED); }, pw::Event::EXPOSED, 0},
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
        // Starting from NONE and -1 shows that pollEvent writes both fields, even where the
        // expected orientation is 0.
        pw::Event event = {pw::Event::NONE, -1};
        // One poll has to pass over the dropped event and deliver the next. Were it to return
        // false at the dropped one, a caller that polls until false would leave the rest waiting.
        ASSERT_TRUE(window.pollEvent(&event)) << c.what;
        EXPECT_EQ(c.type, event.type) << c.what;
        EXPECT_EQ(c.orientation, event.orientation) << c.what;
        EXPECT_FALSE(window.pollEvent(&event)) << c.what;
    }
}

TEST_F(WindowTest, PushedEventsComeBackAsThemselves)
{
    const pw::Event events[] = {{pw::Event::QUIT, 0}, {pw::Event::FOCUS_LOST, 0}, {pw::Event::FOCUS_GAINED, 0},
        {pw::Event::LAYOUT, 0}, {pw::Event::LOW_MEMORY, 0}, {pw::Event::ORIENTATION, 4}, {pw::Event::EXPOSED, 0}};
    // All are queued before the first is read, so the second loop checks their order as well as
    // their contents.
    for (const pw::Event& sent : events)
        ASSERT_TRUE(pw::Window::pushEvent(sent));
    // NONE is refused and must leave nothing behind, or the wait at the end would find an eighth
    // event.
    EXPECT_FALSE(pw::Window::pushEvent(pw::Event {pw::Event::NONE, 0}));
    for (const pw::Event& sent : events) {
        pw::Event got;
        ASSERT_TRUE(window.waitEvent(&got, 0.0));
        EXPECT_EQ(sent.type, got.type);
        EXPECT_EQ(sent.orientation, got.orientation);
    }
    pw::Event none;
    EXPECT_FALSE(window.waitEvent(&none, 0.001)) << "an empty queue times out";
}

// Pointers come as fractions of the landscape picture (here 96 x 64
// pixels): the mouse as itself, its left button only as a finger (were it
// both, one click would press two widgets); copies SDL makes of one as the
// other are dropped;
// fingers by their own ids; keys by their PC scan codes.
TEST_F(WindowTest, PointerKeyAndTextEventsAreTranslated)
{
    // Motion and button events lie in different members of SDL's event union, so the position goes
    // into the one that matches the type. The two clicks set here come back as two taps on press
    // and release.
    const auto mouse = [](Uint32 type, int button, int x, int y) {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = Uint8(button);
            e.button.clicks = 2;
            e.button.x = x;
            e.button.y = y;
        }
        ASSERT_EQ(1, SDL_PushEvent(&e));
    };
    const auto finger = [](Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    };
    const auto key = [](Uint32 type, SDL_Scancode code) {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = type;
        e.key.keysym.scancode = code;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    };
    // Pixels are divided by the 96 x 64 picture: 48 / 96 = 0.5 and 16 / 64 = 0.25. With no button
    // down a motion gives MOUSE_MOVED alone; the one made while the left button is held gives
    // POINTER_MOVED as well.
    mouse(SDL_MOUSEMOTION, 0, 48, 16);
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 24, 32);
    mouse(SDL_MOUSEMOTION, 0, 72, 48);
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 72, 48);
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 0);
    {
        SDL_Event e;  // one notch towards the user: wheel down, pressed and released
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = -1;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }
    {
        SDL_Event e;  // a finger's copy as the mouse is not the mouse
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.which = SDL_TOUCH_MOUSEID;
        e.button.button = SDL_BUTTON_LEFT;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }
    {
        SDL_Event e;  // the mouse's copy as a finger is not a finger
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_FINGERDOWN;
        e.tfinger.touchId = SDL_MOUSE_TOUCHID;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }
    // SDL's finger 0 is expected back as id 1, which keeps it apart from the mouse's pointer, id
    // 0. Finger positions are fractions already and pass unchanged.
    finger(SDL_FINGERDOWN, 0, 0.5f, 0.25f);
    finger(SDL_FINGERMOTION, 0, 0.75f, 0.5f);
    finger(SDL_FINGERUP, 0, 0.75f, 0.5f);
    key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    key(SDL_KEYUP, SDL_SCANCODE_F12);
    key(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT);
    key(SDL_KEYDOWN, SDL_SCANCODE_AUDIOPLAY);  // no PC code: dropped
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_TEXTINPUT;
        // UTF-8 with two letters of two bytes each around a t: five bytes and the closing zero,
        // well inside SDL's 32-byte field.
        std::strcpy(e.text.text, "\xC3\xA9t\xC3\xA9");
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }

    struct Expected {
        pw::Event::Type type;
        long long id;
        float x, y;
        int taps, button, key;
        bool down;
    };
    using E = pw::Event;
    // Fields that an event kind does not use are expected to be 0 or false, so leftovers from an
    // earlier event would show. A left press has button 1 and down set, while a finger's press has
    // button 0 and down false. The one wheel event takes two rows, press and release.
    const Expected expected[] = {
        {E::MOUSE_MOVED, 0, 0.5f, 0.25f, 0, 0, 0, false},
        {E::POINTER_DOWN, 0, 0.25f, 0.5f, 2, 1, 0, true},
        {E::MOUSE_MOVED, 0, 0.75f, 0.75f, 0, 0, 0, false},
        {E::POINTER_MOVED, 0, 0.75f, 0.75f, 1, 0, 0, false},
        {E::POINTER_UP, 0, 0.75f, 0.75f, 2, 1, 0, false},
        {E::MOUSE_BUTTON, 0, 0.0f, 0.0f, 2, 3, 0, true},
        {E::MOUSE_BUTTON, 0, 0.0f, 0.0f, 1, E::kWheelDown, 0, true},
        {E::MOUSE_BUTTON, 0, 0.0f, 0.0f, 1, E::kWheelDown, 0, false},
        {E::POINTER_DOWN, 1, 0.5f, 0.25f, 1, 0, 0, false},
        {E::POINTER_MOVED, 1, 0.75f, 0.5f, 1, 0, 0, false},
        {E::POINTER_UP, 1, 0.75f, 0.5f, 1, 0, 0, false},
        {E::KEY, 0, 0, 0, 0, 0, 1, true},
        {E::KEY, 0, 0, 0, 0, 0, 98, false},
        {E::KEY, 0, 0, 0, 0, 0, 53, true},
    };
    for (const Expected& want : expected) {
        pw::Event got;
        ASSERT_TRUE(window.pollEvent(&got)) << want.type;
        EXPECT_EQ(want.type, got.type);
        EXPECT_EQ(want.id, got.id) << want.type;
        EXPECT_FLOAT_EQ(want.x, got.x) << want.type;
        EXPECT_FLOAT_EQ(want.y, got.y) << want.type;
        EXPECT_EQ(want.taps, got.taps) << want.type;
        EXPECT_EQ(want.button, got.button) << want.type;
        EXPECT_EQ(want.key, got.key) << want.type;
        EXPECT_EQ(want.down, got.down) << want.type;
    }
    // Text is read apart from the table, as Expected has no field for it.
    pw::Event text;
    ASSERT_TRUE(window.pollEvent(&text));
    EXPECT_EQ(pw::Event::TEXT, text.type);
    EXPECT_STREQ("\xC3\xA9t\xC3\xA9", text.text);
    EXPECT_FALSE(window.pollEvent(&text));
}

// With Ctrl or Shift held the left button is the button, for the bindings
// that combine them, and no finger.
TEST_F(WindowTest, AModifiedLeftClickIsTheButtonOnly)
{
    const auto button = [](Uint32 type) {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    };
    pw::Event got[3];
    // The modifier state is global to SDL and has to be set while the events are polled, not only
    // while they are pushed.
    SDL_SetModState(KMOD_LCTRL);
    button(SDL_MOUSEBUTTONDOWN);
    button(SDL_MOUSEBUTTONUP);
    // The declarators are evaluated from left to right, so the three polls run in order. Their
    // results are kept and the modifiers cleared before anything is asserted, since a failed
    // ASSERT returns at once and would leave Ctrl held for later tests.
    const bool down = window.pollEvent(&got[0]), up = window.pollEvent(&got[1]), more = window.pollEvent(&got[2]);
    SDL_SetModState(KMOD_NONE);
    ASSERT_TRUE(down && up);
    EXPECT_EQ(pw::Event::MOUSE_BUTTON, got[0].type);
    EXPECT_TRUE(got[0].down);
    EXPECT_EQ(pw::Event::MOUSE_BUTTON, got[1].type);
    EXPECT_FALSE(got[1].down);
    EXPECT_FALSE(more) << "no finger";
}

// Without open there is no queue to listen to, and both calls answer false.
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
        // The lambda reads now at each call, so adding to now is all it takes to let time pass.
        pacer.setClock([this] { return now; });
    }
    // The start and most steps are sums of powers of two, exact in a double, so a frame can be
    // tested at the very instant it falls due.
    double now = 100.0;
    pw::FramePacer pacer;
};

TEST_F(FramePacerTest, OneFramePerPeriodFromOnePeriodAfterTheStart)
{
    EXPECT_FALSE(pacer.fire()) << "stopped";
    // A negative time means that no frame is coming; 0 means that one is due now.
    EXPECT_LT(pacer.timeUntilNext(), 0.0);
    pacer.start(0.5);
    EXPECT_TRUE(pacer.isRunning());
    EXPECT_FALSE(pacer.fire());
    EXPECT_DOUBLE_EQ(0.5, pacer.timeUntilNext());
    now += 0.25;
    EXPECT_FALSE(pacer.fire());
    EXPECT_DOUBLE_EQ(0.25, pacer.timeUntilNext());
    now += 0.25;
    // Started at 100.0, the first frame is due at 100.5, and reaching that time exactly is enough
    // to fire.
    EXPECT_DOUBLE_EQ(0.0, pacer.timeUntilNext());
    EXPECT_TRUE(pacer.fire());
    EXPECT_FALSE(pacer.fire()) << "one frame per period";
    // Late by a little: the phase stays.
    now += 0.75;
    // The time is 101.25 and the frame was due at 101.0. The next stays at 101.5, which leaves
    // 0.25; counting from the late call would leave 0.5.
    EXPECT_TRUE(pacer.fire());
    EXPECT_DOUBLE_EQ(0.25, pacer.timeUntilNext());
}

TEST_F(FramePacerTest, ALateCallerSkipsTheMissedFrames)
{
    pacer.start(0.5);
    now += 10.25;  // twenty frames missed
    // At 110.25 the frames due from 100.5 to 110.0 are answered by a single fire, and the next
    // falls at 110.5, still on the original beat.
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
    // This passes 101.0, when the frame would have been due, so fire is false because of the stop
    // and not because it is too early.
    now += 0.2;
    EXPECT_FALSE(pacer.fire());
    pacer.start(1.0);
    EXPECT_DOUBLE_EQ(1.0, pacer.timeUntilNext()) << "a restart counts from now";
    // The pacer is running here, so a period of 0 also stops one that was started before.
    pacer.start(0.0);
    EXPECT_FALSE(pacer.isRunning()) << "no period, no frames";
}

}  // namespace
