/*
 * Checks how a dialog reads its settings, moves the focus among its controls, runs commands by
 * name and answers shortcut items. Most tests build a dialog from named boxes, link the controls
 * and activate it, then call the handlers of input items directly, with the dialog passed as the
 * receiver. The navigation items live in one context shared by dialogs, so it is this argument
 * that says which dialog acts. The outcome is read as the name of the focused control, with "-"
 * for none.
 */
#include <cstring>
#include <string>
#include <vector>

#include "engine/input/inpcontext.h"
#include "engine/input/inpsubsystem.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uidialogfixture.h"

namespace {

struct Box {
    const char* name;
    // Left, top, right and bottom, with y growing downwards: {20, 20, 30, 30} lies below {20, 0,
    // 30, 10}.
    float rect[4];
};

class DialogNavTest : public DialogTest {
protected:
    void TearDown() override
    {
        delete dialog;
        dialog = nullptr;
        DialogTest::TearDown();
    }

    void build(const std::vector<Box>& boxes)
    {
        // A test may build several times. Each build frees the dialog before it, so a control
        // pointer must not be kept across builds.
        delete dialog;
        dialog = new uiDialog();
        dialog->setName("Nav");
        for (const Box& b : boxes) {
            tsControl* c = static_cast<tsControl*>(Object::create(b.name, "tsControl", 0, 1, dialog));
            memcpy(c->rect, b.rect, sizeof(b.rect));
        }
        // Linked in the order of the boxes, which is the order the Next and Prev items and the
        // "earlier" tie-break go by.
        linkControls(dialog);
        dialog->setActive(1);
    }
    tsControl* control(const char* name) { return find<tsControl>(dialog, name); }
    // A value of 1 is a press and 0 a release. The -1 for a missing item equals no expected
    // answer, so the caller's check fails as well.
    int press(const char* itemName, int value = 1)
    {
        inpItem* item = itemNamed(itemName);
        return item ? item->handler.button(0, dialog, item, value) : -1;
    }
    int stick(float x, float y)
    {
        inpItem* item = itemNamed("ControlAxis");
        return item ? item->handler.axis(0, dialog, item, x, y) : -1;
    }
    static inpItem* itemNamed(const char* name)
    {
        for (inpItem* i = uiDialog::s_sharedContext()->items(); i; i = i->next)
            if (strcmp(i->name, name) == 0)
                return i;
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the callers have to test for null.
        ADD_FAILURE() << "no item " << name;
        return nullptr;
    }

    uiDialog* dialog = nullptr;
};

// Three boxes of equal size in a row with gaps of 10, so a neighbour is always nearer than the far
// end.
const std::vector<Box> kRow = {{"L", {0, 0, 10, 10}}, {"M", {20, 0, 30, 10}}, {"R", {40, 0, 50, 10}}};

}  // namespace

TEST_F(DialogTest, ZOrderWordsReadInAnyCaseAndRefuseOthers)
{
    struct Case {
        const char* word;
        int32_t expected;  // -1: refused
    } cases[] = {{"TOP", 0}, {"bottom", 1}, {"TopMost", 2}, {"MIDDLE", -1}, {"", -1}};
    for (const Case& c : cases) {
        // One capture per word, so that a refusal is matched against its own message and not one
        // from an earlier case.
        LogCapture log;
        // 7 is no z-order value in this table, so a refused word can be seen to leave the variable
        // untouched.
        int32_t value = 7;
        const int read = uiDialog::s_zOrderType.read(&value, c.word);
        EXPECT_EQ(c.expected == -1 ? 0 : 1, read) << c.word;
        EXPECT_EQ(c.expected == -1 ? 7 : c.expected, value) << c.word;
        if (c.expected == -1) {
            EXPECT_NE(std::string::npos,
                log.plain.find(std::string("uiDialog::s_gvcZOrder_Read(): Unknown ZOrder value: ") + c.word + "!"));
        }
    }
    int32_t two = 2;
    // The word comes back as a new string that the caller frees. It is in capitals, whatever case
    // reading accepts.
    char* word = uiDialog::s_zOrderType.write(&two);
    EXPECT_STREQ("TOPMOST", word);
    memFree(MEM_MAIN, word);
    LogCapture log;
    int32_t nine = 9;
    // A value without a word gives null and a log line, so there is nothing to free.
    EXPECT_EQ(nullptr, uiDialog::s_zOrderType.write(&nine));
    EXPECT_NE(std::string::npos, log.plain.find("uiDialog::s_gvcZOrder_Write(): Unknown zOrder value: 9!"));
}

TEST_F(DialogTest, FileGivesFlagsAndAnUnknownZOrderStaysTop)
{
    // Opened before the files are loaded, because the bad z-order is reported during the load.
    LogCapture log;
    Object* a = load(dialogFile("A", "   zOrder = bottom\n   TakeFocus = false\n   CursorOnly = true\n"));
    Object* b = load(dialogFile("B", "   zOrder = SIDEWAYS\n"));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    uiDialog* da = static_cast<uiDialog*>(a);
    uiDialog* db = static_cast<uiDialog*>(b);
    EXPECT_EQ(uiDialog::ZORDER_BOTTOM, da->zOrder());
    EXPECT_EQ(0, da->takesFocus());
    EXPECT_EQ(1, da->isCursorOnly());
    // The refused word does not fail the load; the dialog simply keeps its default, as it does for
    // the flags its file leaves out.
    EXPECT_EQ(uiDialog::ZORDER_TOP, db->zOrder());
    EXPECT_EQ(1, db->takesFocus());
    EXPECT_NE(std::string::npos, log.plain.find("Unknown ZOrder value: SIDEWAYS!"));
    EXPECT_EQ(uiDialog::s_sharedContext(), da->getInputContext());
    EXPECT_STREQ("snSceneHierarchy", da->getSceneHierarchyName());
    delete a;
    delete b;
}

TEST_F(DialogNavTest, DirectionsPickTheNearestAlignedControlAndWrap)
{
    struct Case {
        const char* what;
        std::vector<Box> boxes;
        const char* from;
        const char* item;
        const char* expected;
    };
    // B lies straight below M, so "down" reaches it, and "up", with nothing above M, wraps round
    // to it.
    const std::vector<Box> rowWithBelow = {kRow[0], kRow[1], kRow[2], {"B", {20, 20, 30, 30}}};
    // At equal distance the shared width decides. F spans 10 to 40: P (0 to 20) shares 10 of it
    // and Q (25 to 45) shares 15, so Q wins. With P at 0 to 25 and Q at 25 to 40 both share 15 and
    // the earlier P wins. A control that shares no width is taken only if those beyond the span
    // lie on one side; with one on each side the focus stays on F.
    const Case cases[] = {
        {"left in a row", kRow, "M", "ControlLeft", "L"},
        {"right in a row", kRow, "M", "ControlRight", "R"},
        {"up alone in its column wraps to itself", kRow, "M", "ControlUp", "M"},
        {"right at the end wraps to the left end", kRow, "R", "ControlRight", "L"},
        {"down to the control below", rowWithBelow, "M", "ControlDown", "B"},
        {"up wraps to the bottom-most in the span", rowWithBelow, "M", "ControlUp", "B"},
        {"equal distance: larger overlap", {{"F", {10, 0, 40, 10}}, {"P", {0, 20, 20, 30}}, {"Q", {25, 20, 45, 30}}},
            "F", "ControlDown", "Q"},
        {"equal distance and overlap: earlier",
            {{"F", {10, 0, 40, 10}}, {"P", {0, 20, 25, 30}}, {"Q", {25, 20, 40, 30}}}, "F", "ControlDown", "P"},
        {"off-span below, nothing beside it", {{"F", {20, 0, 30, 10}}, {"P", {0, 20, 10, 30}}}, "F", "ControlDown",
            "P"},
        {"off-span below on both sides: neither",
            {{"F", {20, 0, 30, 10}}, {"P", {0, 20, 10, 30}}, {"S", {40, 20, 50, 30}}}, "F", "ControlDown", "F"},
        {"nearer wins over earlier", {{"F", {0, 0, 10, 10}}, {"Far", {0, 50, 10, 60}}, {"Near", {0, 20, 10, 30}}}, "F",
            "ControlDown", "Near"},
    };
    for (const Case& c : cases) {
        build(c.boxes);
        control(c.from)->setFocus(1);
        // Asserted before the press, so that a start that failed is not mistaken for a wrong move.
        ASSERT_EQ(c.from, focused(dialog)) << c.what;
        // The handler answers 1 even where the focus ends up on the control it started from.
        EXPECT_EQ(1, press(c.item)) << c.what;
        EXPECT_EQ(c.expected, focused(dialog)) << c.what;
    }
}

TEST_F(DialogNavTest, DirectionsNeedAPressAndAFocusAndRespectSelectHeld)
{
    build(kRow);
    EXPECT_EQ(1, press("ControlRight"));
    EXPECT_EQ("-", focused(dialog)) << "no focused control: nothing moves";
    control("M")->setFocus(1);
    EXPECT_EQ(1, press("ControlRight", 0));
    EXPECT_EQ("M", focused(dialog)) << "a release moves nothing";
    // Holds for the directions and for the chain alike: both presses are answered with 1, but
    // neither moves the focus.
    control("M")->setSelectHeld(1);
    EXPECT_EQ(1, press("ControlRight"));
    EXPECT_EQ(1, press("ControlNext"));
    EXPECT_EQ("M", focused(dialog)) << "a select-held control keeps the focus";
}

TEST_F(DialogNavTest, ChainOrderSkipsUnfocusableAndWraps)
{
    build({{"A", {0, 0, 10, 10}}, {"B", {0, 20, 10, 30}}, {"C", {0, 40, 10, 50}}, {"D", {0, 60, 10, 70}}});
    // B and D drop out for different reasons, one by its focusable flag and one by its missing
    // context. That leaves A and C.
    control("B")->focusable = false;
    control("D")->context = false;
    // With no focus, Next starts at A, goes on to C and wraps to A; Prev then wraps back to C and
    // returns to A.
    struct Step {
        const char* item;
        const char* expected;
    } steps[] = {
        {"ControlNext", "A"}, {"ControlNext", "C"}, {"ControlNext", "A"}, {"ControlPrev", "C"}, {"ControlPrev", "A"}};
    for (const Step& s : steps) {
        EXPECT_EQ(1, press(s.item));
        EXPECT_EQ(s.expected, focused(dialog)) << s.item;
    }
}

// A button in a hidden frame is out of sight: Tab, the arrows and the
// focus a screen opens with all pass it by, and it comes back once shown.
TEST_F(DialogNavTest, ControlsInAHiddenFrameAreSkipped)
{
    // Put together by hand because build() places every control directly in the dialog, while here
    // L and M have to sit inside the panel.
    dialog = new uiDialog();
    uiFrame* panel = static_cast<uiFrame*>(Object::create("Panel", "uiFrame", 0, 1, dialog));
    ASSERT_NE(nullptr, panel);
    for (const Box& b : kRow) {
        Object* parent = b.name[0] == 'R' ? static_cast<Object*>(dialog) : panel;
        memcpy(static_cast<tsControl*>(Object::create(b.name, "tsControl", 0, 1, parent))->rect, b.rect, 16);
    }
    linkControls(dialog);
    dialog->setActive(1);
    // Only the frame is hidden. L and M keep their own visible flag, so the search has to look at
    // the parents too.
    panel->setVisible(0);
    dialog->updatePointerMode(0);
    EXPECT_EQ("R", focused(dialog)) << "the screen opens on the only control in sight";
    for (const char* item : {"ControlNext", "ControlPrev", "ControlLeft", "ControlRight"}) {
        EXPECT_EQ(1, press(item));
        EXPECT_EQ("R", focused(dialog)) << item;
    }
    panel->setVisible(1);
    // From R the nearest control to the left is M, not L, so this also shows that distance counts
    // again.
    EXPECT_EQ(1, press("ControlLeft"));
    EXPECT_EQ("M", focused(dialog)) << "shown again, it is chosen as before";
}

TEST_F(DialogNavTest, StickStepsOnceAndRearmsBelowTheLowerThreshold)
{
    // The controls run downwards, and a negative stick y means down.
    build({{"A", {0, 0, 10, 10}}, {"B", {0, 20, 10, 30}}, {"C", {0, 40, 10, 50}}});
    control("A")->setFocus(1);
    // The first push moves A to B, and holding it does nothing more. Easing off to 0.76 is not
    // enough to arm the stick again, so the next push is ignored; easing off to 0.7 is, so the
    // push after it reaches C. The (0.2, 0.2) step arms it once more, and 0.95 goes up to B.
    struct Step {
        float x, y;
        const char* expected;
    } steps[] = {{0, -0.9f, "B"}, {0, -0.9f, "B"}, {0, -0.76f, "B"}, {0, -0.9f, "B"}, {0, -0.7f, "B"}, {0, -0.9f, "C"},
        {0.2f, 0.2f, "C"}, {0, 0.95f, "B"}};
    for (const Step& s : steps) {
        EXPECT_EQ(0, stick(s.x, s.y));
        EXPECT_EQ(s.expected, focused(dialog)) << s.x << "," << s.y;
    }
}

TEST_F(DialogNavTest, CursorOnlyIgnoresNavigationAndAutomaticFocus)
{
    // The flag comes from the file, so the dialog is loaded and then given its controls here;
    // build() would replace it with a plain one.
    dialog = static_cast<uiDialog*>(load(dialogFile("Only", "   CursorOnly = true\n")));
    ASSERT_NE(nullptr, dialog);
    for (const Box& b : kRow)
        memcpy(static_cast<tsControl*>(Object::create(b.name, "tsControl", 0, 1, dialog))->rect, b.rect, 16);
    linkControls(dialog);
    dialog->setActive(1);
    dialog->updatePointerMode(0);
    EXPECT_EQ("-", focused(dialog)) << "no automatic focus";
    // The chain items still answer 1 without moving anything, whereas a direction answers 0 below.
    EXPECT_EQ(1, press("ControlNext"));
    EXPECT_EQ("-", focused(dialog));
    // A focus set directly is still accepted; only navigation and the automatic focus are off.
    control("M")->setFocus(1);
    EXPECT_EQ(0, press("ControlLeft")) << "the directions are left to others";
    EXPECT_EQ(0, stick(-1.0f, 0.0f));
    EXPECT_EQ("M", focused(dialog));
}

TEST_F(DialogNavTest, ControllerModeFocusesTheFirstControlAndPointerModeTakesItBack)
{
    build(kRow);
    // L comes first but is disabled, so the automatic focus has to pass on to M.
    control("L")->enabled = false;
    dialog->updatePointerMode(0);
    EXPECT_EQ("M", focused(dialog));
    // The same call has two outcomes: it takes away the focus the dialog gave by itself to M, but
    // leaves the one set directly on R. The dialog therefore has to remember how the focus came
    // about.
    dialog->updatePointerMode(1);
    EXPECT_EQ("-", focused(dialog));
    control("R")->setFocus(1);
    dialog->updatePointerMode(1);
    EXPECT_EQ("R", focused(dialog)) << "a focus the player gave stays";
    dialog->setActive(0);
    EXPECT_EQ("-", focused(dialog)) << "deactivation takes the focus away";
    EXPECT_EQ(0, dialog->isActive());
    dialog->updatePointerMode(0);
    EXPECT_EQ("-", focused(dialog)) << "an inactive dialog gives no focus";
}

TEST_F(DialogNavTest, ActivationMarksWhatItBindsSoLosingTheFocusUnbindsIt)
{
    build(kRow);
    // Deactivated first, so that the focus is set while nothing can be bound; activation then has
    // to catch up on the binding.
    dialog->setActive(0);
    control("M")->setFocus(1);
    EXPECT_EQ("M", focused(dialog)) << "an inactive dialog keeps the control";
    EXPECT_EQ(0, dialog->isFocusBound());
    dialog->setActive(1);
    EXPECT_EQ(1, dialog->isFocusBound()) << "bound on activation, so it is unbound when the focus goes";
    // The old control is unbound and the new one bound in a single step, so the flag is still 1
    // afterwards.
    control("R")->setFocus(1);
    EXPECT_EQ("R", focused(dialog));
    EXPECT_EQ(1, dialog->isFocusBound());
}

TEST_F(DialogNavTest, CommandsByNameAndByText)
{
    // Control "Play" carries the command "play", and the calls below also write PLAY and QUIT, so
    // the lookup has to ignore case.
    build({{"Play", {0, 0, 10, 10}}, {"Quit", {0, 20, 10, 30}}, {"Help", {0, 40, 10, 50}}});
    strcpy(control("Play")->command, "play");
    strcpy(control("Quit")->command, "quit");
    dialog->disableAllCommands();
    EXPECT_FALSE(control("Play")->enabled);
    EXPECT_FALSE(control("Quit")->enabled);
    EXPECT_TRUE(control("Help")->enabled) << "a control without a command is left alone";
    dialog->enableControl("PLAY");
    EXPECT_EQ(1, dialog->isCommandEnabled("Play"));
    // Enabling one control leaves the other as disableAllCommands set it.
    EXPECT_EQ(0, dialog->isCommandEnabled("quit"));
    dialog->disableControl("play");
    EXPECT_EQ(0, dialog->isCommandEnabled("play"));
    dialog->hideCommand("QUIT");
    EXPECT_EQ(0, control("Quit")->isVisible());
    dialog->showCommand("quit");
    EXPECT_EQ(1, control("Quit")->isVisible());
}

TEST_F(DialogNavTest, FocusMovesUnbindAndLeavingControlsAreForgotten)
{
    build(kRow);
    control("L")->setFocus(1);
    // The new focus replaces the entry on top of the focus stack instead of adding one, so the
    // depth stays 1.
    control("M")->setFocus(1);
    EXPECT_EQ(0, control("L")->hasFocus()) << "the old control lost its focus";
    EXPECT_EQ(1, dialog->focusDepth());
    // Unlinking clears the entry but keeps its level on the stack. That is why the first pop below
    // still answers 1 and only the second finds the stack empty.
    dialog->unlinkControl(control("M"));
    EXPECT_EQ("-", focused(dialog)) << "no pointer to a control that left";
    EXPECT_EQ("L", std::string(dialog->firstControl()->getName()));
    EXPECT_EQ("R", std::string(dialog->lastControl()->getName()));
    EXPECT_EQ(1, dialog->popFocus());
    EXPECT_EQ(0, dialog->popFocus()) << "an empty stack";
}

TEST_F(DialogTest, ShortcutItemsTriggerTheirControlWhileItIsEnabled)
{
    inpSubsystem* input = memNew(MEM_MAIN, inpSubsystem)();
    ASSERT_EQ(1, input->start((m_dir + "/prefs.gvf").c_str()));
    LogCapture log;
    // Three items under one control: one with a name and a key, one without a name, which is
    // refused and logged, and one without a name but private, which is taken. The context
    // therefore ends up with two.
    uiDialog* dialog = static_cast<uiDialog*>(load(dialogFile("Menu",
        "   tsControl Play\n   {\n      tsInputItem Start\n      {\n         tsInputBinding K\n         {\n"
        "            Binding = \"Keyboard.Return\"\n         }\n      }\n      tsInputItem\n      {\n      }\n"
        "      tsInputItem\n      {\n         Private = true\n      }\n   }\n")));
    ASSERT_NE(nullptr, dialog);
    dialog->_createInputContext();
    inpContext* context = dialog->ownInputContext();
    ASSERT_NE(nullptr, context);
    // The context is named after the dialog, "Dialog_" plus "Menu", and hangs below the shared
    // one.
    EXPECT_STREQ("Dialog_Menu", context->name());
    EXPECT_EQ(uiDialog::s_sharedContext(), context->parent());
    EXPECT_NE(std::string::npos, log.plain.find("uiDialog::_addContextItems( Play): Unnamed context item not added."));
    inpItem* start = nullptr;
    int items = 0;
    for (inpItem* i = context->items(); i; i = i->next, ++items)
        if (strcmp(i->name, "Start") == 0)
            start = i;
    EXPECT_EQ(2, items) << "the named item and the private one";
    ASSERT_NE(nullptr, start);
    std::string bindings;
    // Each text is closed with ";", so a second binding or a missing one would show in the joined
    // string.
    for (const inpBinding* b = &start->binding; b; b = b->next)
        bindings += std::string(b->text) + ";";
    EXPECT_EQ("Keyboard.Return;", bindings);
    tsControl* play = find<tsControl>(dialog, "Play");
    // The item's target is the control it was nested in, which is how the handler knows what to
    // trigger.
    EXPECT_EQ(play, start->target);
    EXPECT_EQ(1, start->handler.button(0, dialog, start, 1));
    play->enabled = false;
    EXPECT_EQ(0, start->handler.button(0, dialog, start, 1));
    // Two presses but a single entry: the one made while Play was disabled answered 0 and
    // triggered nothing.
    EXPECT_EQ(std::vector<int>({1}), play->triggers);
    // The dialog and its context go first, then the subsystem is shut down, and only then is its
    // memory freed.
    delete dialog;
    input->shutdown();
    memDelete(MEM_MAIN, input);
}
