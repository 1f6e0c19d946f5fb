/*
 * Checks how touches travel through the widget tree: which trackers a finger enters and leaves,
 * which touch owns a tracker, what a capture changes, and how the hover chain follows its target.
 * Each test starts from the panel that SetUp shows, then posts fingers or calls the hierarchy
 * directly. The expected traces fix the order as well as the content: trackers are entered from
 * the panel down, but served and left from the deepest up. Taking the trace between steps keeps
 * each expectation to its own step.
 */
#include <cfloat>

#include "tests/engine/ui/uicontrolfixture.h"

namespace {

typedef std::vector<std::string> Trace;
typedef tsTouchDevice::Finger F;

// A panel at (100, 100) holding two trackers side by side, "A" and "B",
// each 100 by 100; "A" holds "Inner".
class CursorTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Positions are relative to the parent, so on screen A covers 100 to 200 both ways, Inner
        // 100 to 150, and B 300 to 400 across and 100 to 200 down. Hence (120, 120) hits Inner,
        // (170, 170) only A and the panel, and (320, 120) B.
        dialog = showDialog("D",
            "   Width = 960.0\n   Height = 640.0\n"
            "   tsTracker Panel\n   {\n      Position = [ 100.0, 100.0, 0.0 ]\n"
            "      Width = 400.0\n      Height = 200.0\n"
            "      tsTracker A\n      {\n         Width = 100.0\n         Height = 100.0\n"
            "         tsTracker Inner\n         {\n            Width = 50.0\n"
            "            Height = 50.0\n         }\n      }\n"
            "      tsTracker B\n      {\n         Position = [ 200.0, 0.0, 0.0 ]\n"
            "         Width = 100.0\n         Height = 100.0\n      }\n   }\n");
        ASSERT_NE(nullptr, dialog);
        ASSERT_EQ(dialog, h->focusDialog());
        a = find<tsTracker>(dialog, "Panel.A");
        b = find<tsTracker>(dialog, "Panel.B");
        inner = find<tsTracker>(dialog, "Panel.A.Inner");
        ASSERT_TRUE(a && b && inner);
        takeControlTrace();
    }

    uiDialog* dialog = nullptr;
    tsTracker* a = nullptr;
    tsTracker* b = nullptr;
    tsTracker* inner = nullptr;
};

}  // namespace

TEST_F(CursorTest, AFingerEntersRootFirstAndIsDeliveredDeepestFirst)
{
    // A finger is id, phase, x, y. Phase 1 is the press, 3 a move and 4 the lift, and "1:1o" in
    // the trace is finger 1 in phase 1 as owner.
    touch->post(1, {{1, 1, 120, 120}});
    EXPECT_EQ(
        (Trace {"begin:Panel", "begin:A", "begin:Inner", "Inner 1:1o", "A 1:1o", "Panel 1:1o"}), takeControlTrace());
    EXPECT_NE(0, inner->widgetBits() & uiWidget::WIDGET_ON_CURSOR_PATH);

    // A second finger on A: both touches reach A, the first stays its owner.
    touch->post(1, {{1, 2, 120, 120}, {2, 1, 170, 170}});
    // Finger 2 at (170, 170) lies outside Inner, so Inner's line lists finger 1 alone.
    EXPECT_EQ((Trace {"Inner 1:2o", "A 1:2o 2:1", "Panel 1:2o 2:1"}), takeControlTrace());

    // The owner finger lifts: the other one becomes A's owner.
    touch->post(2, {{1, 4, 120, 120}, {2, 2, 170, 170}});
    // The lift is still delivered to Inner before Inner is left. A and the panel get no "end",
    // because finger 2 is still on them.
    EXPECT_EQ((Trace {"Inner 1:4o", "A 1:4o 2:2", "Panel 1:4o 2:2", "end:Inner"}), takeControlTrace());
    touch->post(4, {{2, 3, 171, 170}});
    EXPECT_EQ((Trace {"A 2:3o", "Panel 2:3o"}), takeControlTrace());
    touch->post(2, {{2, 4, 171, 170}});
    EXPECT_EQ((Trace {"A 2:4o", "Panel 2:4o", "end:A", "end:Panel"}), takeControlTrace());
    EXPECT_EQ(0, h->cursorCount());
    EXPECT_EQ(0, h->trackerCount());
    EXPECT_EQ(0, inner->widgetBits() & uiWidget::WIDGET_ON_CURSOR_PATH);
}

TEST_F(CursorTest, MovingToTheNeighbourLeavesOneAndEntersTheOther)
{
    touch->post(1, {{1, 1, 170, 170}});
    takeControlTrace();
    touch->post(4, {{1, 3, 320, 120}});
    EXPECT_EQ((Trace {"end:A", "begin:B", "B 1:3o", "Panel 1:3o"}), takeControlTrace())
        << "the panel keeps its tracker and its owner";

    // Off every widget: the whole path is left.
    touch->post(4, {{1, 3, 900, 600}});
    // No tracker is left to serve, so the move itself leaves no line. The cursor is still counted,
    // since the finger has not lifted.
    EXPECT_EQ((Trace {"end:B", "end:Panel"}), takeControlTrace());
    EXPECT_EQ(1, h->cursorCount());
}

TEST_F(CursorTest, ACapturedTouchStaysWithItsWidgetWhenItMovesOff)
{
    a->capture = true;
    touch->post(1, {{1, 1, 170, 170}});
    EXPECT_EQ((Trace {"begin:Panel", "begin:A", "A 1:1o", "Panel 1:1oc"}), takeControlTrace())
        << "the panel sees the touch A consumed";
    // A fresh point with nothing but the identity is enough to ask about a touch: the hierarchy
    // knows it by that value, not by the address of the point.
    inpTouchPoint finger = {};
    finger.identity = reinterpret_cast<void*>(1);
    EXPECT_EQ(1, h->hasCursorCapture(&finger, a));
    EXPECT_EQ(0, h->canReceiveCursor(b));

    touch->post(4, {{1, 3, 320, 120}});
    // The finger is now inside B, yet A is served because it holds the capture. There is no "c"
    // this time: the tracker consumes at the press only, and every post makes new points.
    EXPECT_EQ((Trace {"A 1:3o", "Panel 1:3o"}), takeControlTrace()) << "B is not entered";
    // Being served and being under the finger are two things here: A still gets the touch but the
    // finger is off it, while (320, 120) is inside the panel.
    EXPECT_EQ(0, h->isCursorOver(&finger, a));
    EXPECT_EQ(1, h->isCursorOver(&finger, find<tsTracker>(dialog, "Panel")));

    touch->post(2, {{1, 4, 320, 120}});
    EXPECT_EQ((Trace {"A 1:4o", "Panel 1:4o", "end:A", "end:Panel"}), takeControlTrace());
    EXPECT_EQ(0, h->hasCursorCapture(&finger, a)) << "no cursor, no capture";

    // Unknown touches and widgets off the path answer 0 and change nothing.
    h->setCursorCapture(&finger, b, 1);
    EXPECT_EQ(0, h->isCursorOver(&finger, b));
}

TEST_F(CursorTest, ATouchTheDeviceStopsReportingLeavesBeforeAnyDelivery)
{
    // The events are built by hand and given straight to the hierarchy, so that finger 7 can
    // vanish without ever being reported as lifted.
    inpTouchEvent first;
    first.action = 1;
    inpTouchPoint* p = first.addPoint();
    p->phase = 1;
    p->tapCount = 1;
    p->x = p->y = 170;
    p->identity = reinterpret_cast<void*>(7);
    h->onTouches(&first);
    takeControlTrace();

    inpTouchEvent other;
    other.action = 1;
    inpTouchPoint* q = other.addPoint();
    q->phase = 1;
    q->tapCount = 1;
    q->x = 320;
    q->y = 120;
    q->identity = reinterpret_cast<void*>(8);
    h->onTouches(&other);
    // The panel is on both paths and is still left and entered again, because 7 and 8 are
    // different touches. No line "A 7:4" appears, as no lift was reported.
    EXPECT_EQ((Trace {"end:A", "end:Panel", "begin:Panel", "begin:B", "B 8:1o", "Panel 8:1o"}), takeControlTrace())
        << "the lost touch leaves its whole path before the new one enters";

    // An event without points means no finger is left, so the remaining one leaves its path too.
    inpTouchEvent empty;
    h->onTouches(&empty);
    EXPECT_EQ((Trace {"end:B", "end:Panel"}), takeControlTrace());
    EXPECT_EQ(0, h->cursorCount());
}

TEST_F(CursorTest, AFreedRecordIsNeverReadAfterTheHierarchyMissedItsEnd)
{
    inpContext* cursor = uiHierarchy::s_cursorContext();
    touch->post(1, {{1, 1, 170, 170}});
    // While unbound, the hierarchy does not hear of the lift. It goes on holding a cursor for
    // finger 1 whose touch record no longer exists.
    touch->instance->unbindContext(h, cursor);
    touch->post(2, {{1, 4, 170, 170}});  // the device frees the record
    touch->instance->bindContext(h, cursor);
    takeControlTrace();
    touch->post(1, {{2, 1, 320, 120}});
    // Finger 1 is cleaned up with "end" lines only. Serving it once more would mean reading the
    // freed record.
    EXPECT_EQ((Trace {"end:A", "end:Panel", "begin:Panel", "begin:B", "B 2:1o", "Panel 2:1o"}), takeControlTrace());
    EXPECT_EQ(1, h->cursorCount());
}

TEST_F(CursorTest, AWidgetThatIsNoTargetKeepsItselfAndItsChildrenOff)
{
    // The finger lies on Inner as well, but Inner can only be reached through A, so the panel is
    // the deepest tracker entered.
    a->target = false;
    touch->post(1, {{1, 1, 120, 120}});
    EXPECT_EQ((Trace {"begin:Panel", "Panel 1:1o"}), takeControlTrace());
}

TEST_F(CursorTest, RedirectingAndHidingLeaveTheWidgetsBelow)
{
    tsTracker* panel = find<tsTracker>(dialog, "Panel");
    inner->capture = true;
    touch->post(1, {{1, 1, 120, 120}});
    takeControlTrace();
    inpTouchPoint finger = {};
    finger.identity = reinterpret_cast<void*>(1);
    // The path is cut back to the panel, deepest first. The panel itself was on it already and
    // gets no second "begin".
    h->setCursorTarget(&finger, panel);
    EXPECT_EQ((Trace {"end:Inner", "end:A"}), takeControlTrace()) << "the capture goes with them";
    EXPECT_EQ(1, h->isCursorOver(&finger, panel));

    // A target that was not on the path is entered.
    h->setCursorTarget(&finger, b);
    EXPECT_EQ((Trace {"begin:B"}), takeControlTrace());
    // Hiding B takes it off the path at once, without a new touch event or a frame, and the touch
    // falls back to the panel.
    b->setVisible(0);
    EXPECT_EQ((Trace {"end:B"}), takeControlTrace());
    EXPECT_EQ(1, h->isCursorOver(&finger, panel));
}

TEST_F(CursorTest, TheCursorContextDrivesThePointerMode)
{
    inpContext* context = uiHierarchy::s_cursorContext();
    std::vector<std::string> names;
    for (inpItem* item = context->items(); item; item = item->next)
        names.push_back(item->name);
    EXPECT_EQ((Trace {"Touches", "ControllerPress", "ControllerMove", "CursorSelect", "CursorMove"}), names);
    auto item = [&](const char* name) {
        for (inpItem* i = context->items(); i; i = i->next)
            if (std::string(i->name) == name)
                return i;
        // The cast gives this return the same type as the one above, which a lambda without a
        // stated return type needs.
        return static_cast<inpItem*>(nullptr);
    };
    int bindings = 0;
    // The first binding is stored in the item itself and the others hang from its next pointer, so
    // the walk starts at the item's own.
    for (inpBinding* b = &item("ControllerPress")->binding; b; b = b->next)
        ++bindings;
    EXPECT_EQ(14, bindings);
    EXPECT_EQ(3, item("ControllerMove")->flags);

    // A controller press turns the pointer mode off and moves the pointer position to -FLT_MAX.
    // The cursor move below turns the mode on again and stores the position it was given.
    EXPECT_EQ(0, item("ControllerPress")->handler.button(0, h, item("ControllerPress"), 1));
    EXPECT_EQ(0, h->pointerMode());
    EXPECT_EQ(-FLT_MAX, h->pointerPosition()[0]);
    EXPECT_EQ(0, item("CursorMove")->handler.axis(0, h, item("CursorMove"), 0.25f, 0.5f));
    EXPECT_EQ(1, h->pointerMode());
    EXPECT_FLOAT_EQ(0.5f, h->pointerPosition()[1]);
}

TEST_F(CursorTest, TheHoverChainRunsFromTheFocusDialogToTheTarget)
{
    tsTracker* panel = find<tsTracker>(dialog, "Panel");
    h->setHoverTarget(a);
    EXPECT_EQ(4, h->hoverDepth()) << "hierarchy, dialog, panel, A";
    EXPECT_EQ(a, h->topHover());
    EXPECT_EQ(1, panel->isHovered());
    // A and B share the hierarchy, the dialog and the panel, so only the last link changes and the
    // depth stays at 4.
    h->setHoverTarget(b);
    EXPECT_EQ(b, h->topHover());
    EXPECT_EQ(0, a->isHovered());
    EXPECT_EQ(4, h->hoverDepth());

    // A held widget is a floor: moving to its parent keeps it, unhovered.
    b->setHeld(1);
    h->setHoverTarget(panel);
    EXPECT_EQ(b, h->topHover());
    EXPECT_EQ(0, b->isHovered());
    EXPECT_EQ(1, panel->isHovered());
    b->setHeld(0);
    // With the hold released, the leave call can take B off the chain, which puts the panel back
    // on top.
    h->onCursorLeave(b);
    EXPECT_EQ(panel, h->topHover());

    // Nothing under the pointer: the focus dialog stays, without hover.
    h->setHoverTarget(h);
    EXPECT_EQ(2, h->hoverDepth());
    EXPECT_EQ(0, dialog->isHovered());

    // Outside the focus dialog nothing joins the chain.
    uiWidget* view = h->rootView();
    // The root view is not inside the focus dialog, so the call answers 0 and leaves the two links
    // as they were.
    EXPECT_EQ(0, h->setHoverTarget(view));
    EXPECT_EQ(2, h->hoverDepth());
}

TEST_F(CursorTest, AHoveredControlStaysOnTheChainWhileThePointerRests)
{
    // Naming the same target again must neither add links nor drop the hover, as happens frame
    // after frame with a resting pointer.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(1, h->setHoverTarget(a));
        EXPECT_EQ(a, h->topHover()) << "frame " << frame;
        EXPECT_EQ(4, h->hoverDepth());
        EXPECT_EQ(1, a->isHovered());
    }
}

// A finger pressed into a dialog that then leaves the screen or is deleted,
// in every order of hide, unload and lift: nothing reads the dialog after,
// and the capture it took frees the hierarchy for the others.
TEST_F(CursorTest, ADialogThatGoesAwayUnderAFingerLetsGoOfIt)
{
    // All six orders of the three steps. The hierarchy finds the dialog by its path, so hide and
    // unload can come in either order.
    const char* orders[][3] = {{"hide", "unload", "lift"}, {"hide", "lift", "unload"}, {"unload", "hide", "lift"},
        {"unload", "lift", "hide"}, {"lift", "hide", "unload"}, {"lift", "unload", "hide"}};
    for (const auto& order : orders) {
        SCOPED_TRACE(std::string(order[0]) + " " + order[1] + " " + order[2]);
        // Loaded anew in each round, since every order unloads it. Grab starts at x = 600, clear
        // of the panel, which ends at 500.
        uiDialog* top = showDialog("Top",
            "   Width = 960.0\n   Height = 640.0\n"
            "   tsTracker Grab\n   {\n      Position = [ 600.0, 100.0, 0.0 ]\n"
            "      Width = 100.0\n      Height = 100.0\n   }\n");
        ASSERT_NE(nullptr, top);
        ASSERT_EQ(top, h->focusDialog());
        tsTracker* grab = find<tsTracker>(top, "Grab");
        grab->capture = true;
        const std::string& path = texts.back();
        touch->post(1, {{1, 1, 620, 120}});
        // A belongs to the other dialog, so this also shows that a capture holds for the whole
        // hierarchy.
        ASSERT_EQ(0, h->canReceiveCursor(a)) << "the press captured its touch";
        takeControlTrace();
        for (const char* step : order) {
            if (std::string(step) == "hide") {
                h->hideDialog(path.c_str());
            } else if (std::string(step) == "unload") {
                h->unloadDialog(path.c_str());
            } else {
                touch->post(2, {{1, 4, 620, 120}});
            }
            // After an unload, top and grab may point to freed objects, so from here on the checks
            // use only h, a and dialog.
            frame();
            if (std::string(step) != "lift") {
                EXPECT_EQ(1, h->canReceiveCursor(a)) << "the capture left with its dialog";
            }
        }
        // In the two orders that begin with the lift, Grab rightly gets "Grab 1:4"; in the other
        // four the dialog has gone before the finger lifts.
        if (std::string(order[0]) != "lift") {
            for (const std::string& seen : takeControlTrace())
                EXPECT_EQ(std::string::npos, seen.find("Grab 1:4")) << "the lift reached a dialog that had gone";
        }
        EXPECT_EQ(0, h->cursorCount());
        EXPECT_EQ(0, h->trackerCount());
        EXPECT_EQ(dialog, h->focusDialog());
        EXPECT_EQ(1, h->canReceiveCursor(a));
    }
}

TEST_F(CursorTest, ACaptureIsDroppedWhenItsWidgetIsHiddenOrDisabled)
{
    // The press at (120, 120) is served to Inner first, but Inner does not capture, so the touch
    // is still free when A gets it.
    a->capture = true;
    touch->post(1, {{1, 1, 120, 120}});
    ASSERT_EQ(0, h->canReceiveCursor(b));
    // Hiding frees the capture at once, while the finger is still down. The later lift then only
    // has to clear the cursor.
    a->setVisible(0);
    EXPECT_EQ(1, h->canReceiveCursor(b)) << "a hidden widget holds no touch";
    touch->post(2, {{1, 4, 120, 120}});
    EXPECT_EQ(0, h->cursorCount());
}
