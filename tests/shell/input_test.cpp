#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input/inpcontext.h"
#include "engine/input/inpdevice.h"
#include "engine/input/inplistener.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inpsubsystem.h"
#include "engine/input/inptouchevent.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/ui/uibutton.h"
#include "platform/gl/glview.h"
#include "platform/window/window.h"
#include "shell/ios_appdelegate.h"
#include "shell/ios_eaglview.h"
#include "shell/ios_input.h"
#include "tests/shell/shellfixture.h"

namespace {

std::vector<std::string> g_calls;

std::string number(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

int onButton(int, inpListener*, inpItem* item, int value)
{
    g_calls.push_back(std::string(item->name) + "=" + std::to_string(value));
    return 0;
}

int onAxis(int, inpListener*, inpItem* item, float x, float y)
{
    g_calls.push_back(std::string(item->name) + "=" + number(x) + "," + number(y));
    return 0;
}

// "Touches a<action>: x,y/phase[p] ..." with positions in screen pixels.
int onTouches(int, inpListener*, inpItem* item, inpTouchEvent* event)
{
    std::string text = std::string(item->name) + " a" + std::to_string(event->action) + ":";
    for (inpTouchEvent::PointList::Node* n = event->touches.head(); n; n = n->next) {
        const inpTouchPoint* p = n->value;
        text += " " + number(p->x) + "," + number(p->y) + "/" + std::to_string(p->phase) + (p->primary ? "p" : "") +
            (p->tapCount ? "" : "!");
    }
    g_calls.push_back(text);
    return 0;
}

void declareTestContext();
inpContext s_context(0, "ShellInputTest", nullptr, declareTestContext);

// The inputs the engine's interface binds, by the same names.
void declareTestContext()
{
    inpContext::addTouches(&s_context, "Touches", nullptr, onTouches, "Touch.Touches", 1);
    inpContext::addAction(&s_context, "Click", nullptr, onButton, "Mouse.ButtonLeft", 1);
    inpContext::addAxis(&s_context, "Point", nullptr, onAxis, "Mouse.Axis", 1);
    inpContext::addAction(&s_context, "Enter", nullptr, onButton, "Keyboard.Enter", 1);
    inpContext::addAction(&s_context, "Tab", nullptr, onButton, "Keyboard.Tab", 1);
    inpContext::addAction(&s_context, "Left", nullptr, onButton, "Keyboard.Left", 1);
    inpContext::addAction(&s_context, "Select", nullptr, onButton, "Controller.A", 1);
    inpContext::addBinding(&s_context, "Controller.Start");
}

iOS_EAGLView& shellView()
{
    return *iOS_AppDelegate::s_instance()->glView();
}

class Listener : public inpListener {
public:
    inpContext* getInputContext() override { return &s_context; }
};

int takeInstance(void* user, inpDeviceInstance* instance)
{
    static_cast<inpManager*>(user)->addDevice(instance);
    return 1;
}

void pushMouseButton(bool down, int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(1, SDL_PushEvent(&e));
}

void pushFinger(Uint32 type, SDL_FingerID finger, float x, float y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    ASSERT_EQ(1, SDL_PushEvent(&e));
}

void pushKey(bool down, SDL_Scancode key)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = key;
    ASSERT_EQ(1, SDL_PushEvent(&e));
}

void pushText(const char* text)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof(e.text.text), "%s", text);
    ASSERT_EQ(1, SDL_PushEvent(&e));
}

// The shell running on a tablet (768 x 1024, turned to landscape left) with
// the real input subsystem: the platform's devices registered, a manager
// holding their instances and a context bound to the inputs the engine uses.
// Events pushed in one frame reach the handlers at the next frame's update.
class ShellInput : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        const std::string problem = glProblem();
        if (!problem.empty())
            GTEST_SKIP() << "No OpenGL ES 1.1 context can be made on this machine: " << problem;
        ps_setDevice(false, false);
        g_calls.clear();
        onInitialize = [this] {
            input = new inpSubsystem();
            ASSERT_EQ(1, input->start(""));
            // No bindings file here: the context is resolved by hand.
            input->_resolveContextInputs(&s_context);
            manager = input->createManager(0);
            input->setDeviceCallback(manager, takeInstance);
            input->offerUnassigned();
            manager->bindContext(&listener, &s_context);
        };
        shellEngine().onInitialize = onInitialize;
    }
    void TearDown() override
    {
        stopInput();
        ShellTest::TearDown();
    }
    void stopInput()
    {
        if (input) {
            input->destroyManager(manager);
            delete input;
        }
        input = nullptr;
        manager = nullptr;
    }

    // Runs frames; at frame 2 the pushes happen, every later frame updates
    // the manager.
    void run(std::function<void()> pushes, int frames = 4)
    {
        shellEngine().application.atFrame[2] = pushes;
        for (int frame = 3; frame <= frames; ++frame)
            shellEngine().application.atFrame[frame] = [this] { manager->update(); };
        runShell(frames);
    }

    std::function<void()> onInitialize;
    inpSubsystem* input = nullptr;
    inpManager* manager = nullptr;
    Listener listener;
};

TEST_F(ShellInput, DevicesAreRegisteredWithTheNamesTheBindingsUse)
{
    run([] {});
    ASSERT_NE(nullptr, input);
    const char* const names[] = {"Touch", "Accelerometer", "Keyboard", "Mouse", "Controller"};
    for (int id = 0; id < 5; ++id) {
        ASSERT_NE(nullptr, input->device(id)) << id;
        EXPECT_STREQ(names[id], input->device(id)->name());
    }
    EXPECT_EQ(4, manager->instanceCount()) << "a pad's instance waits for a pad";
    for (inpItem* item = s_context.items(); item; item = item->next)
        for (inpBinding* b = &item->binding; b; b = b->next)
            EXPECT_TRUE(b->device != -1 && b->input != -1) << b->text;
}

// Every binding text the engine and the game declare names a device and an
// input that exist: the source is read for them, so a new name is checked too.
TEST_F(ShellInput, EveryBindingInTheSourceNamesARealInput)
{
    run([] {});
    ASSERT_NE(nullptr, input);
    const char* root = std::getenv("ZARVO_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::set<std::string> devices = {
        "Touch", "Accelerometer", "Keyboard", "Mouse", "Controller", "Joystick", "Gamepad", "Pad"};
    std::set<std::string> texts;
    for (const char* folder : {"engine", "game", "data"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".gvf" && ext != ".ui"))
                continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                // Every quoted text, and each side of a modifier's "+".
                for (size_t open = line.find('"'); open != std::string::npos;) {
                    const size_t close = line.find('"', open + 1);
                    if (close == std::string::npos)
                        break;
                    std::stringstream parts(line.substr(open + 1, close - open - 1));
                    for (std::string part; std::getline(parts, part, '+');) {
                        const size_t dot = part.find('.');
                        if (dot != std::string::npos && dot + 1 < part.size() && devices.count(part.substr(0, dot)))
                            texts.insert(part);
                    }
                    open = line.find('"', close + 1);
                }
            }
        }
    }
    for (const char* used : {"Mouse.ButtonLeft", "Controller.A", "Controller.Start", "Touch.Touches"})
        EXPECT_EQ(1u, texts.count(used)) << used << " is no longer in the source: the scan may be blind";
    for (const std::string& text : texts) {
        int32_t device = -1, index = -1;
        input->resolveInput(&device, &index, text.c_str());
        EXPECT_TRUE(device != -1 && index != -1) << text;
    }
}

// A click is one finger on the screen and nothing else: were it the mouse's
// left button as well, the widget under it and the hovered one would both be
// pressed. The touch comes where the engine's interface has the pointer: its
// landscape view is laid over the portrait screen's 768 x 1024 pixels, so the
// picture's 1024 x 768 pixels shrink across and stretch down.
TEST_F(ShellInput, AClickIsOneTouch)
{
    // Headless, pointer positions are pixels of the landscape picture.
    run([] {
        pushMouseButton(true, 256, 600);
        pushMouseButton(false, 256, 600);
    });
    const std::vector<std::string> expected = {"Touches a1: 192,800/1p", "Touches a2: 192,800/4p"};
    EXPECT_EQ(expected, g_calls);
}

// Without a window manager a click moves no focus, so a window that lost it
// heard of nothing that would bring it back. A press into the inactive
// window brings the game back, as a click into a desktop window does, and
// neither that press nor its release is played; the next click is. While
// inactive, a window drawn over shows its last picture again.
TEST_F(ShellInput, AClickBringsAnInactiveWindowBackWithoutBeingPlayed)
{
    ShellApplication& app = shellEngine().application;
    app.atFrame[2] = [] { ASSERT_TRUE(pw::Window::pushEvent(pw::Event {pw::Event::FOCUS_LOST, 0})); };
    unsigned presentsBefore = 0;
    int inactiveWaits = 0;
    onWait = [&](double) {
        if (shellView().isAnimating())
            return;
        ++inactiveWaits;
        if (inactiveWaits == 1) {
            presentsBefore = pg::GLView::s_main()->presentCount();
            ASSERT_TRUE(pw::Window::pushEvent(pw::Event {pw::Event::EXPOSED, 0}));
        } else if (inactiveWaits == 2) {
            EXPECT_EQ(presentsBefore + 1, pg::GLView::s_main()->presentCount()) << "shown again while inactive";
            EXPECT_EQ(2, app.updates) << "without running a frame";
            pushMouseButton(true, 256, 600);
            pushMouseButton(false, 256, 600);
        } else if (inactiveWaits == 10) {
            ASSERT_TRUE(pw::Window::pushEvent(pw::Event {pw::Event::QUIT, 0})) << "stuck: the press did nothing";
        }
    };
    app.atFrame[3] = [this] {
        manager->update();
        pushMouseButton(true, 512, 384);
        pushMouseButton(false, 512, 384);
    };
    app.atFrame[4] = [this] { manager->update(); };
    runShell(4);
    EXPECT_EQ(2, inactiveWaits) << "the press brought the game back at once";
    EXPECT_EQ(1, shellEngine().count("save")) << "saved as it went inactive";
    EXPECT_EQ(2, shellEngine().count("pause")) << "paused as it came back, as on a real focus-in";
    const std::vector<std::string> touches = {"Touches a1: 384,512/1p", "Touches a2: 384,512/4p"};
    EXPECT_EQ(touches, g_calls) << "only the second click is played";
}

// A button that counts its clicks.
class tsCountingButton : public uiButton {
public:
    void onAction(uiControlEvent* event) override
    {
        if (event->kind == UI_EVENT_ACTIVATED)
            ++clicks;
        uiButton::onAction(event);
    }
    int clicks = 0;
};

// One click presses once. The interface's buttons take the touch where it
// lands; the hovered button's binding of the mouse's left button would be a
// second press, of whichever button the pointer was last over.
TEST_F(ShellInput, OneClickIsOnePressNotTheHoveredButtonsToo)
{
    tsCountingButton* button = new tsCountingButton();
    button->setName("Hovered");
    shellEngine().onInitialize = [&] {
        onInitialize();
        input->_resolveContextInputs(button->getHoverInputContext());
        manager->bindContext(button, button->getHoverInputContext());
        button->setHover(1);
    };
    shellEngine().application.atFrame[2] = [] { pushMouseButton(true, 500, 400); };
    shellEngine().application.atFrame[3] = [&] {
        manager->update();
        pushMouseButton(false, 500, 400);
    };
    shellEngine().application.atFrame[4] = [this] { manager->update(); };
    runShell(4);
    manager->unbindContext(button, button->getHoverInputContext());
    EXPECT_EQ(0, button->clicks);
    const std::vector<std::string> touches = {"Touches a1: 375,533.333/1p", "Touches a2: 375,533.333/4p"};
    EXPECT_EQ(touches, g_calls);
    delete button;
}

// The same part of the picture is the same part of the interface on every
// device: a click at a quarter across and three quarters down.
TEST_F(ShellInput, AClickLandsAtTheSameFractionOnEveryDevice)
{
    struct Case {
        bool phone, retina;
        int pictureWidth, pictureHeight;  // landscape
        const char* touch;
    };
    const Case cases[] = {
        {false, false, 1024, 768, "Touches a1: 192,768/1p"},
        {true, false, 480, 320, "Touches a1: 80,360/1p"},
        {true, true, 960, 640, "Touches a1: 160,720/1p"},
    };
    for (const Case& c : cases) {
        ps_setDevice(c.phone, c.retina);
        resetShellEngine();
        shellEngine().onInitialize = onInitialize;
        g_calls.clear();
        run([&] { pushMouseButton(true, c.pictureWidth / 4, c.pictureHeight * 3 / 4); });
        stopInput();
        const std::vector<std::string> expected = {c.touch};
        EXPECT_EQ(expected, g_calls) << c.pictureWidth << " x " << c.pictureHeight;
    }
}

TEST_F(ShellInput, HeldMouseMovesTheTouchAndThePointer)
{
    run([] {
        pushMouseButton(true, 100, 100);
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_MOUSEMOTION;
        e.motion.x = 512;
        e.motion.y = 192;
        e.motion.state = SDL_BUTTON_LMASK;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    });
    const std::vector<std::string> expected = {"Touches a1: 75,133.333/1p", "Point=0.5,0.25", "Touches a4: 384,256/3p"};
    EXPECT_EQ(expected, g_calls);
}

// Every finger down comes with each event; a lifted finger ends them all,
// and one still down comes back by itself as the first of a new gesture.
TEST_F(ShellInput, FingersAreTrackedTogether)
{
    run([] {
        pushFinger(SDL_FINGERDOWN, 7, 0.25f, 0.5f);
        pushFinger(SDL_FINGERDOWN, 9, 0.75f, 0.5f);
        pushFinger(SDL_FINGERUP, 7, 0.25f, 0.5f);
        pushFinger(SDL_FINGERMOTION, 9, 0.5f, 0.5f);
        pushFinger(SDL_FINGERUP, 9, 0.5f, 0.5f);
    });
    const std::vector<std::string> expected = {
        "Touches a1: 192,512/1p",
        "Touches a1: 192,512/2p 576,512/1",
        "Touches a2: 192,512/4p 576,512/4",
        "Touches a4: 384,512/3p",
        "Touches a2: 384,512/4p",
    };
    EXPECT_EQ(expected, g_calls);
}

TEST_F(ShellInput, TouchesBeforeTheManagerAreDropped)
{
    shellEngine().application.atFrame[1] = [] { ps_setInputManager(nullptr); };
    run([] {
        pushMouseButton(true, 10, 10);
        pushMouseButton(false, 10, 10);
    });
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ShellInput, KeysGoToTheKeyboardByTheirNames)
{
    run([] {
        pushKey(true, SDL_SCANCODE_RETURN);
        pushKey(false, SDL_SCANCODE_RETURN);
        pushKey(true, SDL_SCANCODE_KP_ENTER);  // another key: not "Enter"
    });
    const std::vector<std::string> expected = {"Enter=1", "Enter=0"};
    EXPECT_EQ(expected, g_calls);
}

// A pad that is plugged in gets the controller's instance, which the
// manager receives like the others; its buttons and stick follow.
TEST_F(ShellInput, APluggedPadJoinsTheManagerAndItsButtonsPress)
{
    int instances = 0;
    shellEngine().application.atFrame[2] = [&] {
        pw::Event added {pw::Event::CONTROLLER_ADDED, 0};
        shellView().handleInput(added);
        instances = manager->instanceCount();
        pw::Event a {pw::Event::CONTROLLER_BUTTON, 0};
        a.button = 0;  // the pad's A
        a.down = true;
        shellView().handleInput(a);
        pw::Event start {pw::Event::CONTROLLER_BUTTON, 0};
        start.button = 6;
        start.down = true;
        shellView().handleInput(start);
        a.down = false;
        shellView().handleInput(a);
    };
    shellEngine().application.atFrame[3] = [this] { manager->update(); };
    runShell(3);
    EXPECT_EQ(5, instances);
    const std::vector<std::string> expected = {"Select=1", "Select=1", "Select=0"};
    EXPECT_EQ(expected, g_calls) << "A, then Start, then A let go";
}

// The keypad takes the typed text while shown; its return key confirms
// only a text that is not empty, as Enter pressed and released. The caret
// keys are the field's, but Tab, which types nothing, still moves the menus.
TEST_F(ShellInput, TheKeypadTypesUpToItsLimitAndConfirmsWithEnter)
{
    std::string typed, afterReturn;
    bool shownAfterEmptyReturn = false, shownAfterReturn = true;
    shellEngine().application.atFrame[2] = [&] {
        ps_setKeypadText(nullptr);
        ps_showKeypad(1, 4, nullptr);
        pushKey(true, SDL_SCANCODE_RETURN);  // empty: nothing happens
    };
    shellEngine().application.atFrame[3] = [&] {
        shownAfterEmptyReturn = shellView().keypadController()->isFirstResponder();
        pushText("ab");
        pushText("c");
        pushText("d");
        pushText("e");  // at position 4 of 4: refused
        pushKey(true, SDL_SCANCODE_BACKSPACE);
        pushText("\xC3\xA9");  // one character, two bytes
        pushKey(true, SDL_SCANCODE_LEFT);
        pushKey(false, SDL_SCANCODE_LEFT);
        pushKey(true, SDL_SCANCODE_TAB);
        pushKey(false, SDL_SCANCODE_TAB);
    };
    shellEngine().application.atFrame[4] = [&] {
        typed = ps_getKeypadText();
        pushKey(true, SDL_SCANCODE_RETURN);
    };
    shellEngine().application.atFrame[5] = [&] {
        manager->update();
        afterReturn = ps_getKeypadText();
        shownAfterReturn = shellView().keypadController()->isFirstResponder();
    };
    runShell(5);
    EXPECT_TRUE(shownAfterEmptyReturn);
    EXPECT_EQ("abc\xC3\xA9", typed);
    EXPECT_EQ("abc\xC3\xA9", afterReturn) << "the text entry reads it after Enter";
    EXPECT_FALSE(shownAfterReturn);
    const std::vector<std::string> expected = {"Tab=1", "Tab=0", "Enter=1", "Enter=0"};
    EXPECT_EQ(expected, g_calls) << "the shown keypad's keys are its own, but for Tab";
}

TEST_F(ShellInput, AKeypadWithoutLimitTakesLongTexts)
{
    std::string typed;
    shellEngine().application.atFrame[2] = [&] {
        ps_showKeypad(1, 0, nullptr);
        for (int i = 0; i < 40; ++i)
            pushText("x");
    };
    shellEngine().application.atFrame[3] = [&] {
        typed = ps_getKeypadText();
        ps_showKeypad(0, 0, nullptr);
        pushText("y");  // hidden: heard by nobody
    };
    shellEngine().application.atFrame[4] = [&] { typed += ps_getKeypadText(); };
    runShell(4);
    EXPECT_EQ(std::string(80, 'x'), typed);
}

TEST_F(ShellInput, TheKeypadGoesWhileTheDeviceTurnsAndComesBack)
{
    bool during = true, after = false;
    shellEngine().application.atFrame[2] = [&] {
        ps_setKeypadText("abc");
        ps_showKeypad(1, 10, nullptr);
        iOS_AppDelegate::s_instance()->orientationChanged(4);
        during = shellView().keypadController()->isFirstResponder();
    };
    // Half a second later, at 60 frames a second.
    shellEngine().application.atFrame[40] = [&] { after = shellView().keypadController()->isFirstResponder(); };
    runShell(40);
    EXPECT_FALSE(during);
    EXPECT_TRUE(after);
}

// View points and landscape screen pixels, both ways.
TEST(TouchTransform, TurnsViewPointsIntoLandscapePixels)
{
    struct Case {
        bool phone;
        int orientation;
        float x, y, toX, toY;
    };
    const Case cases[] = {
        {false, 4, 0.0f, 0.0f, 1024.0f, 0.0f},  // a pad in landscape right: (0, 0) becomes (H, 0)
        {false, 3, 0.0f, 0.0f, 0.0f, 768.0f}, {false, 3, 100.0f, 200.0f, 200.0f, 668.0f},
        {true, 3, 10.0f, 20.0f, 40.0f, 620.0f},  // a phone doubles
        {true, 4, 10.0f, 20.0f, 920.0f, 20.0f},
        {false, 0, 5.0f, 6.0f, 5.0f, 6.0f},  // before the first landscape orientation
    };
    for (const Case& c : cases) {
        ps_setDevice(c.phone, false);
        iOS_AppDelegate delegate(nullptr, nullptr);
        delegate.orientationChanged(c.orientation);
        float x = c.x, y = c.y;
        ps_transformTouchPoint(&x, &y, 1);
        EXPECT_FLOAT_EQ(c.toX, x) << c.orientation << " " << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(c.toY, y) << c.orientation << " " << c.x << "," << c.y;
        ps_transformTouchPoint(&x, &y, 0);
        EXPECT_FLOAT_EQ(c.x, x);
        EXPECT_FLOAT_EQ(c.y, y);
    }
    ps_setDevice(false, false);
}

}  // namespace
