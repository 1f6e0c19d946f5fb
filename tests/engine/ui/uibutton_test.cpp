/*
 * Presses buttons by touch, mouse, select and direct calls, and checks what each press sends and
 * which effects it starts or stops. A press only marks the button; the release sends a command and
 * then a selected notice, recorded in order in a trace that the tests take. A command goes to the
 * client first and reaches the dialog when the client does not take it. Because a button sends one
 * command per frame, a test that wants a second one has to call frame() first.
 */
#include "tests/engine/ui/uicontrolfixture.h"

namespace {

typedef std::vector<std::string> Trace;

// Records the kinds it sees and, when set, turns an activation into another kind.
class tsListener : public uiControlListener {
public:
    int onControlEvent(uiControlEvent* event) override
    {
        // The kind is noted before it is rewritten, so kinds holds what the button sent and not
        // what it got back.
        kinds.push_back(event->kind);
        if (event->kind == UI_EVENT_ACTIVATED && rewrite != -1)
            event->kind = rewrite;
        return 0;
    }
    std::vector<int> kinds;
    // -1 leaves events as they come.
    int rewrite = -1;
};

// "OK" (command "Go") and "Quiet" (no command) side by side in a panel at
// (100, 100) of a dialog that traces its onCommand; every state effect of
// the buttons is an alias of an effect that runs until stopped.
class ButtonTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        std::string effects;
        for (const char* name : {"Idle", "Hover", "Focus", "Disabled", "Pressed"})
            effects += alias(name);
        // On screen OK covers x 100 to 200 and Quiet x 300 to 400, both y 100 to 200. So (150,
        // 150) hits OK, (350, 150) hits Quiet and (800, 500) hits neither. The cast depends on the
        // type name passed last.
        dialog = static_cast<tsCommandDialog*>(showDialog("D",
            "   Width = 960.0\n   Height = 640.0\n   uiFrame Panel\n   {\n"
            "      Position = [ 100.0, 100.0, 0.0 ]\n      Width = 400.0\n      Height = 200.0\n"
            "      uiButton OK\n      {\n         Width = 100.0\n         Height = 100.0\n"
            "         Command = \"Go\"\n" +
                effects +
                "      }\n      uiButton Quiet\n      {\n         Position = [ 200.0, 0.0, 0.0 ]\n"
                "         Width = 100.0\n         Height = 100.0\n" +
                effects + "      }\n   }\n",
            "tsCommandDialog"));
        ASSERT_NE(nullptr, dialog);
        ok = find<uiButton>(dialog, "Panel.OK");
        quiet = find<uiButton>(dialog, "Panel.Quiet");
        ASSERT_TRUE(ok && quiet);
        // Drops whatever was traced while the dialog was shown, so each test starts from an empty
        // trace.
        takeControlTrace();
    }
    static int playing(uiButton* b, const char* effect) { return b->isEffectPlaying(effect, 0); }
    // Begins and ends a touch under one id without a frame between. Different end coordinates lift
    // it somewhere else, and taps = 0 makes a touch that does not press.
    void tap(int id, float x, float y, float endX, float endY, int taps = 1)
    {
        touch->post(1, {{id, 1, x, y, taps}});
        touch->post(2, {{id, 4, endX, endY, taps}});
    }

    tsCommandDialog* dialog = nullptr;
    uiButton* ok = nullptr;
    uiButton* quiet = nullptr;
};

}  // namespace

TEST_F(ButtonTest, ATapSendsTheCommandThenSelected)
{
    touch->post(1, {{1, 1, 150, 150}});
    EXPECT_EQ(1, ok->isPressed());
    EXPECT_EQ(1, playing(ok, "Pressed"));
    EXPECT_TRUE(controlTrace().empty());

    touch->post(2, {{1, 4, 150, 150}});
    EXPECT_EQ(0, ok->isPressed());
    EXPECT_EQ(0, playing(ok, "Pressed"));
    EXPECT_EQ((Trace {"Command:Go@3", "dialog:Go", "Selected:OK"}), takeControlTrace())
        << "the client did not take it, so the dialog gets it";
    EXPECT_EQ(1, h->canReceiveCursor(quiet)) << "the capture is released";

    // A new frame is needed before the second tap, or OK would send no second command. With
    // clientHandles set the client takes it, and the dialog line disappears from the trace.
    frame();
    clientHandles = 1;
    tap(2, 150, 150, 150, 150);
    EXPECT_EQ((Trace {"Command:Go@3", "Selected:OK"}), takeControlTrace());
}

TEST_F(ButtonTest, TouchesThatDoNotEndOnTheButtonOrHaveNoTapDoNotClick)
{
    touch->post(1, {{1, 1, 150, 150}});
    touch->post(4, {{1, 3, 800, 500}});
    EXPECT_EQ(1, ok->isPressed()) << "moving off keeps it pressed";
    // Capture is held per touch, so the query needs a point with the same identity as the posted
    // touch, 1.
    inpTouchPoint finger = {};
    finger.identity = reinterpret_cast<void*>(1);
    EXPECT_EQ(1, h->hasCursorCapture(&finger, ok));
    EXPECT_EQ(0, h->canReceiveCursor(quiet));
    touch->post(2, {{1, 4, 800, 500}});
    EXPECT_EQ(0, ok->isPressed());
    EXPECT_EQ(0, playing(ok, "Pressed"));
    EXPECT_EQ(1, h->canReceiveCursor(quiet));
    EXPECT_TRUE(takeControlTrace().empty());

    tap(2, 150, 150, 150, 150, 0);
    EXPECT_TRUE(takeControlTrace().empty()) << "tap count 0 does not press";

    // A second finger on a pressed button is ignored; a touch that begins
    // while another widget holds the capture does not press.
    touch->post(1, {{3, 1, 150, 150}});
    touch->post(1, {{3, 2, 150, 150}, {4, 1, 160, 160}, {5, 1, 350, 150}});
    EXPECT_EQ(0, quiet->isPressed());
    // Touches 4 and 5 lift while 3 stays down, so nothing is sent until 3 lifts.
    touch->post(2, {{3, 2, 150, 150}, {4, 4, 160, 160}, {5, 4, 350, 150}});
    EXPECT_TRUE(takeControlTrace().empty());
    touch->post(2, {{3, 4, 150, 150}});
    EXPECT_EQ((Trace {"Command:Go@3", "dialog:Go", "Selected:OK"}), takeControlTrace());
}

TEST_F(ButtonTest, OneCommandPerControlPerFrame)
{
    ok->trigger(1);
    ok->trigger(0);
    ok->trigger(1);
    ok->trigger(0);
    quiet->trigger(1);
    quiet->trigger(0);
    EXPECT_EQ((Trace {"Command:Go@3", "dialog:Go", "Selected:OK", "Selected:OK", "Selected:Quiet"}), takeControlTrace())
        << "the second click of OK in the frame sends no command; an empty command is not sent";
    frame();
    // A plain trigger control sends on release, empty or not, and never asks the dialog.
    uiTriggerControl* plain = new uiTriggerControl();
    plain->setName("Plain");
    find<uiFrame>(dialog, "Panel")->addChild(plain, nullptr);
    // One press and two releases: the extra release adds nothing to the trace.
    plain->trigger(1);
    plain->trigger(0);
    plain->trigger(0);
    EXPECT_EQ((Trace {"Command:@3"}), takeControlTrace());
    ok->trigger(1);
    ok->trigger(0);
    EXPECT_EQ((Trace {"Command:Go@3", "dialog:Go", "Selected:OK"}), takeControlTrace());
}

TEST_F(ButtonTest, AListenerSeesActivationsAndHeldFramesAndMayStopTheCommand)
{
    tsListener listener;
    ok->setListener(&listener);
    // Turning the activation into a held event suppresses the command, but the selected notice
    // still follows, so a listener can stop one without the other.
    listener.rewrite = UI_EVENT_HELD;
    tap(1, 150, 150, 150, 150);
    EXPECT_EQ((Trace {"Selected:OK"}), takeControlTrace()) << "no command and no dialog call";
    EXPECT_EQ((std::vector<int> {0}), listener.kinds);

    listener.kinds.clear();
    touch->post(1, {{2, 1, 150, 150}});
    // Each frame the touch is down reports one held event, and the press itself reports none.
    frame();
    frame();
    EXPECT_EQ((std::vector<int> {1, 1}), listener.kinds) << "held while on the touch's path";
    touch->post(2, {{2, 4, 150, 150}});
    // The listener is a local, while the button lives on into TearDown, so it has to be detached
    // before the test returns.
    ok->setListener(nullptr);
}

TEST_F(ButtonTest, DisabledControlsRefuseAndShowIt)
{
    // Disabled in mid-press, OK has to give up the touch: lifting it over the button afterwards
    // sends nothing, and a fresh tap does not press.
    touch->post(1, {{1, 1, 150, 150}});
    ok->setEnabled(0);
    EXPECT_EQ(0, ok->isPressed()) << "disabling drops the pressed state";
    EXPECT_EQ(0, playing(ok, "Pressed"));
    EXPECT_EQ(1, playing(ok, "Disabled"));
    EXPECT_EQ(0, playing(ok, "Idle"));
    touch->post(2, {{1, 4, 150, 150}});
    tap(2, 150, 150, 150, 150);
    EXPECT_EQ(0, playing(ok, "Pressed"));
    // The middle of the 100 by 100 button, in its own coordinates, finds no control while the
    // button is disabled.
    EXPECT_EQ(nullptr, ok->getControlAt(50, 50, 1, 0));
    EXPECT_EQ(0, uiButton::s_onCursorPress(0, ok, nullptr, 1));
    EXPECT_EQ(0, ok->isPressed());
    EXPECT_TRUE(takeControlTrace().empty());

    ok->setEnabled(1);
    EXPECT_EQ(0, playing(ok, "Disabled"));
    EXPECT_EQ(1, playing(ok, "Idle"));
    // The dialog's switch disables command-bearing controls the same way.
    ok->setCommandEnabled(0);
    EXPECT_EQ(0, ok->isEnabled());
    EXPECT_EQ(1, playing(ok, "Disabled"));
    // The dialog finds OK by its plain name, although the button sits inside Panel.
    dialog->enableControl("OK");
    EXPECT_EQ(1, ok->isEnabled());
}

TEST_F(ButtonTest, FocusMovesReachButtonsAndSelectClicks)
{
    EXPECT_EQ(ok, dialog->firstControl());
    EXPECT_EQ(quiet, dialog->lastControl());
    // With nothing focused yet, next goes to the first control.
    uiDialog::s_onControlNext(0, dialog, nullptr, 1);
    EXPECT_EQ(ok, dialog->focusedControl());
    EXPECT_EQ(1, playing(ok, "Focus"));
    EXPECT_EQ(quiet, dialog->moveFocus(3)) << "right of OK";
    EXPECT_EQ(0, playing(ok, "Focus"));
    EXPECT_EQ(1, playing(quiet, "Focus"));
    EXPECT_EQ(ok, dialog->moveFocus(2));

    // A select press and release clicks just as a touch does, and STATE_SELECT_HELD is set only in
    // between.
    uiButton::s_onSelectPress(0, ok, nullptr, 1);
    EXPECT_EQ(1, ok->isPressed());
    EXPECT_NE(0, ok->stateBits() & uiWidget::STATE_SELECT_HELD);
    EXPECT_EQ(1, playing(ok, "Pressed"));
    uiButton::s_onSelectPress(0, ok, nullptr, 0);
    EXPECT_EQ(0, ok->isPressed());
    EXPECT_EQ(0, ok->stateBits() & uiWidget::STATE_SELECT_HELD);
    EXPECT_EQ((Trace {"Command:Go@3", "dialog:Go", "Selected:OK"}), takeControlTrace());

    // Disabling the focused control on a touch path drops its focus and its cursors.
    touch->post(1, {{1, 1, 150, 150}});
    ok->setEnabled(0);
    EXPECT_EQ(0, ok->hasFocus());
    EXPECT_EQ(0, ok->widgetBits() & uiWidget::WIDGET_ON_CURSOR_PATH);
    // An unfocused one lets go of them too: a disabled control holds no touch.
    touch->post(1, {{2, 1, 350, 150}});
    quiet->setEnabled(0);
    EXPECT_EQ(0, quiet->widgetBits() & uiWidget::WIDGET_ON_CURSOR_PATH);
    // Disabling has already dropped both touches, so lifting them over the buttons clicks nothing.
    touch->post(2, {{1, 4, 150, 150}, {2, 4, 350, 150}});
    EXPECT_TRUE(takeControlTrace().empty());
}

TEST_F(ButtonTest, TheMouseButtonPressesTheHoveredButton)
{
    h->setHoverTarget(ok);
    EXPECT_EQ(ok, h->topHover());
    EXPECT_EQ(1, playing(ok, "Hover"));
    uiButton::s_onCursorPress(0, ok, nullptr, 1);
    EXPECT_EQ(1, ok->isPressed());
    EXPECT_NE(0, ok->stateBits() & uiWidget::STATE_HELD);

    // Off the button while held: it stays on the stack, unhovered, "Pressed" stopped.
    h->setHoverTarget(quiet);
    EXPECT_EQ(ok, h->topHover());
    EXPECT_EQ(0, playing(ok, "Hover"));
    EXPECT_EQ(0, playing(ok, "Pressed"));
    h->setHoverTarget(ok);
    EXPECT_EQ(1, playing(ok, "Pressed"));
    uiButton::s_onCursorPress(0, ok, nullptr, 0);
    EXPECT_EQ(0, ok->isPressed());
    EXPECT_EQ((Trace {"Command:Go@3", "dialog:Go", "Selected:OK"}), takeControlTrace());

    // Released off the button: no click.
    uiButton::s_onCursorPress(0, ok, nullptr, 1);
    // Moving the hover away before the release is what cancels the click; with the hover back on
    // OK, as above, the same release sends the command.
    h->setHoverTarget(quiet);
    uiButton::s_onCursorPress(0, ok, nullptr, 0);
    EXPECT_EQ(0, ok->isPressed());
    EXPECT_TRUE(takeControlTrace().empty());
}

TEST_F(ButtonTest, AButtonDisabledWhilePressedLetsTheOthersAnswer)
{
    touch->post(1, {{1, 1, 150, 150}});
    ASSERT_EQ(1, ok->isPressed());
    // Disabling OK must also free its capture, or touch 2 could not press Quiet while touch 1 is
    // still down. The trace is emptied next so that only the later touches count.
    ok->setCommandEnabled(0);
    takeControlTrace();
    touch->post(1, {{1, 2, 150, 150}, {2, 1, 350, 150}});
    touch->post(2, {{1, 2, 150, 150}, {2, 4, 350, 150}});
    EXPECT_EQ((Trace {"Selected:Quiet"}), takeControlTrace()) << "the capture went with the disabled button";
    touch->post(2, {{1, 4, 150, 150}});
    EXPECT_TRUE(takeControlTrace().empty()) << "the disabled button does not click on the lift";
}

// The game's own press look: shrunk and darker while held, at rest again
// soon after the release.
TEST_F(ButtonTest, TheShippedPressLookEndsWithTheRelease)
{
    uiDialog* d = showDialog("Shipped",
        "   Width = 960.0\n   Height = 640.0\n   TakeFocus = true\n"
        "   uiButton Big\n   {\n      Width = 200.0\n      Height = 200.0\n"
        "      objEffectMap Pressed\n      {\n         Effect = ~" ZARVO_SOURCE_DIR
        "/data/effects/button_press.ofx\n      }\n   }\n");
    ASSERT_NE(nullptr, d);
    uiButton* big = find<uiButton>(d, "Big");
    ASSERT_NE(nullptr, big);
    touch->post(1, {{1, 1, 100, 100}});
    // 20 steps of 0.05 make a full second held, and the six after the release give the effect 0.3
    // seconds to return to rest. A change to the effect file that takes longer fails this test.
    for (int i = 0; i < 20; ++i)
        h->update(0.05f);
    EXPECT_LT(big->scale()[0], 0.99f) << "held down, it sinks";
    EXPECT_LT(big->colour()[0], 0.99f) << "and darkens";
    touch->post(2, {{1, 4, 100, 100}});
    for (int i = 0; i < 6; ++i)
        h->update(0.05f);
    EXPECT_FLOAT_EQ(1.0f, big->scale()[0]) << "let go, it is back to its rest size";
    EXPECT_FLOAT_EQ(1.0f, big->colour()[0]);
    EXPECT_EQ(0, big->isEffectPlaying("Pressed", 0));
}
