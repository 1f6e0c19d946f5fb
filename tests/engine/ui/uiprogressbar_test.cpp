/*
 * Checks how a progress bar turns values into a stored value, events, a "Finished" effect and the
 * width of its "progress" child. The fixture builds three bars from dialog text: a plain one, one
 * that wraps and one whose eased moves take no time. The bars report into a control trace that is
 * emptied by each reading, so a test has to read it at the right moments to count only the events
 * it means. Values set directly apply at once, while eased moves need frames to run.
 */
#include <string>
#include <vector>

#include "tests/engine/ui/uispritefixture.h"

namespace {

// Hears the bar's value before it changes.
class ValueListener : public uiControlListener {
public:
    int onControlEvent(uiControlEvent* event) override
    {
        // One entry looks like "3@40": the event's kind, then the value the sender still holds,
        // cut to a whole number. The cast relies on the listener being set on progress bars only.
        heard.push_back(std::to_string(event->kind) + "@" +
            std::to_string(static_cast<int>(static_cast<uiProgressBar*>(event->sender)->value())));
        return 1;
    }
    std::vector<std::string> heard;
};

class uiProgressBarTest : public SpriteWidgetTest {
protected:
    void SetUp() override
    {
        SpriteWidgetTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // code below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        const std::string finished = alias("Finished");
        dialog = show("   uiProgressBar Bar\n   {\n      Width = 200.0\n      Height = 20.0\n" + finished +
            "      uiFrame progress\n      {\n         Height = 20.0\n      }\n   }\n"
            "   uiProgressBar Wrapped\n   {\n      Wrap = true\n" +
            finished +
            "   }\n"
            "   uiProgressBar Quick\n   {\n      LerpDuration = 0.0\n      Value = 10.0\n   }\n");
        ASSERT_NE(nullptr, dialog);
        bar = find<uiProgressBar>(dialog, "Bar");
        ASSERT_NE(nullptr, bar);
        // Drops what loading the dialog reported, so the first changes() of a test starts from
        // zero.
        takeControlTrace();
    }

    // The "ValueChanged" events the client got since the last call.
    int changes()
    {
        int n = 0;
        // Reading the trace also empties it; rfind with position 0 matches only at the start of a
        // line.
        for (const std::string& line : takeControlTrace())
            n += line.rfind("ValueChanged:", 0) == 0;
        return n;
    }
    static bool finished(uiProgressBar* b) { return b->isEffectPlaying("Finished", 0) != 0; }

    uiDialog* dialog = nullptr;
    uiProgressBar* bar = nullptr;
};

TEST_F(uiProgressBarTest, ValuesAreClampedOrWrappedAndReportedOnce)
{
    struct Case {
        const char* bar;
        float value;
        float expected;
        int reports;
        bool finished;
    };
    // The rows run in order on the same bars, so each starts from the value the row before left.
    // Wrapped keeps 100 as a full bar instead of turning it into 0, and 290 becomes 90, which -10
    // had already set, so nothing is reported.
    const Case cases[] = {
        {"Bar", 150, 100, 1, true},
        {"Bar", 100, 100, 0, true},
        {"Bar", -5, 0, 1, false},
        {"Wrapped", 150, 50, 1, false},
        {"Wrapped", 100, 100, 1, true},
        {"Wrapped", -10, 90, 1, false},
        {"Wrapped", 290, 90, 0, false},
    };
    for (const Case& c : cases) {
        uiProgressBar* b = find<uiProgressBar>(dialog, c.bar);
        ASSERT_NE(nullptr, b);
        b->setValue(c.value);
        frame();
        EXPECT_EQ(c.expected, b->value()) << c.bar << " " << c.value;
        EXPECT_EQ(c.reports, changes()) << c.bar << " " << c.value;
        EXPECT_EQ(c.finished, finished(b)) << c.bar << " " << c.value;
    }
    EXPECT_EQ(10.0f, find<uiProgressBar>(dialog, "Quick")->value()) << "the file's value";
}

TEST_F(uiProgressBarTest, TheListenerHearsBeforeTheValueChanges)
{
    ValueListener listener;
    bar->setListener(&listener);
    bar->setValue(40);
    bar->setValue(40);
    bar->setValue(60);
    // The second setValue(40) changes nothing and is not heard; the move to 60 is heard while the
    // bar still holds 40.
    EXPECT_EQ((std::vector<std::string> {"3@0", "3@40"}), listener.heard);
    // The listener is a local that dies before the bar, so it has to be detached here.
    bar->setListener(nullptr);
}

TEST_F(uiProgressBarTest, EasedMovesReportEveryFrameAndEndAtTheTarget)
{
    bar->lerpToValue(50);
    EXPECT_EQ(0.0f, bar->value()) << "nothing moves before the next frame";
    // Five frames make 0.25 s and half the way, 25 of 50, with one event per frame.
    frames(5, 0.05f);
    EXPECT_NEAR(25.0f, bar->value(), 0.1f);
    EXPECT_EQ(5, changes());
    frames(6, 0.05f);
    EXPECT_NEAR(50.0f, bar->value(), 1e-3f);
    // Empties the trace of the last frames of the move, so the next count covers only the two
    // frames after it.
    changes();
    frames(2, 0.05f);
    EXPECT_EQ(0, changes()) << "the move is over";

    // Setting a value ends a move where it is.
    bar->lerpToValue(100);
    frames(2, 0.05f);
    bar->setValue(30);
    frames(10, 0.05f);
    EXPECT_EQ(30.0f, bar->value());

    uiProgressBar* quick = find<uiProgressBar>(dialog, "Quick");
    quick->lerpToValue(40);
    EXPECT_EQ(10.0f, quick->value());
    frame();
    EXPECT_EQ(40.0f, quick->value()) << "no duration: the next frame jumps";
}

TEST_F(uiProgressBarTest, TheProgressChildShowsTheShare)
{
    ASSERT_NE(nullptr, bar->progress()) << "found by name, ignoring case";
    bar->setValue(25);
    // 25 of 100 in a bar 200 wide gives 50.
    EXPECT_EQ(50.0f, bar->progress()->width());
    bar->setValue(100);
    ASSERT_TRUE(finished(bar));
    changes();
    // Doubling the range halves the share, so the child shrinks from 200 to 100 while the value
    // stays and no event is sent.
    bar->setRange(200);
    EXPECT_EQ(100.0f, bar->value());
    EXPECT_EQ(0, changes());
    EXPECT_EQ(100.0f, bar->progress()->width());
    EXPECT_TRUE(finished(bar)) << "only a change of value starts or stops it";

    uiWidget* child = bar->progress();
    // The child is taken out before it is destroyed, and the bar must forget it at that point, or
    // the later setValue would reach a dead widget.
    bar->removeChild(child);
    EXPECT_EQ(nullptr, bar->progress());
    child->destroy();
    bar->setValue(10);
    EXPECT_EQ(10.0f, bar->value()) << "a bar without its child still keeps its value";
}

}  // namespace
