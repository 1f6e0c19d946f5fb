/*
 * Zooms a scroll frame with Ctrl and the mouse wheel and checks that the sheet's point under the
 * cursor stays where it is. The content sits in a zoom layer whose scale the tests read, and the
 * bars are moved to make up for the growth. Each notch is followed by a frame, so scale and bars
 * have settled before the next one. Without Ctrl the same wheel only scrolls.
 */
#include "engine/ui/uiscrollframe_zoom.h"

#include <array>
#include <cmath>

#include "engine/ui/uiscrollbar.h"
#include "engine/ui/uiwidgetkit.h"
#include "tests/engine/ui/uicontrolfixture.h"
#include "tests/engine/ui/uikeyboardfixture.h"

namespace {

std::string bar(const char* name)
{
    return std::string("      uiScrollBar ") + name +
        "\n      {\n         Height = 10.0\n         uiScrollButton Thumb\n"
        "         {\n            Width = 10.0\n            Height = 10.0\n         }\n      }\n";
}

// A 200 x 200 zooming frame at (100, 100) over a 400 x 400 sheet, with both
// bars; the mouse wheel reaches it through its hover context.
class ZoomFrameTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        uiWidgetKit::s_installHooks();
        dialog = showDialog("D",
            "   uiScrollFrame_Zoom Map\n   {\n      Position = [ 100.0, 100.0, 0.0 ]\n"
            "      Width = 200.0\n      Height = 200.0\n      AutoHideScroll = false\n"
            "      uiFrame Sheet\n      {\n         Width = 400.0\n         Height = 400.0\n"
            "      }\n" +
                bar("horz") + bar("vert") + "   }\n");
        ASSERT_NE(nullptr, dialog);
        map = find<uiScrollFrame_Zoom>(dialog, "Map");
        ASSERT_TRUE(map && map->horzBar() && map->vertBar());
        EXPECT_EQ(map->zoomContent(), find<uiFrame>(dialog, "...Sheet")->widgetParent())
            << "content goes in the zoom layer";
        keys.bind(map, map->getHoverInputContext());
        for (int i = 0; i < 3; ++i)
            frame();
    }
    // The sheet's point under the screen point (in the screen's 960 x 640 points).
    std::array<float, 2> under(float x, float y)
    {
        // screenToLocal works in place and takes shares of the screen from 0 to 1, hence the
        // divisions.
        float p[3] = {x / 960.0f, y / 640.0f, 0};
        map->zoomContent()->screenToLocal(p);
        return {p[0], p[1]};
    }
    void wheel(int input, int notches)
    {
        // Ctrl stays down for the whole run of notches and is let go at the end, so that later
        // wheel input is plain again.
        keys.hold(tsKeyboard::CTRL, 1);
        for (int i = 0; i < notches; ++i) {
            keys.mouseWheel(input);
            frame();
        }
        keys.hold(tsKeyboard::CTRL, 0);
        frame();
    }

    uiDialog* dialog = nullptr;
    uiScrollFrame_Zoom* map = nullptr;
    tsKeyboard keys;
};

}  // namespace

TEST_F(ZoomFrameTest, CtrlWheelZoomsAboutTheCursorAndTheMiddleButtonResets)
{
    keys.mouseAt(220.0f / 960.0f, 180.0f / 640.0f);
    // Must be read before the wheel turns, as it is the point the zoomed sheet is compared with.
    const std::array<float, 2> before = under(220, 180);
    wheel(inpMouse::WHEEL_UP, 10);
    // Each notch multiplies the scale by 1.05, so ten give about 1.63.
    EXPECT_NEAR(std::pow(1.05f, 10.0f), map->zoomContent()->scale()[0], 1e-3f);
    EXPECT_NEAR(std::pow(1.05f, 10.0f), map->zoomContent()->scale()[1], 1e-3f);
    const std::array<float, 2> after = under(220, 180);
    EXPECT_NEAR(before[0], after[0], 1.0f) << "the point under the cursor stays";
    EXPECT_NEAR(before[1], after[1], 1.0f);
    // The cursor is 120 points into the frame. At a scale of 1.63 the sheet's point there would
    // drift about 75 points to the right unless the content were scrolled by as much.
    EXPECT_GT(map->horzBar()->value(), 0.0f) << "the bars moved the content";

    wheel(inpMouse::WHEEL_DOWN, 10);
    EXPECT_NEAR(1.0f, map->zoomContent()->scale()[0], 1e-3f);

    // Three notches give a scale of about 1.16, so the reset has something to undo.
    wheel(inpMouse::WHEEL_UP, 3);
    keys.hold(tsKeyboard::CTRL, 1);
    // The press comes while Ctrl is held, and the scale is read without a frame in between: the
    // reset acts at once.
    keys.mouseButtonOf(inpMouse::BUTTON_MIDDLE, 1);
    keys.hold(tsKeyboard::CTRL, 0);
    EXPECT_FLOAT_EQ(1.0f, map->zoomContent()->scale()[0]);
}

TEST_F(ZoomFrameTest, TheWheelWithoutCtrlStillScrolls)
{
    // The sheet is 400 high in a view of at most 200, so there is room to scroll down.
    const float start = map->vertBar()->value();
    keys.mouseWheel(inpMouse::WHEEL_DOWN);
    frame();
    EXPECT_FLOAT_EQ(1.0f, map->zoomContent()->scale()[0]);
    EXPECT_GT(map->vertBar()->value(), start);
}
