#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/input/inpcontext.h"
#include "engine/input/inplistener.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inpsubsystem.h"
#include "engine/input/inptouchevent.h"
#include "engine/platform/ios/ios_platform.h"
#include "game/marketingview.h"
#include "shell/ios_eaglview.h"
#include "tests/shell/shellfixture.h"

namespace {

std::vector<std::string> g_heard;

int heardButton(int, inpListener*, inpItem* item, int value)
{
    g_heard.push_back(std::string(item->name) + "=" + std::to_string(value));
    return 0;
}

int heardAxis(int, inpListener*, inpItem* item, float, float)
{
    g_heard.push_back(item->name);
    return 0;
}

// Only the touch action and phases: positions are the input tests' business.
int heardTouches(int, inpListener*, inpItem* item, inpTouchEvent* event)
{
    std::string text = std::string(item->name) + " a" + std::to_string(event->action);
    for (inpTouchEvent::PointList::Node* n = event->touches.head(); n; n = n->next)
        text += " /" + std::to_string(n->value->phase);
    g_heard.push_back(text);
    return 0;
}

void declareOverlayContext();
inpContext s_overlayContext(0, "OverlayInputTest", nullptr, declareOverlayContext);

// What the game's interface and shooter listen to.
void declareOverlayContext()
{
    inpContext::addTouches(&s_overlayContext, "Touches", nullptr, heardTouches, "Touch.Touches", 1);
    inpContext::addAction(&s_overlayContext, "Right", nullptr, heardButton, "Mouse.ButtonRight", 1);
    inpContext::addAxis(&s_overlayContext, "Point", nullptr, heardAxis, "Mouse.Axis", 1);
    inpContext::addAction(&s_overlayContext, "Enter", nullptr, heardButton, "Keyboard.Enter", 1);
}

class OverlayListener : public inpListener {
public:
    inpContext* getInputContext() override { return &s_overlayContext; }
};

int addInstance(void* user, inpDeviceInstance* instance)
{
    static_cast<inpManager*>(user)->addDevice(instance);
    return 1;
}

void push(SDL_Event e)
{
    ASSERT_EQ(1, SDL_PushEvent(&e));
}

SDL_Event mouseButton(bool down, Uint8 button, int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouseMotion(int x, int y, Uint32 held)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = held;
    return e;
}

SDL_Event key(bool down, SDL_Scancode code)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    return e;
}

// The shell on a tablet with the real input subsystem, and the game's rule
// for a shown marketing unit installed as the shell's input filter from the
// third frame on: what the pushes of frame 2 and 3 bring reaches the
// handlers at the next frame's update.
class OverlayInput : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        const std::string problem = glProblem();
        if (!problem.empty())
            GTEST_SKIP() << "No OpenGL ES 1.1 context can be made on this machine: " << problem;
        ps_setDevice(false, false);
        g_heard.clear();
        shellEngine().onInitialize = [this] {
            input = new inpSubsystem();
            ASSERT_EQ(1, input->start(""));
            input->_resolveContextInputs(&s_overlayContext);
            manager = input->createManager(0);
            input->setDeviceCallback(manager, addInstance);
            input->offerUnassigned();
            manager->bindContext(&listener, &s_overlayContext);
        };
    }
    void TearDown() override
    {
        iOS_EAGLView::s_setInputFilter(nullptr);
        if (input) {
            input->destroyManager(manager);
            delete input;
        }
        ShellTest::TearDown();
    }

    // `before` with the game's input open, then the unit shows and `under`
    // happens; → what the game heard while the unit showed.
    std::vector<std::string> run(std::function<void()> before, std::function<void()> under)
    {
        shellEngine().application.atFrame[2] = before;
        shellEngine().application.atFrame[3] = [&] {
            manager->update();
            heardBefore = g_heard;
            g_heard.clear();
            iOS_EAGLView::s_setInputFilter(marketingOverlayHolds);
            under();
        };
        shellEngine().application.atFrame[4] = [this] { manager->update(); };
        runShell(4);
        return g_heard;
    }

    inpSubsystem* input = nullptr;
    inpManager* manager = nullptr;
    OverlayListener listener;
    std::vector<std::string> heardBefore;
};

// Hovering, aiming, pressing, typing: none of it reaches the game under a
// shown unit, so no dimmed button lights up and the shooter does not turn.
TEST_F(OverlayInput, NothingButReleasesGetsPastTheDimming)
{
    const std::vector<std::string> heard = run([] {},
        [] {
            push(mouseMotion(500, 300, 0));
            push(mouseMotion(520, 310, 0));
            push(mouseButton(true, SDL_BUTTON_LEFT, 520, 310));
            push(mouseMotion(540, 320, SDL_BUTTON_LMASK));
            push(mouseButton(true, SDL_BUTTON_RIGHT, 540, 320));
            push(key(true, SDL_SCANCODE_RETURN));
        });
    EXPECT_EQ(std::vector<std::string> {}, heard);
}

// A press made before the unit showed is not moved under it, and its
// release still ends it, so nothing stays held when the unit closes.
TEST_F(OverlayInput, APressFromBeforeTheUnitIsEndedButNotMoved)
{
    const std::vector<std::string> heard = run(
        [] {
            push(mouseButton(true, SDL_BUTTON_LEFT, 100, 100));
            push(mouseButton(true, SDL_BUTTON_RIGHT, 100, 100));
            push(key(true, SDL_SCANCODE_RETURN));
        },
        [] {
            push(mouseMotion(600, 400, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK));
            push(mouseButton(false, SDL_BUTTON_LEFT, 600, 400));
            push(mouseButton(false, SDL_BUTTON_RIGHT, 600, 400));
            push(key(false, SDL_SCANCODE_RETURN));
        });
    const std::vector<std::string> before = {"Touches a1 /1", "Right=1", "Enter=1"};
    EXPECT_EQ(before, heardBefore);
    const std::vector<std::string> ended = {"Touches a2 /4", "Right=0", "Enter=0"};
    EXPECT_EQ(ended, heard);
}

}  // namespace
