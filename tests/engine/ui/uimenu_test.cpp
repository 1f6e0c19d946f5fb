/*
 * Checks menus opened from a button, from an entry of another menu and from a pull-down: where
 * they open, who closes them, what they report and where the focus goes. The fixture loads one
 * dialog with all of these at fixed positions, so that taps can be aimed by coordinates or by a
 * widget's screen rectangle. Keyboard tests bind a tsKeyboard to the open menu's input context and
 * send real key events. Reports come from the control trace, which each reading empties.
 */
#include "engine/ui/uimenu.h"

#include "engine/ui/uibackground.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uiwidgetkit.h"
#include "tests/engine/ui/uicontrolfixture.h"
#include "tests/engine/ui/uikeyboardfixture.h"

namespace {

typedef std::vector<std::string> Trace;

std::string entry(const char* type, const char* name, const char* extra = "")
{
    return std::string("      ") + type + " " + name + "\n      {\n         Width = 100.0\n         Height = 30.0\n" +
        extra + "      }\n";
}

// Every menu gets a vertical flow layout, so its entries stack in the order they are written; the
// tap positions in the tests depend on that.
std::string menu(const char* name, const std::string& entries)
{
    return std::string("   uiMenu ") + name + "\n   {\n" + entries +
        "      uiFlowLayout Flow\n      {\n         Type = VERT\n      }\n   }\n";
}

// A "File" button at (100, 100) opens "FileMenu" (Open, and Recent which
// opens "RecentMenu" beside it); "Pick" is a pull-down at (500, 100) and
// "Low" one near the bottom of the 640-point screen.
class MenuTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // The hooks are installed before the dialog is loaded, so they are in place while its
        // menus and pull-downs are created.
        uiWidgetKit::s_installHooks();
        dialog = showDialog("D",
            "   uiMenuButton File\n   {\n      Position = [ 100.0, 100.0, 0.0 ]\n      Width = 100.0\n"
            "      Height = 30.0\n      Menu = \"FileMenu\"\n   }\n" +
                menu("FileMenu",
                    entry("uiMenuItem", "Open", "         Command = \"Open\"\n") +
                        entry("uiSubMenu", "Recent", "         Menu = \"RecentMenu\"\n")) +
                menu("RecentMenu", entry("uiMenuItem", "One")) +
                "   uiPulldownMenu Pick\n   {\n      Position = [ 500.0, 100.0, 0.0 ]\n   }\n"
                "   uiPulldownMenu Low\n   {\n      Position = [ 500.0, 600.0, 0.0 ]\n   }\n");
        ASSERT_NE(nullptr, dialog);
        file = find<uiMenuButton>(dialog, "File");
        fileMenu = find<uiMenu>(dialog, "FileMenu");
        recentMenu = find<uiMenu>(dialog, "RecentMenu");
        pick = find<uiPulldownMenu>(dialog, "Pick");
        low = find<uiPulldownMenu>(dialog, "Low");
        ASSERT_TRUE(file && fileMenu && recentMenu && pick && low);
        // The pull-downs get their entries in code. Sizes are set by hand because the tests tap
        // the middle of these rectangles and count on rows 30 high.
        for (uiPulldownMenu* p : {pick, low}) {
            p->expandButton()->setSize(30, 30);
            p->addItem("Red", 1)->setSize(100, 30);
            p->addItem("Green", 2)->setSize(100, 30);
        }
        // One frame lets the layout settle, and the reports caused by filling the lists are then
        // dropped, so each test starts with an empty trace.
        frame();
        takeControlTrace();
    }
    // Unlike a bare press and release, this also runs a frame, so a menu the tap opened has been
    // updated when the caller looks at it.
    void tap(float x, float y)
    {
        touch->post(1, {{1, 1, x, y}});
        touch->post(2, {{1, 4, x, y}});
        frame();
    }
    static std::string shown(uiPulldownMenu* p) { return p->shownCopy() ? p->shownCopy()->getName() : "-"; }

    uiDialog* dialog = nullptr;
    uiMenuButton* file = nullptr;
    uiMenu* fileMenu = nullptr;
    uiMenu* recentMenu = nullptr;
    uiPulldownMenu* pick = nullptr;
    uiPulldownMenu* low = nullptr;
};

}  // namespace

TEST_F(MenuTest, AMenuButtonOpensItsMenuBelowItselfAndClosesIt)
{
    EXPECT_EQ(0, fileMenu->isVisible()) << "menus start hidden";
    // The menu is called "FileMenu" in the dialog, so the lookup ignores case.
    EXPECT_EQ(fileMenu, dialog->findMenu("filemenu"));
    // The button covers x 100 to 200 and y 100 to 130, so this is its middle; its lower edge at
    // 130 is where the menu must start.
    tap(150, 115);
    EXPECT_EQ(1, fileMenu->isVisible());
    EXPECT_EQ(1, fileMenu->hasFocus());
    EXPECT_FLOAT_EQ(100.0f, fileMenu->position()[0]);
    EXPECT_FLOAT_EQ(130.0f, fileMenu->position()[1]) << "at the button's bottom-left corner";
    EXPECT_EQ(nullptr, fileMenu->getSelection());

    // A trigger is a press followed by a release. It is called directly here, without a tap on the
    // screen.
    file->trigger(1);
    file->trigger(0);
    EXPECT_EQ(0, fileMenu->isVisible()) << "pressed again, it closes the menu";
    EXPECT_EQ(0, fileMenu->hasFocus());
}

TEST_F(MenuTest, ChoosingAnItemClosesEveryMenuItCameFrom)
{
    tap(150, 115);
    ASSERT_EQ(1, fileMenu->isVisible());
    // The menu starts at y 130 with rows of 30, so Open ends at 160 and Recent covers 160 to 190.
    // Its top-right corner is then (200, 160), where the sub-menu is expected.
    tap(150, 175);  // Recent, the second entry
    EXPECT_EQ(1, recentMenu->isVisible());
    EXPECT_EQ(1, fileMenu->isVisible()) << "a sub-menu keeps its parent open";
    EXPECT_FLOAT_EQ(200.0f, recentMenu->position()[0]) << "beside the item's top-right corner";
    EXPECT_FLOAT_EQ(160.0f, recentMenu->position()[1]);
    EXPECT_EQ(nullptr, fileMenu->getSelection()) << "opening a sub-menu selects nothing";

    // The cancel handler is called on the sub-menu itself, so its parent must not be closed along
    // with it.
    EXPECT_EQ(1, uiMenu::s_onCancel(0, recentMenu, nullptr, 1));
    EXPECT_EQ(0, recentMenu->isVisible()) << "Escape closes the sub-menu only";
    EXPECT_EQ(1, fileMenu->isVisible());

    tap(150, 175);
    ASSERT_EQ(1, recentMenu->isVisible());
    takeControlTrace();
    // RecentMenu covers x 200 to 300 and its only row covers y 160 to 190, so the tap lands in the
    // middle of One. Only the menu that holds the chosen item reports.
    tap(250, 175);  // One
    EXPECT_EQ(0, recentMenu->isVisible());
    EXPECT_EQ(0, fileMenu->isVisible());
    EXPECT_EQ((Trace {"ValueChanged:RecentMenu"}), takeControlTrace());
}

TEST_F(MenuTest, APulldownShowsACopyOfTheChoice)
{
    uiMenu* list = pick->menu();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ("-", shown(pick));
    pick->selectByData(2);
    EXPECT_NE(nullptr, pick->shownCopy());
    EXPECT_EQ(2, pick->shownCopy()->userData());
    EXPECT_EQ((Trace {"ValueChanged:"}), takeControlTrace()) << "only the menu reports a selection by data";

    // The rectangle holds left, top, right and bottom, so half the sum of opposite edges gives the
    // middle to tap.
    const float* expand = pick->expandButton()->screenRect();
    tap(0.5f * (expand[0] + expand[2]), 0.5f * (expand[1] + expand[3]));
    ASSERT_EQ(1, list->isVisible());
    EXPECT_EQ(UI_ANCHOR_TOP, list->anchorVert()) << "room below: it opens downwards";
    uiListItem* red = nullptr;
    // A menu can have children that are not entries, so the type is checked. The first list item
    // found is Red, which was added first.
    for (const ObjectNode* n = list->firstChildNode(); n && !red; n = n->next)
        if (n->child && n->child->getType()->isA(&uiListItem::s_type))
            red = static_cast<uiListItem*>(n->child);
    ASSERT_NE(nullptr, red);
    const float* redRect = red->screenRect();
    // The trace is emptied just before the choice, so the pair expected below comes from this tap
    // alone: first the pull-down's report, then its menu's.
    takeControlTrace();
    tap(0.5f * (redRect[0] + redRect[2]), 0.5f * (redRect[1] + redRect[3]));
    EXPECT_EQ(0, list->isVisible()) << "choosing closes it";
    ASSERT_NE(nullptr, pick->shownCopy());
    EXPECT_EQ(1, pick->shownCopy()->userData());
    EXPECT_EQ((Trace {"ValueChanged:Pick", "ValueChanged:"}), takeControlTrace());

    // Clearing also has to remove the shown copy, which would otherwise go on displaying an entry
    // that no longer exists.
    pick->clearItems();
    EXPECT_EQ(nullptr, pick->shownCopy());
    EXPECT_EQ((Trace {"ValueChanged:"}), takeControlTrace()) << "nothing from the pull-down";
}

// The copy is what the player sees of the choice: its label's words, on one
// highlight like the entry's own.
TEST_F(MenuTest, APulldownsShownCopyCarriesTheEntrysTextAndOneHighlight)
{
    pick->selectByData(2);
    uiListItem* copy = pick->shownCopy();
    ASSERT_NE(nullptr, copy);
    int highlights = 0;
    uiTextWidget* label = nullptr;
    // Counts all background children and does not stop at the first, so a second highlight brought
    // in by copying would be noticed.
    for (const ObjectNode* n = copy->firstChildNode(); n; n = n->next) {
        if (n->child && n->child->getType()->isA(&uiBackground::s_type))
            ++highlights;
        if (n->child && n->child->getType()->isA(&uiTextWidget::s_type))
            label = static_cast<uiTextWidget*>(n->child);
    }
    EXPECT_EQ(1, highlights);
    EXPECT_EQ(copy->highlight(), copy->firstChildNode()->child) << "the highlight stays first, under the label";
    ASSERT_NE(nullptr, label);
    // The label's text is compared as UTF-32 units, hence the cast and the U prefix on the
    // literal.
    EXPECT_EQ(U"Green", std::u32string(reinterpret_cast<const char32_t*>(label->displayText())));
}

TEST_F(MenuTest, APulldownNearTheBottomOpensUpwards)
{
    // Low starts at y 600 of 640. At most 40 points remain below that, while two rows of 30 need
    // 60, so the menu has to open upwards.
    const float* expand = low->expandButton()->screenRect();
    tap(0.5f * (expand[0] + expand[2]), 0.5f * (expand[1] + expand[3]));
    ASSERT_EQ(1, low->menu()->isVisible());
    EXPECT_EQ(UI_ANCHOR_BOTTOM, low->menu()->anchorVert());
    // Another frame is run before the position is compared. With a bottom anchor, the menu's y is
    // its lower edge, which must meet the top of the pull-down.
    frame();
    EXPECT_FLOAT_EQ(low->bounds()[1], low->menu()->position()[1]) << "placed at the pull-down's top edge";
}

TEST_F(MenuTest, APulldownsMenuOpensAsTheDialogsPopupAndEscapeClosesIt)
{
    // File is given the focus so that there is a known control to return to, and the depth is
    // noted before the menu adds its layer.
    file->setFocus(1);
    ASSERT_EQ(file, dialog->focusedControl());
    const int depth = dialog->focusDepth();
    const float* expand = pick->expandButton()->screenRect();
    tap(0.5f * (expand[0] + expand[2]), 0.5f * (expand[1] + expand[3]));
    uiMenu* list = pick->menu();
    ASSERT_EQ(1, list->isVisible());
    EXPECT_EQ(list, dialog->openMenuWidget()) << "the dialog opened it, not the pull-down alone";
    EXPECT_EQ(1, list->hasFocus());
    EXPECT_EQ(depth + 1, dialog->focusDepth()) << "a focus layer of its own";

    tsKeyboard keys;
    // The keys go to the menu's own context, so Escape reaches it by normal dispatch and not by a
    // direct call of the handler.
    keys.bind(list, list->getInputContext());
    keys.tap(1);  // Escape
    EXPECT_EQ(0, list->isVisible());
    EXPECT_EQ(nullptr, dialog->openMenuWidget());
    EXPECT_EQ(depth, dialog->focusDepth());
    EXPECT_EQ(file, dialog->focusedControl()) << "the focus comes back to where it was";

    // The File menu opened over it closes the pull-down's first.
    tap(0.5f * (expand[0] + expand[2]), 0.5f * (expand[1] + expand[3]));
    ASSERT_EQ(1, list->isVisible());
    // This taps the File button while the pull-down's list is open. The dialog must end up with
    // one open menu, the new one.
    tap(150, 115);
    EXPECT_EQ(0, list->isVisible());
    EXPECT_EQ(1, fileMenu->isVisible());
    EXPECT_EQ(fileMenu, dialog->openMenuWidget());
}

// By keys the open list is walked without choosing: every row chosen there
// would change what the pull-down sets (a display size). Only Return
// chooses, and the keys go back to the pull-down's button.
TEST_F(MenuTest, KeysWalkAPulldownsListAndOnlyReturnChooses)
{
    // UP and DOWN are declared here because the fixture's Key list does not have them.
    enum { ENTER = 28, UP = 72, DOWN = 80 };
    h->setKeysMode(1);
    // Green is the second row, so the walk starts at rows[1] and a wrong start on the first row
    // would be noticed.
    pick->selectByData(2);
    uiMenu* list = pick->menu();
    std::vector<uiListItem*> rows;
    for (const ObjectNode* n = list->firstChildNode(); n; n = n->next)
        if (n->child && n->child->getType()->isA(&uiListItem::s_type))
            rows.push_back(static_cast<uiListItem*>(n->child));
    ASSERT_EQ(2u, rows.size());
    // The button has the focus before the list opens, which is what lets the last focus check
    // expect it back there.
    pick->expandButton()->setFocus(1);
    const float* expand = pick->expandButton()->screenRect();
    tap(0.5f * (expand[0] + expand[2]), 0.5f * (expand[1] + expand[3]));
    ASSERT_EQ(1, list->hasFocus());
    EXPECT_EQ(rows[1], list->keyItem()) << "the keys start on the current choice";
    EXPECT_EQ(1, list->showsChosen(rows[1]));
    takeControlTrace();

    tsKeyboard keys;
    keys.bind(list, list->getInputContext());
    // From row 1, the first UP goes to row 0 and the second stays there; DOWN does the same at the
    // other end. The walk stops at the ends without wrapping round, and finishes on row 0 for
    // Return to choose.
    struct Step {
        int key;
        int row;
    } steps[] = {{UP, 0}, {UP, 0}, {DOWN, 1}, {DOWN, 1}, {UP, 0}};
    for (const Step& s : steps) {
        keys.tap(s.key);
        EXPECT_EQ(rows[s.row], list->keyItem()) << s.key;
    }
    EXPECT_EQ(1, list->showsChosen(rows[0]));
    EXPECT_EQ(0, list->showsChosen(rows[1]));
    EXPECT_EQ(1, list->isVisible()) << "the arrows keep it open";
    // The pull-down still shows Green although the keys stand on Red, so walking has not changed
    // its value.
    EXPECT_EQ(2, pick->shownCopy()->userData());
    EXPECT_EQ(Trace {}, takeControlTrace()) << "nothing chosen yet";

    keys.tap(ENTER);
    EXPECT_EQ(0, list->isVisible());
    ASSERT_NE(nullptr, pick->shownCopy());
    EXPECT_EQ(1, pick->shownCopy()->userData());
    EXPECT_EQ((Trace {"ValueChanged:Pick", "ValueChanged:"}), takeControlTrace());
    EXPECT_EQ(pick->expandButton(), dialog->focusedControl()) << "the keys are back on the pull-down";

    // The list is opened again and the mode switched while it is open: there may still be a key
    // row, but it must no longer be drawn as chosen.
    tap(0.5f * (expand[0] + expand[2]), 0.5f * (expand[1] + expand[3]));
    h->setKeysMode(0);
    EXPECT_EQ(0, list->showsChosen(list->keyItem())) << "a mouse user sees no chosen row";
}
