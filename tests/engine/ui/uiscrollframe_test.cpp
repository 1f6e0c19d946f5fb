/*
 * Scrolls frames by finger, notch and reveal, and checks the offset, the bar and the speed that
 * result. With a bar, its value leads: drags and notches set it, and it holds the content inside
 * its range. Without one, the frame keeps the offset itself, may go past the start and coasts
 * after a release. Touch events carry their previous position and the frame time is fixed at a
 * 60th of a second, so distances and speeds can be worked out exactly.
 */
#include "engine/ui/uiscrollframe.h"

#include "engine/ui/uiclipframe.h"
#include "engine/ui/uiscrollbar.h"
#include "tests/engine/ui/uicontrolfixture.h"

namespace {

typedef std::vector<std::string> Trace;

// "List" at (100, 100), 200 by 100, scrolls a 190 by 1000 column with a
// button 500 down and a vertical bar 10 thick; "Free" at (400, 100),
// 100 by 100, has no bars over a 300 by 300 sheet; "Fits" at (100, 300)
// holds a button and nothing to scroll.
class ScrollFrameTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        dialog = showDialog("D",
            "   uiScrollFrame List\n   {\n      Position = [ 100.0, 100.0, 0.0 ]\n      Width = 200.0\n"
            "      Height = 100.0\n      uiFrame Column\n      {\n         Width = 190.0\n         Height = 1000.0\n"
            "         uiButton Item\n         {\n            Position = [ 0.0, 500.0, 0.0 ]\n"
            "            Width = 100.0\n            Height = 40.0\n         }\n      }\n"
            "      uiScrollBar vert\n      {\n         Height = 10.0\n         uiScrollButton Thumb\n"
            "         {\n            Width = 10.0\n            Height = 10.0\n         }\n      }\n   }\n"
            "   uiScrollFrame Free\n   {\n      Position = [ 400.0, 100.0, 0.0 ]\n      Width = 100.0\n"
            "      Height = 100.0\n      uiFrame Sheet\n      {\n         Width = 300.0\n         Height = 300.0\n"
            "      }\n   }\n"
            "   uiScrollFrame Fits\n   {\n      Position = [ 100.0, 300.0, 0.0 ]\n      Width = 200.0\n"
            "      Height = 100.0\n      uiButton Tap\n      {\n         Width = 50.0\n         Height = 50.0\n"
            "      }\n   }\n");
        ASSERT_NE(nullptr, dialog);
        list = find<uiScrollFrame>(dialog, "List");
        free = find<uiScrollFrame>(dialog, "Free");
        fits = find<uiScrollFrame>(dialog, "Fits");
        ASSERT_TRUE(list && free && fits && list->vertBar());
        item = find<uiButton>(list, "...Item");
        ASSERT_NE(nullptr, item);
        // The first frame lays out the bars and clip frames; the tests read sizes straight after
        // SetUp.
        step(kFrame);
        takeControlTrace();
    }
    void step(float seconds) { h->update(seconds); }
    // One finger event with its previous position, as a touch screen reports it.
    void post(int action, int phase, float x, float y, float fromX, float fromY)
    {
        inpTouchEvent* event = memNew(MEM_MAIN, inpTouchEvent)();
        event->action = action;
        inpTouchPoint* p = event->addPoint();
        p->phase = phase;
        p->tapCount = 1;
        p->x = x;
        p->y = y;
        p->previousX = fromX;
        p->previousY = fromY;
        // The same identity on each event makes them one finger; the number itself has no meaning.
        p->identity = reinterpret_cast<void*>(static_cast<intptr_t>(7));
        touch->instance->onTouches(0, 0, event);
    }
    // The comma expressions post first and store afterwards, so a move still sends the old point
    // as its previous one. A press sends its own point twice and so carries no movement.
    void down(float x, float y) { post(1, 1, x, y, x, y), last[0] = x, last[1] = y; }
    void move(float x, float y) { post(4, 3, x, y, last[0], last[1]), last[0] = x, last[1] = y; }
    void up(float x, float y) { post(2, 4, x, y, last[0], last[1]); }
    // The offset grows as the content goes up, against the direction of the finger.
    static float offsetY(uiScrollFrame* f)
    {
        float o[3];
        f->getScrollOffset(o);
        return o[1];
    }

    static constexpr float kFrame = 1.0f / 60.0f;
    uiDialog* dialog = nullptr;
    uiScrollFrame* list = nullptr;
    uiScrollFrame* free = nullptr;
    uiScrollFrame* fits = nullptr;
    uiButton* item = nullptr;
    float last[2] = {0, 0};
};

}  // namespace

TEST_F(ScrollFrameTest, BarsArePlacedAlongTheScrollableContent)
{
    uiScrollBar* bar = list->vertBar();
    EXPECT_EQ(1, bar->isVisible());
    // The maximum is the column's full height and the page is the view's height, so the value can
    // reach 1000 - 100 = 900.
    EXPECT_FLOAT_EQ(1000.0f, bar->maximum());
    EXPECT_FLOAT_EQ(100.0f, bar->page());
    EXPECT_FLOAT_EQ(190.0f, list->clipFrame()->width()) << "the bar's thickness comes off the view";
    // A vertical bar is a level bar turned by 90 degrees, which is why its thickness is its
    // Height.
    EXPECT_FLOAT_EQ(90.0f, bar->rotation()[2]);
    // Item's parent is Column, and Column's parent is the clip frame's content rather than the
    // list it was written under.
    EXPECT_EQ(list->clipFrame()->content(), item->widgetParent()->widgetParent()) << "content goes into the clip frame";

    uiScrollFrame::s_onScrollDown(0, list, nullptr, 1);
    EXPECT_FLOAT_EQ(10.0f, bar->value()) << "a hundredth of the range per notch";
    // The notch changes the bar at once, but the content follows only in the next frame.
    step(kFrame);
    EXPECT_FLOAT_EQ(10.0f, offsetY(list));
    uiScrollFrame::s_onScrollUp(0, list, nullptr, 1);
    EXPECT_FLOAT_EQ(0.0f, bar->value());
}

TEST_F(ScrollFrameTest, AFingerDragIsTakenOverOnlyAlongTheScrollableAxis)
{
    down(150, 150);
    EXPECT_EQ(1, list->isTracking());
    // 100 points to the side do not count. Only the distance down from the press at 150 does: 155
    // is 5 and too little, 156 is 6 and enough.
    move(250, 150);
    EXPECT_EQ(0, list->isDragging()) << "the column cannot scroll sideways";
    move(250, 155);
    EXPECT_EQ(0, list->isDragging()) << "5 points is not yet a drag";
    move(250, 156);
    EXPECT_EQ(1, list->isDragging());
    move(250, 136);
    EXPECT_FLOAT_EQ(20.0f, offsetY(list));
    EXPECT_FLOAT_EQ(20.0f, list->vertBar()->value());
    // The finger goes 400 points down with only 20 scrolled, so the bar stops at 0 instead of
    // reaching -380.
    move(250, 536);
    EXPECT_FLOAT_EQ(0.0f, offsetY(list)) << "the bar holds the content at its start";
    up(250, 536);
    EXPECT_EQ(0, list->isDragging());
    EXPECT_EQ(0, list->isTracking());
    EXPECT_TRUE(takeControlTrace() == (Trace {"ValueChanged:vert", "ValueChanged:vert"}));

    // Content that fits is never taken over: the button below gets the tap.
    down(120, 320);
    // 25 points would be enough for a drag, but Tap is 50 high in a view of 100. The finger is
    // still on the button at 345, so letting go selects it.
    move(120, 345);
    EXPECT_EQ(0, fits->isDragging());
    up(120, 345);
    EXPECT_EQ((Trace {"Selected:Tap"}), takeControlTrace());
}

TEST_F(ScrollFrameTest, AFlungFrameCoastsAndSettles)
{
    down(450, 150);
    move(450, 140);
    ASSERT_EQ(1, free->isDragging());
    move(450, 130);
    up(450, 120);
    // The first move only starts the drag and scrolls nothing; the second move and the release add
    // 10 points each.
    EXPECT_FLOAT_EQ(20.0f, offsetY(free));
    EXPECT_FLOAT_EQ(-600.0f, free->velocity()[1]) << "10 points in a 60th of a second";
    step(kFrame);
    // Each frame takes 5 * dt, a twelfth, off the speed before it moves: 600 becomes 550, which is
    // about 9.17 points in this frame.
    EXPECT_NEAR(20.0f + 600.0f * (1 - 5 * kFrame) * kFrame, offsetY(free), 1e-3f);
    float before = offsetY(free);
    step(kFrame);
    EXPECT_NEAR(600.0f * (1 - 5 * kFrame) * (1 - 5 * kFrame) * kFrame, offsetY(free) - before, 1e-3f);
    int frames = 0;
    // The limit on frames ends the loop if the speed should never reach zero.
    while (free->velocity()[1] != 0.0f && frames < 2000) {
        step(kFrame);
        ++frames;
    }
    EXPECT_LT(frames, 2000) << "it comes to rest";
    before = offsetY(free);
    step(kFrame);
    EXPECT_EQ(before, offsetY(free));
    // The coasting steps shrink by a twelfth each and add up to about 110 points, so the frame
    // rests near 130. The farthest offset would be 300 - 100 = 200.
    EXPECT_GT(before, 100.0f);
    EXPECT_LE(before, 200.0f) << "within the sheet";
}

TEST_F(ScrollFrameTest, PastTheStartAFrameWithoutBarsResistsAndSpringsBack)
{
    down(450, 150);
    move(450, 160);
    ASSERT_EQ(1, free->isDragging());
    move(450, 190);
    // The resistance goes by the overshoot before the move. That was zero, so these 30 points
    // count in full; the next 10 count 0.75 - 0.3 = 0.45 each, or 4.5.
    EXPECT_FLOAT_EQ(-30.0f, offsetY(free));
    move(450, 200);
    EXPECT_FLOAT_EQ(-34.5f, offsetY(free)) << "0.75 - 30/100 of the finger's move";
    up(450, 200);
    EXPECT_EQ(0.0f, free->velocity()[1]);
    step(kFrame);
    EXPECT_FLOAT_EQ(-34.5f, offsetY(free)) << "no velocity left: the overshoot stays";

    down(450, 150);
    move(450, 160);
    move(450, 170);
    // Letting go 5 points further on leaves the frame with a speed, unlike the release above, so
    // this time the spring can work.
    up(450, 175);
    const float released = offsetY(free);
    for (int i = 0; i < 120 && free->velocity()[1] != 0.0f; ++i)
        step(kFrame);
    // Offsets past the start are negative, so a greater one is nearer to it.
    EXPECT_GT(offsetY(free), released) << "pulled back towards the start";
}

TEST_F(ScrollFrameTest, RevealingAnItemScrollsItFullyIntoView)
{
    item->ensureVisible();
    // The item ends at 500 + 40 = 540, and 540 less the view of 100 is 440.
    EXPECT_FLOAT_EQ(440.0f, list->vertBar()->value()) << "its bottom edge at the view's";
    step(kFrame);
    item->setHeight(400);
    step(kFrame);
    // Back at the start, so any scrolling by the next reveal would show in the value.
    list->vertBar()->setValue(0);
    item->ensureVisible();
    EXPECT_FLOAT_EQ(0.0f, list->vertBar()->value()) << "taller than the view: nothing scrolls";
}
