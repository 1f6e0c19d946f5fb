/*
 * Drives tooltips by hover, focus and time, and checks when they show and hide and where they are
 * drawn. The fixture builds a dialog from interface text for each test, and the tests move time by
 * hand with step(), so a delay runs out only when the seconds passed add up to it. Hover and focus
 * are set on the owning frame, while the outcome is read from the tooltip after a step.
 */
#include "engine/ui/uitooltip.h"

#include "engine/ui/uiwidgetkit.h"
#include "tests/engine/ui/uicontrolfixture.h"

namespace {

// In a dialog at (10, 20): "Owner" at (100, 100) holds a 50-point "Body"
// and "Tip" (delay 1 s, 300 points wide, looping "Show" and "Hide");
// "Other" at (0, 300) holds "Loose" (delay 0, no effects, placed relative
// to the dialog at (500, 0)).
class TooltipTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // The hooks go in before the dialog is built, so they are already in place when its
        // tooltips are made.
        uiWidgetKit::s_installHooks();
        dialog = showDialog("D",
            "   Position = [ 10.0, 20.0, 0.0 ]\n"
            "   uiFrame Owner\n   {\n      Position = [ 100.0, 100.0, 0.0 ]\n"
            "      uiFrame Body\n      {\n         Width = 50.0\n         Height = 50.0\n      }\n"
            "      uiTooltip Tip\n      {\n         Delay = 1.0\n         Width = 300.0\n"
            "         Height = 300.0\n" +
                alias("Show") + alias("Hide") +
                "      }\n   }\n   uiFrame Other\n   {\n      Position = [ 0.0, 300.0, 0.0 ]\n"
                "      uiTooltip Loose\n      {\n         Delay = 0.0\n"
                "         PosRelative = false\n         Position = [ 500.0, 0.0, 0.0 ]\n"
                "         Width = 40.0\n         Height = 40.0\n      }\n   }\n");
        // A fatal failure here ends SetUp, and gtest then skips the test body, so the tests use
        // these pointers without checking them.
        ASSERT_NE(nullptr, dialog);
        owner = find<uiFrame>(dialog, "Owner");
        other = find<uiFrame>(dialog, "Other");
        tip = find<uiTooltip>(dialog, "Owner.Tip");
        loose = find<uiTooltip>(dialog, "Other.Loose");
        ASSERT_TRUE(owner && other && tip && loose);
    }
    void TearDown() override
    {
        // The hooks are static and would outlast this test, so they are cleared before the base
        // class takes down the rest.
        uiFrame::s_setTooltipHooks(nullptr);
        ControlTest::TearDown();
    }
    void step(float seconds) { h->update(seconds); }

    uiDialog* dialog = nullptr;
    uiFrame* owner = nullptr;
    uiFrame* other = nullptr;
    uiTooltip* tip = nullptr;
    uiTooltip* loose = nullptr;
};

}  // namespace

TEST_F(TooltipTest, ShowsAfterTheDelayAndHidesAfterItsEffect)
{
    ASSERT_EQ(tip, owner->tooltip());
    EXPECT_EQ(0, tip->isVisible());

    // A hover shorter than the delay never shows it.
    owner->setHover(1);
    // Half of the 1 s delay has passed: the tooltip is waiting, not shown.
    step(0.5f);
    EXPECT_EQ(1, tip->isPending());
    owner->setHover(0);
    step(0.5f);
    EXPECT_EQ(0, tip->isVisible());
    // Losing the hover starts "Hide" even for a tooltip that was still waiting.
    EXPECT_EQ(1, tip->isEffectPlaying("Hide", 0));

    // Hovered again while "Hide" plays: the delay starts over.
    owner->setHover(1);
    // Together 1.2 s, past the delay, yet the tooltip is still hidden after the second step. It
    // shows in the frame after that, which the step of zero seconds provides.
    step(0.6f);
    step(0.6f);
    EXPECT_EQ(0, tip->isVisible());
    step(0.0f);
    EXPECT_EQ(1, tip->isVisible());
    EXPECT_EQ(1, tip->isEffectPlaying("Show", 0));
    EXPECT_EQ(0, tip->isEffectPlaying("Hide", 0));
    EXPECT_EQ(0, tip->isPending());

    owner->setHover(0);
    step(0.1f);
    EXPECT_EQ(1, tip->isVisible()) << "visible while its Hide plays";
    EXPECT_EQ(1, tip->isHiding());
}

TEST_F(TooltipTest, NoDelayShowsAtOnceAndAMissingHideHidesNextFrame)
{
    // Focus brings up a tooltip as hover does.
    other->setFocus(1);
    step(0.0f);
    EXPECT_EQ(1, loose->isVisible());
    other->setFocus(0);
    // "Loose" has no "Hide" effect to wait for, so one frame is enough.
    step(0.0f);
    EXPECT_EQ(0, loose->isVisible());
    EXPECT_EQ(0, loose->isHiding());
}

TEST_F(TooltipTest, StaysOutOfBoundsHitsAndItsOwnersNode)
{
    owner->setHover(1);
    // The first step uses up the delay and the second is the frame that shows the tooltip.
    step(1.0f);
    step(0.0f);
    ASSERT_EQ(1, tip->isVisible());
    EXPECT_FLOAT_EQ(50.0f, owner->bounds()[2] - owner->bounds()[0]) << "the tooltip does not grow its owner";
    // (20, 20) lies within the tooltip's 300 by 300 as well as within Body, so its size alone
    // would make it a hit.
    EXPECT_EQ(nullptr, tip->getControlAt(20, 20, 1, 0));
    EXPECT_NE(tip, owner->getControlAt(20, 20, 1, 0));
    EXPECT_EQ(dialog->getSceneNode(), m_gfx->getSceneNodeParent(tip->getSceneNode()))
        << "drawn above the dialog's other widgets";

    // Relative to the dialog, the owner's place does not move it.
    EXPECT_FLOAT_EQ(510.0f, loose->worldMatrix()[12]);
    EXPECT_FLOAT_EQ(20.0f, loose->worldMatrix()[13]);
    // "Tip" does follow its owner: 10 + 100 and 20 + 100.
    EXPECT_FLOAT_EQ(110.0f, tip->worldMatrix()[12]);
    EXPECT_FLOAT_EQ(120.0f, tip->worldMatrix()[13]);
    const float moved[3] = {0.0f, 400.0f, 0.0f};
    other->setPosition(moved);
    step(0.0f);
    EXPECT_FLOAT_EQ(20.0f, loose->worldMatrix()[13]);
}
