/*
 * Drives a scroll bar by touches, step buttons, slide input and direct calls, and compares its
 * value with the place and length of its thumb. A value changes at once, but the thumb is laid out
 * in the next frame, so the tests run a frame before they read its position. The fixture holds one
 * level bar and one turned by 90 degrees, both with a range of 100 and a page of 20, which leaves
 * values from 0 to 80. Touches are given in screen points, while the thumb's position is in the
 * bar's own, 100 less for the level bar.
 */
#include "engine/ui/uiscrollbar.h"

#include "tests/engine/ui/uicontrolfixture.h"

namespace {

typedef std::vector<std::string> Trace;

// A bar 300 by 20 at (100, 100) over the range (0, 100) with a page of 20:
// "dec" and "inc" 20 wide at its ends and a thumb at least 20 long, so the
// track runs from 20 to 280.
class ScrollBarTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        dialog = showDialog("D", bar("Bar", "100.0, 100.0", "") + bar("Tall", "600.0, 100.0", "0.0, 0.0, 90.0"));
        ASSERT_NE(nullptr, dialog);
        b = find<uiScrollBar>(dialog, "Bar");
        tall = find<uiScrollBar>(dialog, "Tall");
        ASSERT_TRUE(b && tall && b->thumb() && b->incButton() && b->decButton());
        // The page is not in the dialog text. It is set here, then a frame sizes the thumbs by it,
        // and the trace is emptied of what this reported.
        b->setPage(20);
        tall->setPage(20);
        frame();
        takeControlTrace();
    }
    static std::string bar(const char* name, const char* at, const char* rotation)
    {
        std::string s = std::string("   uiScrollBar ") + name + "\n   {\n      Position = [ " + at +
            ", 0.0 ]\n      Width = 300.0\n      Height = 20.0\n      Range = [ 0.0, 100.0 ]\n";
        // An empty rotation leaves the line out, so the bar keeps its default direction.
        if (*rotation)
            s += std::string("      Rotation = [ ") + rotation + " ]\n";
        for (const char* child : {"uiButton dec", "uiButton inc", "uiScrollButton Thumb"})
            s += std::string("      ") + child + "\n      {\n         Width = 20.0\n         Height = 20.0\n      }\n";
        return s + "   }\n";
    }
    float thumbX() const { return b->thumb()->position()[0]; }

    uiDialog* dialog = nullptr;
    uiScrollBar* b = nullptr;
    uiScrollBar* tall = nullptr;
};

struct ClampCase {
    const char* name;
    float minimum, maximum, page;
    bool integer;
    float in, out;
};

}  // namespace

TEST_F(ScrollBarTest, ValuesStayInsideTheRangeLessThePage)
{
    // The upper bound is the maximum less the page: 150 ends at 100 - 20 = 80. Whole-number bars
    // round halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    const ClampCase cases[] = {
        {"past the page", 0, 100, 20, false, 150, 80},
        {"inside", 0, 100, 20, false, 35.5f, 35.5f},
        {"below the minimum", 10, 20, 5, false, 5, 10},
        {"integer up", -10, 10, 0, true, 2.5f, 3},
        {"integer down", -10, 10, 0, true, -2.5f, -3},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        uiScrollBar* bar = new uiScrollBar();
        bar->setRange(c.minimum, c.maximum);
        bar->setPage(c.page);
        bar->setInteger(c.integer);
        bar->setValue(c.in);
        EXPECT_FLOAT_EQ(c.out, bar->value());
        delete bar;
    }
    // A page kept from a wider range may leave the upper bound under the minimum.
    uiScrollBar* bar = new uiScrollBar();
    bar->setRange(0, 100);
    bar->setPage(15);
    // The kept page of 15 puts the upper bound at 20 - 15 = 5, under the minimum of 10. The
    // minimum is tested first: 9 is below it and becomes 10, while 12 passes that test and is then
    // cut to 5.
    bar->setRange(10, 20);
    bar->setValue(12);
    EXPECT_FLOAT_EQ(5.0f, bar->value());
    bar->setValue(9);
    EXPECT_FLOAT_EQ(10.0f, bar->value());
    delete bar;
}

TEST_F(ScrollBarTest, TheThumbShowsTheValueAndDraggingItSetsIt)
{
    EXPECT_FLOAT_EQ(52.0f, b->thumb()->width()) << "a fifth of the 260-point track";
    EXPECT_FLOAT_EQ(20.0f, thumbX());
    b->setValue(40);
    EXPECT_EQ((Trace {"ValueChanged:Bar"}), takeControlTrace());
    frame();
    // The thumb can travel 260 - 52 = 208 points for the 80 units of value, starting at 20 behind
    // the "dec" button.
    EXPECT_FLOAT_EQ(124.0f, thumbX()) << "20 + 208 * 40 / 80";

    // Grab the thumb 10 points in and drag it 52 to the right.
    touch->post(1, {{1, 1, 234, 110}});
    EXPECT_EQ(1, b->thumb()->isDragging());
    // The finger went 52 points, a quarter of the 208 of travel, so the value rises by 20 from 40.
    touch->post(4, {{1, 3, 286, 110}});
    EXPECT_FLOAT_EQ(60.0f, b->value());
    frame();
    EXPECT_FLOAT_EQ(176.0f, thumbX());
    // The offset is taken from the grab point, which moved with the thumb.
    touch->post(4, {{1, 3, 2000, 110}});
    EXPECT_FLOAT_EQ(80.0f, b->value()) << "held at the end of the track";
    touch->post(2, {{1, 4, 2000, 110}});
    EXPECT_EQ(0, b->thumb()->isDragging());
    EXPECT_EQ(0, b->thumb()->isPressed());
    // One change for each of the two moves; the release adds only the thumb's own "Selected".
    EXPECT_EQ((Trace {"ValueChanged:Bar", "ValueChanged:Bar", "Selected:Thumb"}), takeControlTrace());
}

TEST_F(ScrollBarTest, AHeldStepButtonMovesHalfTheRangePerSecond)
{
    // 390 on the screen is 290 in the bar, inside the "inc" button that covers 280 to 300.
    touch->post(1, {{1, 1, 390, 110}});
    ASSERT_EQ(1, b->incButton()->isPressed());
    // The speed is 50 units per second. The first frame only notes that the button is held, and
    // the next two add 50 * 0.25 and 50 * 0.5, so 37.5 in all.
    h->update(0.25f);
    h->update(0.25f);
    h->update(0.5f);
    EXPECT_FLOAT_EQ(37.5f, b->value()) << "each held frame counts at the next frame's time";
    touch->post(2, {{1, 4, 390, 110}});
    // The first frame after the release still adds 50 * 0.5 = 25; the second adds nothing.
    h->update(0.5f);
    h->update(0.5f);
    EXPECT_FLOAT_EQ(62.5f, b->value()) << "the frame of the release still counts";

    b->step(-10);
    EXPECT_FLOAT_EQ(52.5f, b->value());
}

TEST_F(ScrollBarTest, APageCoveringTheRangeHidesTheThumb)
{
    b->setPage(500);
    // A page is limited to the length of the range, so 500 is kept as 100 and leaves nothing to
    // scroll.
    EXPECT_FLOAT_EQ(100.0f, b->page());
    frame();
    EXPECT_EQ(0, b->thumb()->isVisible());
    EXPECT_EQ(0, b->incButton()->isEnabled());
    EXPECT_EQ(0, b->decButton()->isEnabled());
    b->setPage(50);
    frame();
    EXPECT_EQ(1, b->thumb()->isVisible());
    EXPECT_EQ(1, b->incButton()->isEnabled());
    EXPECT_FLOAT_EQ(130.0f, b->thumb()->width()) << "half the track";
}

TEST_F(ScrollBarTest, SlidingRunsOnlyAlongTheBar)
{
    uiScrollButton* thumb = b->thumb();
    // The slide handlers are called directly; they return 1 when the input is taken and 0 when it
    // is not. The last argument of the up, down, left or right kind is the button state, 1 for
    // pressed and 0 for let go.
    EXPECT_EQ(0, uiScrollButton::s_onSlideUp(0, thumb, nullptr, 1)) << "across a horizontal bar";
    EXPECT_EQ(1, uiScrollButton::s_onSlideRight(0, thumb, nullptr, 1));
    h->update(0.1f);
    EXPECT_FLOAT_EQ(5.0f, b->value());
    EXPECT_EQ(0, uiScrollButton::s_onSlideRight(0, thumb, nullptr, 0));
    EXPECT_EQ(1, uiScrollButton::s_onSlide(0, thumb, nullptr, -0.5f, 0.1f));
    // The speed is the length of the stick's vector, the root of 0.25 + 0.01, with the sign of its
    // part along the bar.
    EXPECT_NEAR(-0.5099f, thumb->slideSpeed(), 1e-4f) << "the stick's strength, backwards";
    uiScrollButton::s_onSlide(0, thumb, nullptr, 0, 0);
    EXPECT_EQ(0.0f, thumb->slideSpeed());

    // Turned by 90 degrees, "down" runs along the bar.
    uiScrollButton* turned = tall->thumb();
    EXPECT_EQ(0, uiScrollButton::s_onSlideRight(0, turned, nullptr, 1));
    EXPECT_EQ(1, uiScrollButton::s_onSlideDown(0, turned, nullptr, 1));
    h->update(0.1f);
    EXPECT_FLOAT_EQ(5.0f, tall->value());
}

TEST_F(ScrollBarTest, IntegerSlidingStepsWholeValuesAtAPace)
{
    b->setInteger(true);
    b->setValue(10);
    uiScrollButton* thumb = b->thumb();
    uiScrollButton::s_onSlide(0, thumb, nullptr, 0.4f, 0.0f);
    h->update(0.1f);
    EXPECT_FLOAT_EQ(10.0f, b->value()) << "0.4 rounds to no step";
    uiScrollButton::s_onSlide(0, thumb, nullptr, 1.0f, 0.0f);
    h->update(0.1f);
    EXPECT_FLOAT_EQ(11.0f, b->value()) << "the first step comes at once";
    // Three more frames gather 0.3 s but bring no step; the fourth does, which fits a check made
    // before a frame adds its own time.
    for (int i = 0; i < 3; ++i)
        h->update(0.1f);
    EXPECT_FLOAT_EQ(11.0f, b->value());
    h->update(0.1f);
    EXPECT_FLOAT_EQ(12.0f, b->value()) << "then once more than 0.25 s have gathered";

    // Stops the slide first, or the frame below would step the value on from 30.
    uiScrollButton::s_onSlide(0, thumb, nullptr, 0.0f, 0.0f);
    b->setValue(30);
    frame();
    // A point of drag is worth 80 / 208, about 0.38, and rounds to no step. Eight points are worth
    // about 3.08 and give three.
    b->dragThumb(1.0f);
    EXPECT_FLOAT_EQ(30.0f, b->value()) << "less than one whole step";
    b->dragThumb(8.0f);
    EXPECT_FLOAT_EQ(33.0f, b->value());
}

// The track: 20 to 280 in the bar, the thumb 52 long (a fifth of it).
TEST_F(ScrollBarTest, ATouchOnTheTrackBringsTheThumbsMiddleThere)
{
    const float length = b->thumb()->width();
    ASSERT_FLOAT_EQ(52.0f, length);
    touch->post(1, {{1, 1, 300, 110}});
    touch->post(2, {{1, 4, 300, 110}});
    frame();
    // The touch is at 200 in the bar, so the thumb should start at 200 - 26 = 174. That is 154 of
    // its 208 points of travel, a value of about 59.2.
    EXPECT_NEAR(80.0f * (200.0f - length / 2 - 20.0f) / (260.0f - length), b->value(), 0.01f);
    EXPECT_NEAR(200.0f - length / 2, thumbX(), 0.01f);
    EXPECT_EQ((Trace {"ValueChanged:Bar"}), takeControlTrace());

    // Past the end of the track the thumb stops at its end.
    touch->post(1, {{1, 1, 375, 110}});
    touch->post(2, {{1, 4, 375, 110}});
    // 375 is 275 in the bar and asks for a thumb start of 249, but the last possible start is 280
    // - 52 = 228.
    EXPECT_FLOAT_EQ(80.0f, b->value());
    // A touch on a step button steps, and does not jump.
    const float before = b->value();
    // 110 is 10 in the bar, on the "dec" button. A jump to that place would give 0, so a value
    // above 70 shows that at most a small step was made.
    touch->post(1, {{1, 1, 110, 110}});
    touch->post(2, {{1, 4, 110, 110}});
    EXPECT_LE(b->value(), before);
    EXPECT_GT(b->value(), 70.0f);
}

// A bar whose children are moved by an origin offset (its track's art
// starts before its content): the thumb's middle still comes to the touch.
TEST_F(ScrollBarTest, ATouchOnTheTrackOfAnOffsetBarBringsTheThumbsMiddleThere)
{
    // The touch is 100 in the bar. If the jump left the offset out, the thumb would land 12 points
    // to the left, far outside the tolerance of 0.5.
    const float offset[3] = {-12.0f, 0.0f, 0.0f};
    b->setOriginOffset(offset);
    frame();
    touch->post(1, {{1, 1, 200, 110}});
    touch->post(2, {{1, 4, 200, 110}});
    frame();
    const float* drawn = b->thumb()->screenRect();
    EXPECT_NEAR(200.0f, 0.5f * (drawn[0] + drawn[2]), 0.5f) << drawn[0] << " .. " << drawn[2];
}
