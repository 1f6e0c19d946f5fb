/*
 * Runs the display change dialog against counters instead of a real platform. changeDisplay()
 * raises s_changes and runs a frame, the dialog reads the count through the installed hooks, and
 * its effects come back in s_reverts and s_held. The counters sit at file scope and outlive a
 * fixture, so SetUp() resets them before it installs the hooks.
 */
#include "engine/ui/uidialogdisplaychange.h"

#include "engine/ui/uitextwidget.h"
#include "engine/ui/uitriggercontrol.h"
#include "engine/ui/uiwidgetkit.h"
#include "tests/engine/ui/uicontrolfixture.h"
#include "tests/engine/ui/uitextfixture.h"

namespace {

unsigned s_changes = 0;
int s_reverts = 0;
int s_held = -1;  // the client the question holds, -1 for none

// Command repeats the name, so a tap on Confirm sends "Confirm". std::to_string writes six
// decimals: 100 stands in the file as 100.000000.
std::string button(const char* name, float x)
{
    return std::string("   uiButton ") + name + "\n   {\n      Command = \"" + name + "\"\n      Position = [ " +
        std::to_string(x) + ", 300.0, 0.0 ]\n      Width = 100.0\n      Height = 40.0\n   }\n";
}

// The platform's display changes counted here; the dialog file has a
// 2.5-second countdown and the two answers at (100, 300) and (300, 300).
class DisplayChangeTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        uiWidgetKit::s_installHooks();
        path = writeFile("display.ui",
            "uiDialogDisplayChange Display\n{\n   zOrder = TOPMOST\n   RevertDelay = 2.5\n"
            "   uiTextWidget Revert_Timer\n   {\n      Text = \"back in %d\"\n   }\n" +
                button("Confirm", 100) + button("Revert", 300) + "}\n");
        display = {[]() { return s_changes; }, []() { ++s_reverts; }, path.c_str(),
            [](int32_t client, uiDialog*, int on) { s_held = on ? client : -1; }};
        s_changes = 0;
        s_reverts = 0;
        s_held = -1;
        uiDialogDisplayChange::s_installHooks(&display);
        // The game's own screen under it.
        ASSERT_NE(nullptr, showDialog("Screen", ""));
    }
    void TearDown() override
    {
        // The hooks were given the address of a fixture member, so they are withdrawn before that
        // member is destroyed.
        uiDialogDisplayChange::s_installHooks(nullptr);
        ControlTest::TearDown();
    }
    // Returns null when no dialog is found. A second change gives back the same object, which the
    // show-again test checks.
    uiDialogDisplayChange* changeDisplay()
    {
        ++s_changes;
        frame();
        Object* shown = Object::find(h, &uiDialogDisplayChange::s_type, "...Display", 0);
        return shown ? static_cast<uiDialogDisplayChange*>(shown) : nullptr;
    }
    // Both events are posted before the single frame that handles them. Confirm starts at (100,
    // 300) and is 100 by 40, so (150, 320) is its middle.
    void tap(float x, float y)
    {
        touch->post(1, {{1, 1, x, y}});
        touch->post(2, {{1, 4, x, y}});
        frame();
    }
    std::string timer(uiDialogDisplayChange* d) { return utf8Of(d->timerText()->displayText()); }

    std::string path;
    uiDialogDisplayChange::Display display;
};

}  // namespace

TEST_F(DisplayChangeTest, AChangeAsksAndConfirmKeepsIt)
{
    frame();
    EXPECT_EQ(nullptr, Object::find(h, &uiDialogDisplayChange::s_type, "...Display", 0)) << "no change, no question";
    uiDialogDisplayChange* d = changeDisplay();
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("back in 3", timer(d)) << "2.5 s show as 3";
    EXPECT_EQ(3, s_held) << "the question holds its client";
    tap(150, 320);
    EXPECT_EQ(1, d->isAnswered()) << "the held client left the command to the dialog";
    EXPECT_EQ(-1, s_held) << "answered: the client goes on";
    EXPECT_EQ(0, s_reverts);
    frame();
    frame();
    // d is read after it has left the tree, so the dialog object must outlive its removal.
    EXPECT_EQ(nullptr, d->getParent()) << "gone once its (empty) trans-out has played";
}

TEST_F(DisplayChangeTest, TheCountdownRevertsWhenNobodyAnswers)
{
    uiDialogDisplayChange* d = changeDisplay();
    ASSERT_NE(nullptr, d);
    // The text is the remaining time rounded up: 2.5 - 1 leaves 1.5, shown as 2, then 0.5, shown
    // as 1. The third step goes past zero, where the text stops at 0 and the revert is counted.
    const struct {
        float dt;
        const char* shown;
        int reverts;
    } steps[] = {{1.0f, "back in 2", 0}, {1.0f, "back in 1", 0}, {1.0f, "back in 0", 1}};
    for (const auto& s : steps) {
        h->update(s.dt);
        EXPECT_EQ(s.shown, timer(d));
        EXPECT_EQ(s.reverts, s_reverts);
    }
    EXPECT_EQ(1, d->isAnswered());
}

TEST_F(DisplayChangeTest, RevertInAnyCaseAndAShowAgainKeepsTheFormat)
{
    uiDialogDisplayChange* d = changeDisplay();
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(1, d->onCommand("revert"));
    EXPECT_EQ(1, s_reverts);
    EXPECT_EQ(0, d->onCommand("Other"));
    frame();
    // This text has no %d, so a dialog that took its format again at the second showing could not
    // produce "back in 3".
    d->timerText()->showTextUtf8("changed");
    ASSERT_EQ(d, changeDisplay());
    EXPECT_EQ("back in 3", timer(d)) << "the format taken the first time";
    EXPECT_EQ(0, d->isAnswered());
    EXPECT_EQ(3, s_held);
}

TEST_F(DisplayChangeTest, HiddenUnansweredItLetsTheClientGoOn)
{
    ASSERT_NE(nullptr, changeDisplay());
    ASSERT_EQ(3, s_held);
    // Hiding alone has to release the hold here, since no command is ever given.
    h->hideDialog(path.c_str());
    frame();
    EXPECT_EQ(-1, s_held);
}
