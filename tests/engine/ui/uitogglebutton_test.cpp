/*
 * Drives toggle and radio buttons with touches and direct calls, and checks their value, the
 * events they send and the effects or looks they show. ToggleTest writes one dialog that holds a
 * single toggle, a radio group and a nested group, and empties the event trace so that each test
 * sees only its own events. Values change at once, but some effects switch only at the next
 * update, so the tests call frame() before they read those. takeControlTrace() hands over the
 * events since its last call, which makes the order of the checks matter.
 */
#include "engine/ui/uitogglebutton.h"

#include "tests/engine/ui/uicontrolfixture.h"

namespace {

// Used both for the event trace and for lists of effect or button states, so that all of them
// compare as whole sequences.
typedef std::vector<std::string> Trace;

// Every scene object plays "Idle" when its nodes are made; toggle buttons
// leave it alone, so it is not among the state effects watched here.
const char* const kEffects[] = {
    "Hover", "Focus", "Disabled", "Pressed", "Idle_Toggled", "Hover_Toggled", "Pressed_Toggled", "Disabled_Toggled"};

// Records the kind of each event in order of arrival, which lets a test compare what a listener
// gets with the trace kept by the fixture.
class tsKinds : public uiControlListener {
public:
    int onControlEvent(uiControlEvent* event) override
    {
        kinds.push_back(event->kind);
        return 0;
    }
    std::vector<int> kinds;
};

// A toggle button "T" at (0, 0) and a radio group "G" of buttons valued 1, 2
// and 3 at x = 200, 300, 400 holding a nested group "Inner" with a button
// valued 2 at x = 500; every state effect runs until stopped.
class ToggleTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Filled before the dialog text is put together, because button() adds this string to
        // every button it writes.
        for (const char* name : kEffects)
            effects += alias(name);
        std::string body = "   Width = 960.0\n   Height = 640.0\n" + button("uiToggleButton", "T", 0, -1) +
            "   uiRadioGroup G\n   {\n      DefaultValue = 2\n" + button("uiRadioButton", "R1", 200, 1) +
            button("uiRadioButton", "R2", 300, 2) + button("uiRadioButton", "R3", 400, 3) +
            "      uiRadioGroup Inner\n      {\n" + button("uiRadioButton", "N2", 500, 2) + "      }\n   }\n";
        dialog = showDialog("D", body);
        ASSERT_NE(nullptr, dialog);
        t = find<uiToggleButton>(dialog, "T");
        g = find<uiRadioGroup>(dialog, "G");
        inner = find<uiRadioGroup>(dialog, "G.Inner");
        r[0] = find<uiRadioButton>(dialog, "G.R1");
        r[1] = find<uiRadioButton>(dialog, "G.R2");
        r[2] = find<uiRadioButton>(dialog, "G.R3");
        n2 = find<uiRadioButton>(dialog, "G.Inner.N2");
        ASSERT_TRUE(t && g && inner && r[0] && r[1] && r[2] && n2);
        // Drops whatever was reported while the dialog was being shown.
        takeControlTrace();
    }
    std::string button(const char* type, const char* name, float x, int value) const
    {
        // Buttons are 100 x 100 with their top at y = 0, so a touch at (450, 50) hits R3, which
        // spans 400 to 500. A negative value leaves the Value line out, as for "T".
        return std::string("   ") + type + " " + name + "\n   {\n      Position = [ " + std::to_string(x) +
            ", 0.0, 0.0 ]\n      Width = 100.0\n      Height = 100.0\n" +
            (value >= 0 ? "      Value = " + std::to_string(value) + "\n" : std::string()) + effects + "   }\n";
    }
    void tap(float x, float y)
    {
        // Press and release at the same point with no update between them, which the button takes
        // as one click.
        touch->post(1, {{1, 1, x, y}});
        touch->post(2, {{1, 4, x, y}});
    }
    // The state effects of the button that are playing, in table order.
    static Trace playing(uiToggleButton* b)
    {
        Trace out;
        for (const char* name : kEffects)
            if (b->isEffectPlaying(name, 0))
                out.push_back(name);
        return out;
    }
    // Lists R1, R2 and R3 in that order; N2 is left out because it belongs to the nested group.
    Trace states() const
    {
        Trace out;
        for (uiRadioButton* b : r)
            out.push_back(b->isToggled() ? "on" : "off");
        return out;
    }

    std::string effects;
    uiDialog* dialog = nullptr;
    uiToggleButton* t = nullptr;
    uiRadioGroup* g = nullptr;
    uiRadioGroup* inner = nullptr;
    uiRadioButton* r[3] = {};
    uiRadioButton* n2 = nullptr;
};

}  // namespace

TEST_F(ToggleTest, EachClickFlipsTheValueAndReportsIt)
{
    tsKinds listener;
    t->setListener(&listener);
    touch->post(1, {{1, 1, 50, 50}});
    EXPECT_EQ((Trace {"Pressed"}), playing(t));
    touch->post(2, {{1, 4, 50, 50}});
    // The value flips on release, not on press, and is reported before the click itself.
    EXPECT_EQ(1, t->isToggled());
    EXPECT_EQ((Trace {"ValueChanged:T", "Selected:T"}), takeControlTrace());
    // The listener receives the same two events in the same order as the trace.
    EXPECT_EQ((std::vector<int> {3, 0}), listener.kinds);
    frame();
    EXPECT_EQ((Trace {"Idle_Toggled"}), playing(t)) << "the untoggled press ended before the flip";

    // The button is on now, so the second press plays the toggled variant, and it does so on top
    // of the toggled idle effect instead of replacing it.
    touch->post(1, {{2, 1, 50, 50}});
    EXPECT_EQ((Trace {"Idle_Toggled", "Pressed_Toggled"}), playing(t));
    touch->post(2, {{2, 4, 50, 50}});
    frame();
    EXPECT_EQ(0, t->isToggled());
    EXPECT_EQ((Trace {"ValueChanged:T", "Selected:T"}), takeControlTrace());
    EXPECT_EQ(Trace {}, playing(t)) << "an untoggled button at rest plays nothing";
    // The listener is a local of this test and is gone before the fixture destroys the button, so
    // the pointer must not stay behind.
    t->setListener(nullptr);
}

TEST_F(ToggleTest, StateEffectsFollowTheToggledValue)
{
    t->setToggled(1);
    t->setEnabled(0);
    frame();
    EXPECT_EQ((Trace {"Disabled_Toggled"}), playing(t));
    // Enabling takes effect without a frame, and so does hover below, while a change of the
    // toggled value needs one.
    t->setEnabled(1);
    EXPECT_EQ((Trace {"Idle_Toggled"}), playing(t));

    t->setHover(1);
    EXPECT_EQ((Trace {"Idle_Toggled", "Hover_Toggled"}), playing(t));
    t->setToggled(0);
    frame();
    EXPECT_EQ((Trace {"Hover"}), playing(t)) << "the hover effect switches at the next update";
    t->setHover(0);
    EXPECT_EQ(Trace {}, playing(t));

    // Called directly to move the focus to the next control. None had been focused, so it lands on
    // "T", which the assertion confirms before the effects are read.
    uiDialog::s_onControlNext(0, dialog, nullptr, 1);
    ASSERT_EQ(t, dialog->focusedControl());
    EXPECT_EQ((Trace {"Hover"}), playing(t)) << "focus shows the hover effect, not Focus";
    // The button still has the focus here, so this also shows that the disabled effect takes the
    // place of the focus one.
    t->setEnabled(0);
    EXPECT_EQ((Trace {"Disabled"}), playing(t));
}

TEST_F(ToggleTest, ARadioGroupKeepsOneButtonOn)
{
    EXPECT_EQ(nullptr, g->selected()) << "the default was read before the buttons existed";
    // Setting the value from code reports once, for the group; the buttons it switches send
    // nothing. N2 also has the value 2 and would go on if the search entered the nested group.
    g->setValue(2);
    EXPECT_EQ((Trace {"off", "on", "off"}), states());
    EXPECT_EQ(0, n2->isToggled()) << "the nested group keeps its own buttons";
    EXPECT_EQ((Trace {"ValueChanged:G"}), takeControlTrace());

    tap(450, 50);
    EXPECT_EQ((Trace {"off", "off", "on"}), states());
    EXPECT_EQ(3, g->value());
    // On a click the button's change comes first, then the group's, and the click last.
    EXPECT_EQ((Trace {"ValueChanged:R3", "ValueChanged:G", "Selected:R3"}), takeControlTrace());

    tap(450, 50);
    EXPECT_EQ((Trace {"off", "off", "on"}), states()) << "clicking the selected button keeps it on";
    // The button reports again, but the group's value is still 3, so the group stays silent.
    EXPECT_EQ((Trace {"ValueChanged:R3", "Selected:R3"}), takeControlTrace());

    // Only the nested group answers: R3 stays selected in the outer one, and G sends no event.
    tap(550, 50);
    EXPECT_EQ(n2, inner->selected());
    EXPECT_EQ(r[2], g->selected());
    EXPECT_EQ((Trace {"ValueChanged:N2", "ValueChanged:Inner", "Selected:N2"}), takeControlTrace());

    // No button has the value 7, so the current one is switched off and the value falls back to
    // -1. That is a change from 3 and is reported; setting -1 afterwards changes nothing.
    g->setValue(7);
    EXPECT_EQ((Trace {"off", "off", "off"}), states());
    EXPECT_EQ(-1, g->value());
    EXPECT_EQ((Trace {"ValueChanged:G"}), takeControlTrace()) << "an unknown value still reports";
    g->setValue(-1);
    EXPECT_TRUE(takeControlTrace().empty()) << "nothing to clear";

    frame();
    EXPECT_EQ(Trace {}, playing(r[2]));
    EXPECT_EQ((Trace {"Idle_Toggled"}), playing(n2));
}

// The looks named "Selected" and "Unselected" show whether a toggle is on,
// whichever way it changes: a click, a value set from outside, a radio
// group choosing another button.
TEST_F(ToggleTest, TheOnAndOffLooksFollowTheToggledValue)
{
    const std::vector<uiWidget*> buttons = {t, r[0], r[1], r[2]};
    addSelectionLooks(buttons);
    // Takes its arguments by reference and asks the buttons again on each call. The result is the
    // names of the matching buttons joined in list order, such as "TR2".
    auto shown = [&](const char* look) { return showingLook(buttons, look); };
    frame();
    EXPECT_EQ("", shown("Selected"));
    EXPECT_EQ("TR1R2R3", shown("Unselected"));

    tap(50, 50);
    g->setValue(2);
    frame();
    EXPECT_EQ("TR2", shown("Selected"));
    EXPECT_EQ("R1R3", shown("Unselected"));

    // Switches "T" off by a click, and lets a click on R3 switch R2 off through the group, so both
    // looks must change on buttons that were not all touched.
    tap(50, 50);
    tap(450, 50);
    frame();
    EXPECT_EQ("R3", shown("Selected"));
    EXPECT_EQ("TR1R2", shown("Unselected"));
}

// A switch looks as the shipped ones do: a press sinks and darkens it in
// looping turns until let go, the on state grows it over a long time. Let go, it shows its
// on look, and switched off again its rest look: never the pressed one.
TEST_F(ToggleTest, ALetGoSwitchShowsItsStateNotThePress)
{
    // The press effect loops, so it never ends by itself: if letting go did not stop it, the
    // button would stay at 0.9 and half colour.
    const std::string press = writeFile("press.ofx",
        "objEffect Fx\n{\n   eiBezierLerp Sink\n   {\n      Target = \"Scale\"\n"
        "      Duration = [ 0.05, 0.05 ]\n      Loop = true\n      Enable1 = true\n"
        "      Val1 = [ 0.9, 0.9 ]\n      Enable2 = true\n      Val2 = [ 0.9, 0.9 ]\n   }\n"
        "   eiBezierLerp Darken\n   {\n      Target = \"Color\"\n"
        "      Duration = [ 0.05, 0.05 ]\n      Loop = true\n      Enable1 = true\n"
        "      Val1 = [ 0.5, 0.5 ]\n      Enable2 = true\n      Val2 = [ 0.5, 0.5 ]\n"
        "      Enable3 = true\n      Val3 = [ 0.5, 0.5 ]\n   }\n}\n");
    // The growth to 1.1 is so slow that the scale stays close to where it began. That shows
    // whether it starts from the rest size or from the pressed 0.9.
    const std::string on = writeFile("on.ofx",
        "objEffect Fx\n{\n   eiBezierLerp Grow\n   {\n      Target = \"Scale\"\n"
        "      Duration = [ 100000.0, 100000.0 ]\n      Enable1 = true\n"
        "      Val1 = [ 1.1, 1.1 ]\n      Enable2 = true\n      Val2 = [ 1.1, 1.1 ]\n   }\n}\n");
    // The switch stands at (600, 300), clear of the fixture's row of buttons at the top, and is
    // touched at its centre, (650, 350).
    uiDialog* d = showDialog("Switch",
        "   Width = 960.0\n   Height = 640.0\n   uiToggleButton S\n   {\n"
        "      Position = [ 600.0, 300.0, 0.0 ]\n      Width = 100.0\n"
        "      Height = 100.0\n      objEffectMap Pressed\n      {\n         Effect = ~" +
            press +
            "\n      }\n      objEffectMap Idle_Toggled\n      {\n"
            "         Effect = ~" +
            on + "\n      }\n   }\n");
    ASSERT_NE(nullptr, d);
    uiToggleButton* s = find<uiToggleButton>(d, "S");
    ASSERT_NE(nullptr, s);
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            h->update(1.0f / 60.0f);
    };
    auto look = [&] {
        char text[64];
        // Two decimals are enough to tell the looks apart and hide tiny remainders of an effect,
        // so looks can be compared as strings.
        snprintf(text, sizeof(text), "scale %.2f colour %.2f %.2f %.2f", s->scale()[0], s->colour()[0], s->colour()[1],
            s->colour()[2]);
        return std::string(text);
    };
    // The resting look is taken after a few updates and is what the switch must return to at the
    // end.
    run(10);
    const std::string rest = look();
    touch->post(1, {{7, 1, 650, 350}});
    run(20);
    EXPECT_EQ("scale 0.90 colour 0.50 0.50 0.50", look()) << "held";
    touch->post(2, {{7, 4, 650, 350}});
    run(30);
    ASSERT_EQ(1, s->isToggled());
    // The on look grows from the rest size (slowly, as the shipped one does).
    EXPECT_GE(s->scale()[0], 1.0f) << "let go and on: " << look();
    EXPECT_LT(s->scale()[0], 1.1f) << look();
    // The on effect does not touch the colour, so an exact 1 means that the darkening was fully
    // undone.
    EXPECT_EQ(1.0f, s->colour()[0]) << look();
    // The press and release of the second click come with no update between them, so the press
    // effect gets no frame of its own before the switch goes off.
    touch->post(1, {{8, 1, 650, 350}});
    touch->post(2, {{8, 4, 650, 350}});
    run(30);
    ASSERT_EQ(0, s->isToggled());
    EXPECT_EQ(rest, look()) << "off again";
}
