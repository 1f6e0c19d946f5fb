// Touches reach the game frame through the real UI hierarchy and become
// shooter messages.
#include <cstring>
#include <string>
#include <vector>

#include "engine/input/inptouchevent.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enenginelink.h"
#include "engine/scene/geobject.h"
#include "game/client/gegameshooter.h"
#include "game/client/uigameframe.h"
#include "game/shared/gamemessage.h"
#include "tests/engine/ui/uicontrolfixture.h"

namespace {

// One message sent to the server: its type and the float it carried, or whatever its bits read as
// for a type that carries none.
struct Posted {
    int type;
    float value;
};
// The route is a plain function with no object of its own, so what it records has to lie in a
// global. It outlives a test, which is why SetUp empties it.
std::vector<Posted> g_posted;

// Stands in for the server's route and keeps each message in the order it was posted.
void recordServer(int type, int, intptr_t b, void*, void*, int)
{
    // The float travels as its raw bits in an integer argument: 0.5 arrives as 0x3F000000. Copying
    // the bits gives 0.5 back, while a cast would turn that integer into a number above a thousand
    // million.
    const uint32_t bits = static_cast<uint32_t>(b);
    float value;
    memcpy(&value, &bits, sizeof(value));
    g_posted.push_back({type, value});
}
void ignoreClients(int, int, intptr_t, void*, void*, int) { }
const enEngineLink::Routes kRoutes = {recordServer, ignoreClients};

// Writes the messages as one line separated by spaces, so a case can state both what was posted
// and in what order.
std::string names(const std::vector<Posted>& list)
{
    std::string out;
    for (const Posted& p : list) {
        if (!out.empty())
            out += " ";
        switch (p.type) {
        // The digits are cut, not rounded: 959.99 / 960 prints as 0.999990 and becomes "0.99".
        case MSG_AIM_SET: out += "set:" + std::to_string(p.value).substr(0, 4); break;
        // One character more than for "set", since an offset may be negative and the sign takes a
        // place: 0.1 gives "0.100" and -0.010417 gives "-0.01".
        case MSG_AIM_AT: out += "at:" + std::to_string(p.value).substr(0, 5); break;
        case MSG_FIRE_BULLET: out += "fire"; break;
        case MSG_SWAP_BULLET: out += "swap"; break;
        // A type no case expects shows up as its number and fails the comparison instead of going
        // unnoticed.
        default: out += std::to_string(p.type); break;
        }
    }
    return out;
}

}  // namespace

// Puts a game frame of 960 by 640 in a dialog with a menu button at its upper right corner, and
// routes what the frame posts into g_posted. Tests send touches with post() and read the outcome
// with take().
class GameFrameTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        enEngineLink::s_setRoutes(&kRoutes);
        g_posted.clear();
        // The button covers x from 840 to 960 and y from 0 to 44, over the same area as the frame.
        // The tests' touches and most mouse positions stay below it.
        uiDialog* dialog = showDialog("Game",
            "   Width = 960.0\n   Height = 640.0\n"
            "   uiGameFrame GameFrame\n   {\n      Width = 960.0\n"
            "      Height = 640.0\n      uiFrame GameComponents\n      {\n"
            "         objScene GameShooter\n         {\n         }\n"
            "      }\n   }\n"
            "   uiButton Button_Menu\n   {\n      Command = \"Menu\"\n"
            "      Width = 120.0\n      Height = 44.0\n"
            "      Position = [ 840.0, 0.0, 0.0 ]\n   }\n");
        ASSERT_NE(nullptr, dialog);
        gameFrame = find<uiGameFrame>(dialog, "GameFrame");
        ASSERT_NE(nullptr, gameFrame);
        // The expected fractions in the tests are all x divided by this width.
        EXPECT_FLOAT_EQ(960.0f, gameFrame->width());
    }
    void TearDown() override
    {
        // The routes point at this file's functions, so they are taken out before the base fixture
        // tears down.
        enEngineLink::s_setRoutes(nullptr);
        ControlTest::TearDown();
    }

    // One platform event of fingers {id, phase, x, y, previous x, previous y}.
    struct Finger {
        // The cases use phase 1 for a finger put down, 2 for one held still, 3 for one that moved
        // and 4 for one lifted.
        int id, phase;
        float x, y, px, py;
    };
    void post(int action, const std::vector<Finger>& fingers)
    {
        inpTouchEvent* event = memNew(MEM_MAIN, inpTouchEvent)();
        event->action = action;
        for (const Finger& f : fingers) {
            inpTouchPoint* p = event->addPoint();
            p->phase = f.phase;
            p->tapCount = 1;
            p->x = f.x;
            p->y = f.y;
            p->previousX = f.px;
            p->previousY = f.py;
            // The number only tells fingers apart. The same id in a later event means the same
            // finger, and the pointer made from it leads to no object.
            p->identity = reinterpret_cast<void*>(static_cast<intptr_t>(f.id));
        }
        touch->instance->onTouches(0, 0, event);
    }
    // Returns what was posted since the last call and empties the record, so each check sees only
    // its own messages.
    std::string take()
    {
        const std::string out = names(g_posted);
        g_posted.clear();
        return out;
    }

    uiGameFrame* gameFrame = nullptr;
};

TEST_F(GameFrameTest, TouchesBecomeAimFireAndSwapAfterTheControlSettings)
{
    // With MOVE_EXACT the aim is x / 960. With MOVE_OFFSET it is the finger's step to the left as
    // a fraction of the width: from 480 to 384 is 96 / 960, "at:0.100", and from 480 to 490 is -10
    // / 960, "at:-0.01". In the multitouch case the second finger moves by 10 as well, yet both
    // aims stay 0.000: only the first finger steers.
    const struct {
        const char* what;
        uint16_t mode;
        std::vector<std::vector<Finger>> events;
        const char* posted;
    } cases[] = {
        {"exact, release: the press aims at the left edge, the release fires",
            uiGameFrame::MOVE_EXACT | uiGameFrame::FIRE_RELEASE | uiGameFrame::SWAP_SWIPE,
            {{{1, 1, 0, 300, 0, 300}}, {{1, 3, 959.99f, 300, 0, 300}}, {{1, 4, 959.99f, 300, 959.99f, 300}}},
            "set:0.00 set:0.99 fire"},
        {"exact, tap: nothing until the finger moves; a plain tap fires once",
            uiGameFrame::MOVE_EXACT | uiGameFrame::FIRE_TAP | uiGameFrame::SWAP_SWIPE,
            {{{1, 1, 480, 300, 480, 300}}, {{1, 4, 480, 300, 480, 300}}}, "fire"},
        {"tap: a drag aims and does not fire",
            uiGameFrame::MOVE_OFFSET | uiGameFrame::FIRE_TAP | uiGameFrame::SWAP_SWIPE,
            {{{1, 1, 480, 300, 480, 300}}, {{1, 3, 384, 300, 480, 300}}, {{1, 4, 384, 300, 384, 300}}}, "at:0.100"},
        {"tap and swipe: a mostly upward stroke of 50 swaps instead",
            uiGameFrame::MOVE_OFFSET | uiGameFrame::FIRE_TAP | uiGameFrame::SWAP_SWIPE,
            {{{1, 1, 480, 300, 480, 300}}, {{1, 3, 490, 240, 480, 300}}, {{1, 4, 490, 240, 490, 240}}},
            "at:-0.01 swap"},
        {"release: a swipe takes the place of the shot",
            uiGameFrame::MOVE_OFFSET | uiGameFrame::FIRE_RELEASE | uiGameFrame::SWAP_SWIPE,
            {{{1, 1, 480, 300, 480, 300}}, {{1, 3, 480, 200, 480, 300}}, {{1, 4, 480, 200, 480, 200}}},
            "at:0.000 at:0.000 swap"},
        {"multitouch: a second finger swaps once",
            uiGameFrame::MOVE_OFFSET | uiGameFrame::FIRE_TAP | uiGameFrame::SWAP_MULTITOUCH,
            {{{1, 1, 480, 300, 480, 300}}, {{1, 2, 480, 300, 480, 300}, {2, 1, 600, 300, 600, 300}},
                {{1, 2, 480, 300, 480, 300}, {2, 3, 610, 300, 600, 300}}},
            "at:0.000 swap at:0.000"},
    };
    for (const auto& c : cases) {
        gameFrame->setControlMode(c.mode);
        for (const auto& e : c.events) {
            // The event's action follows its first finger: 1 for a press, 2 for a lift, 4 for
            // anything else. A second finger coming down beside a held one therefore arrives under
            // action 4, with its press told by its own phase.
            const int action = e[0].phase == 1 ? 1 : (e[0].phase == 4 ? 2 : 4);
            post(action, e);
        }
        EXPECT_EQ(c.posted, take()) << c.what;
        // Lift every finger before the next case.
        post(2, {{1, 4, 0, 0, 0, 0}, {2, 4, 0, 0, 0, 0}});
        // All cases share one frame, and lifting the fingers may post something too; that belongs
        // to no case.
        g_posted.clear();
    }
}

TEST_F(GameFrameTest, AutoplayIgnoresTouches)
{
    // The setting is added under this client's id, and the frame is expected to heed it at the
    // time of each touch, as the switch back below shows.
    AppProfile* settings = m_host->addSettings<AppProfile>(h->getClientId());
    ASSERT_NE(nullptr, settings);
    settings->m_autoplay = true;
    gameFrame->setControlMode(uiGameFrame::MOVE_EXACT | uiGameFrame::FIRE_RELEASE | uiGameFrame::SWAP_SWIPE);
    post(1, {{1, 1, 100, 300, 100, 300}});
    post(2, {{1, 4, 100, 300, 100, 300}});
    // In this control mode the press alone would post an aim and the release a shot, so an empty
    // record shows that both were ignored.
    EXPECT_EQ("", take());
    settings->m_autoplay = false;
    post(1, {{1, 1, 480, 300, 480, 300}});
    EXPECT_EQ("set:0.50", take()) << "the same touch plays once autoplay is off";
    post(2, {{1, 4, 480, 300, 480, 300}});
}

TEST_F(GameFrameTest, TheMouseAimsAtTheFractionOfTheFieldUnderIt)
{
    objScene* root = find<objScene>(gameFrame, "GameComponents.GameShooter");
    ASSERT_NE(nullptr, root);
    geGameShooter* shooter = static_cast<geGameShooter*>(Object::create("Player_0", "geGameShooter", 0, 1, root));
    ASSERT_NE(nullptr, shooter);
    const struct {
        float x;
        // Positions beyond the field stop at its edges: 2000 gives 1.00 and -5 gives 0.00.
        const char* posted;
    } cases[] = {{720.0f, "set:0.75"}, {0.0f, "set:0.00"}, {2000.0f, "set:1.00"}, {-5.0f, "set:0.00"}};
    // The mouse reports its fraction of the picture.
    const float* screen = h->screenSize();
    ASSERT_GT(screen[0], 0.0f);
    for (const auto& c : cases) {
        // Dividing by the screen's size turns the position into the fraction the handler takes.
        // The height of 300 keeps the pointer below the menu button.
        geGameShooter::s_onMoveAxis(0, shooter, nullptr, c.x / screen[0], 300.0f / screen[1]);
        EXPECT_EQ(c.posted, take()) << c.x;
    }
}

TEST_F(GameFrameTest, APointerOnAHeadsUpButtonDoesNotAim)
{
    objScene* root = find<objScene>(gameFrame, "GameComponents.GameShooter");
    ASSERT_NE(nullptr, root);
    geGameShooter* shooter = static_cast<geGameShooter*>(Object::create("Player_0", "geGameShooter", 0, 1, root));
    ASSERT_NE(nullptr, shooter);
    const float* screen = h->screenSize();
    ASSERT_GT(screen[0], 0.0f);
    // On its way to Menu the pointer passes over the field, then rests on
    // the button: only the field aims.
    geGameShooter::s_onMoveAxis(0, shooter, nullptr, 900.0f / screen[0], 300.0f / screen[1]);
    // 900 / 960 is 0.9375, cut to "0.93".
    EXPECT_EQ("set:0.93", take());
    // The same x at a height of 20 lies within the button, so the button alone accounts for the
    // silence.
    geGameShooter::s_onMoveAxis(0, shooter, nullptr, 900.0f / screen[0], 20.0f / screen[1]);
    EXPECT_EQ("", take());
}
