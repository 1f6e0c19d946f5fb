/*
 * Checks how a uiList selects, steps and reports, driven by taps, direct handler calls, user data
 * and simulated frames. The fixture loads one dialog with three lists that differ in their rules,
 * and the tests compare the names of the selected items with what they expect. Reports are read
 * from the control trace, which is emptied by each reading, so a test takes it once beforehand to
 * drop what its setup caused. Held directions act in the frame update and not in the handler, so
 * those tests run frames before they look.
 */
#include "engine/ui/uilist.h"

#include "engine/ui/uibackground.h"
#include "engine/ui/uiflowlayout.h"
#include "tests/engine/ui/uicontrolfixture.h"

namespace {

typedef std::vector<std::string> Trace;

// Counts the stepping hooks.
class tsCountingList : public uiList {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    void onNoNextItem() override { ++noNext; }
    void onNoPreviousItem() override { ++noPrevious; }
    int noNext = 0;
    int noPrevious = 0;
};
// The type is registered by name with a creator so that the dialog text can ask for a
// tsCountingList, and uiList's type as its parent keeps it a list to the code that checks types.
objType tsCountingList::s_type("tsCountingList", &uiList::s_type, objCreate<tsCountingList>);

// "L" at (100, 100), 200 wide, holds five 30-high items A to E (each with
// a 50-point label) in a
// column; "Strict" (no empty selection) holds X (disabled) and Y; "Bare"
// has no layout.
class ListTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        std::string items;
        for (const char* name : {"A", "B", "C", "D", "E"})
            items += item(name);
        dialog = showDialog("D",
            "   tsCountingList L\n   {\n      Position = [ 100.0, 100.0, 0.0 ]\n      Width = 200.0\n" + items +
                "      uiFlowLayout Flow\n      {\n         Type = VERT\n      }\n   }\n"
                "   uiList Strict\n   {\n      Position = [ 400.0, 100.0, 0.0 ]\n      AllowNone = false\n" +
                item("X") + item("Y") +
                "      uiFlowLayout Flow\n      {\n         Type = VERT\n      }\n   }\n"
                "   uiList Bare\n   {\n      Position = [ 700.0, 100.0, 0.0 ]\n" +
                item("Z") + "   }\n");
        ASSERT_NE(nullptr, dialog);
        list = find<tsCountingList>(dialog, "L");
        strict = find<uiList>(dialog, "Strict");
        bare = find<uiList>(dialog, "Bare");
        ASSERT_TRUE(list && strict && bare);
        // Looked up in the order they were written, so items_[0] is A and items_[4] is E; the
        // tests rely on these indices.
        for (const char* name : {"A", "B", "C", "D", "E"})
            items_.push_back(find<uiListItem>(list, name));
        for (uiListItem* i : items_)
            ASSERT_NE(nullptr, i);
    }
    static std::string item(const char* name)
    {
        return std::string("      uiListItem ") + name +
            "\n      {\n         Height = 30.0\n         uiFrame Label\n         {\n            Width = 50.0\n"
            "            Height = 30.0\n         }\n      }\n";
    }
    // Joins the names in selection order, so one string shows both which items are selected and
    // how many; an empty string means none.
    std::string selected(uiList* l) const
    {
        std::string out;
        for (uiList::SelectionNode* n = l->getSelection(); n; n = n->next)
            out += n->item->getName();
        return out;
    }
    // Press and release are posted at the same point and no frame is run, so a test that needs the
    // result of an update calls frame() itself.
    void tap(float x, float y)
    {
        touch->post(1, {{1, 1, x, y}});
        touch->post(2, {{1, 4, x, y}});
    }

    uiDialog* dialog = nullptr;
    tsCountingList* list = nullptr;
    uiList* strict = nullptr;
    uiList* bare = nullptr;
    std::vector<uiListItem*> items_;
};

}  // namespace

TEST_F(ListTest, ATapSelectsTheItemAndReportsIt)
{
    takeControlTrace();
    EXPECT_FLOAT_EQ(200.0f, items_[1]->width()) << "items of a column take the list's width";
    EXPECT_FLOAT_EQ(30.0f, items_[1]->position()[1]);
    ASSERT_NE(nullptr, items_[1]->highlight());
    EXPECT_EQ(items_[1]->highlight(), items_[1]->firstChildNode()->child);
    // The list starts at y 100 and its rows are 30 high, so B covers 130 to 160 and 145 is its
    // middle. In the same way 175 hits C and 205 hits D.
    tap(150, 145);
    EXPECT_EQ("B", selected(list));
    EXPECT_EQ(1, items_[1]->isSelected());
    EXPECT_EQ((Trace {"ValueChanged:L"}), takeControlTrace());
    tap(150, 175);
    EXPECT_EQ("C", selected(list));
    EXPECT_EQ(0, items_[1]->isSelected());

    items_[3]->setEnabled(0);
    tap(150, 205);
    EXPECT_EQ("C", selected(list)) << "a disabled item is not picked";
}

TEST_F(ListTest, CtrlClickAddsOrRemovesWithinTheRules)
{
    EXPECT_EQ("X", selected(strict)) << "the first item, disabled or not, when none is not allowed";
    EXPECT_EQ(Trace {}, takeControlTrace()) << "chosen as the dialog loaded, before it showed for any client";
    list->selectOnly(items_[0]);
    // selectOnly() reports too, so its entry is dropped here; the next trace then holds only what
    // the multi-select handler caused.
    takeControlTrace();
    EXPECT_EQ(1, uiListItem::s_onMultiSelect(0, items_[0], nullptr, 1));
    EXPECT_EQ("", selected(list)) << "the only selected item may go when none is allowed";
    EXPECT_EQ((Trace {"ValueChanged:L"}), takeControlTrace());

    list->selectOnly(items_[0]);
    // A is selected at this point, so a result of "C" and not "AC" shows the replacement.
    uiListItem::s_onMultiSelect(0, items_[2], nullptr, 1);
    EXPECT_EQ("C", selected(list)) << "without multiple selection it replaces";
    takeControlTrace();

    uiListItem* x = find<uiListItem>(strict, "X");
    // X has to be enabled first. A disabled item makes the handler return 0, as the last check
    // shows, and the rule against an empty selection would not be reached.
    x->setEnabled(1);
    uiListItem::s_onMultiSelect(0, x, nullptr, 1);
    EXPECT_EQ("X", selected(strict)) << "refused";
    EXPECT_TRUE(takeControlTrace().empty());
    x->setEnabled(0);
    EXPECT_EQ(0, uiListItem::s_onMultiSelect(0, x, nullptr, 1)) << "a disabled item leaves it unhandled";
}

TEST_F(ListTest, DataSelectsAndClearingReports)
{
    // The data become 0, 1, 2, 1, 4 for A to E, so both B and D match 1. Selecting by 1 picks B
    // and then D, which accounts for the two reports below.
    for (int i = 0; i < 5; ++i)
        items_[i]->setUserData(i == 3 ? 1 : i);
    takeControlTrace();
    list->selectByData(1);
    EXPECT_EQ("D", selected(list)) << "the later match wins";
    EXPECT_EQ(1, list->getSelectedData());
    EXPECT_EQ((Trace {"ValueChanged:L", "ValueChanged:L"}), takeControlTrace());
    // No item holds 42. The empty trace shows that a failed search does not touch the selection.
    list->selectByData(42);
    EXPECT_TRUE(takeControlTrace().empty());

    // D is the selected item and is gone after this, so items_[3] must not be used in the rest of
    // the test.
    items_[3]->destroy();
    EXPECT_EQ("", selected(list));
    EXPECT_EQ((Trace {"ValueChanged:L"}), takeControlTrace()) << "a selected item leaving reports";

    uiListItem* added = list->addItemUtf8("Nine", 9, nullptr);
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(list, added->ownerList());
    EXPECT_EQ(9, added->userData());
    // Several items leave at once, yet a single report is expected, not one for each item.
    list->clearItems();
    EXPECT_EQ((Trace {"ValueChanged:L"}), takeControlTrace()) << "even with nothing selected";
    EXPECT_EQ(nullptr, find<uiListItem>(list, "A"));
}

TEST_F(ListTest, AHeldDirectionStepsAtOnceThenAtTheDelay)
{
    takeControlTrace();
    // The handler only notes that the direction is held; the stepping itself happens in the
    // updates below.
    EXPECT_EQ(1, uiList::s_onSelectDown(0, list, nullptr, 1));
    std::vector<int> steps;
    std::string last;
    for (int f = 1; f <= 40; ++f) {
        h->update(1.0f / 60.0f);
        // Records the frame number of each change. With last empty at the start and nothing
        // selected, the first step to A counts as a change in frame 1.
        if (selected(list) != last)
            steps.push_back(f);
        last = selected(list);
    }
    // The steps to A, B and C are 17 frames apart, about 0.28 seconds at 60 frames a second. The
    // next would fall in frame 52, beyond the 40 that are run.
    EXPECT_EQ((std::vector<int> {1, 18, 35}), steps);
    EXPECT_EQ("C", last);
    uiList::s_onSelectDown(0, list, nullptr, 0);
    EXPECT_EQ(0, list->stepNextHeld());
    frame();

    // Up steps back; a disabled or hidden item is passed over.
    items_[1]->setEnabled(0);
    // With B disabled and A hidden, nothing above C can be chosen. The step up therefore leaves C
    // selected and calls the no-previous hook once.
    items_[0]->setVisible(0);
    uiList::s_onSelectUp(0, list, nullptr, 1);
    frame();
    uiList::s_onSelectUp(0, list, nullptr, 0);
    EXPECT_EQ("C", selected(list));
    EXPECT_EQ(1, list->noPrevious);
    // E is the last row, so stepping on from it keeps the selection and calls the other hook.
    list->selectOnly(items_[4]);
    list->selectNext();
    EXPECT_EQ("E", selected(list));
    EXPECT_EQ(1, list->noNext);
}

TEST_F(ListTest, DirectionsMustRunAlongTheFlow)
{
    // Both components are equally large here, so neither axis leads and the handler declines. With
    // 0.1 and 0.9 the vertical part clearly leads and the list takes it.
    EXPECT_EQ(0, uiList::s_onSelectItem(0, list, nullptr, 0.7071f, -0.7071f)) << "45 degrees";
    EXPECT_EQ(0, uiList::s_onSelectRight(0, list, nullptr, 1)) << "across a column";
    EXPECT_EQ(1, uiList::s_onSelectItem(0, list, nullptr, 0.1f, 0.9f));
    EXPECT_EQ(1, list->stepPreviousHeld()) << "the stick's up is the list's previous";
    EXPECT_EQ(0, uiList::s_onSelectDown(0, bare, nullptr, 1)) << "no flow layout";
    // The focus is given first so that there is one to lose; losing it must drop the held
    // direction, or the list would go on stepping without a release.
    list->setFocus(1);
    list->setFocus(0);
    EXPECT_EQ(0, list->stepPreviousHeld());
}

// The arrow keys step the rows as the pad does, but a key with no row that
// way is left to the dialog (0), which moves the choice off the list.
TEST_F(ListTest, ArrowKeysStepTheRowsAndLeaveTheEndsToTheDialog)
{
    // One row of the table is one key tap: the row it starts from, the handler, whether the list
    // takes the key, and the selection afterwards. C has neighbours both ways, while E has none
    // below and A none above.
    struct Case {
        int from;
        int (*key)(int, inpListener*, inpItem*, int);
        int taken;
        const char* after;
    };
    // Right runs across the column: never the list's.
    const Case cases[] = {{2, uiList::s_onKeyDown, 1, "D"}, {2, uiList::s_onKeyUp, 1, "B"},
        {4, uiList::s_onKeyDown, 0, "E"}, {0, uiList::s_onKeyUp, 0, "A"}, {2, uiList::s_onKeyRight, 0, "C"}};
    for (const Case& c : cases) {
        // Each case sets its own starting row, so none depends on where the previous one ended.
        list->selectOnly(items_[c.from]);
        // A tap: its press and release come in one frame.
        EXPECT_EQ(c.taken, c.key(0, list, nullptr, 1)) << c.from << " " << c.after;
        EXPECT_EQ(c.taken, c.key(0, list, nullptr, 0)) << "the release goes where the press went";
        frame();
        EXPECT_EQ(c.after, selected(list));
    }
    list->clearSelection();
    // Only the return value is checked: with no selection there is still a row to go to, so the
    // key belongs to the list.
    EXPECT_EQ(1, uiList::s_onKeyDown(0, list, nullptr, 1)) << "nothing selected: down takes the first row";
    EXPECT_EQ(0, uiList::s_onKeyDown(0, bare, nullptr, 1)) << "no flow layout";
}

// The list holds the dialog's focus, not its rows: its selected row shows
// the chosen look for it while it has the focus.
TEST_F(ListTest, TheSelectedRowOfAFocusedListShowsTheChosenLook)
{
    const std::string row = "         Height = 30.0\n" + alias("Focus");
    uiDialog* rows = showDialog("Rows",
        "   uiList R\n   {\n      Width = 200.0\n      uiListItem P\n      {\n" + row +
            "      }\n      uiListItem Q\n      {\n" + row +
            "      }\n      uiFlowLayout Flow\n      {\n         Type = VERT\n      }\n   }\n");
    ASSERT_NE(nullptr, rows);
    uiList* r = find<uiList>(rows, "R");
    uiListItem* p = find<uiListItem>(r, "P");
    uiListItem* q = find<uiListItem>(r, "Q");
    ASSERT_TRUE(r && p && q);
    // Names every row whose "Focus" effect is playing. A look left behind on the old row would
    // show up as "PQ".
    auto chosen = [&] {
        return std::string(p->isEffectPlaying("Focus", 0) ? "P" : "") + (q->isEffectPlaying("Focus", 0) ? "Q" : "");
    };
    r->selectOnly(p);
    frame();
    EXPECT_EQ("", chosen()) << "selected, but the list is not chosen";
    r->setFocus(1);
    frame();
    EXPECT_EQ("P", chosen());
    // The selection moves while the list keeps the focus, so the look has to leave P as well as
    // appear on Q.
    r->selectOnly(q);
    frame();
    EXPECT_EQ("Q", chosen());
    r->setFocus(0);
    frame();
    EXPECT_EQ("", chosen());
}

// The looks named "Selected" and "Unselected" follow the selection however
// it changes, also when a look arrives after the item was chosen (as a style
// applied later brings it).
TEST_F(ListTest, TheSelectedAndUnselectedLooksFollowTheSelection)
{
    const std::vector<uiWidget*> looks(items_.begin(), items_.end());
    addSelectionLooks(looks);
    // Lists the items on which the named look is showing, so the two strings together must cover A
    // to E without overlap.
    auto shown = [&](const char* look) { return showingLook(looks, look); };
    list->selectOnly(items_[2]);
    frame();
    EXPECT_EQ("C", shown("Selected"));
    EXPECT_EQ("ABDE", shown("Unselected"));

    tap(150, 145);
    frame();
    EXPECT_EQ("B", shown("Selected"));
    EXPECT_EQ("ACDE", shown("Unselected"));

    list->clearSelection();
    frame();
    EXPECT_EQ("", shown("Selected"));
    EXPECT_EQ("ABCDE", shown("Unselected"));

    // Chosen first, the look comes after.
    strict->selectOnly(find<uiListItem>(strict, "Y"));
    // X and Y each get a "Selected" look after the choice was made. The one on X must hide and the
    // one on Y must show, although no selection change follows to trigger it. Both are handed to
    // their items with addChild() and not deleted here.
    uiBackground* late = new uiBackground();
    late->setName("Selected");
    find<uiListItem>(strict, "X")->addChild(late, nullptr);
    uiBackground* lateChosen = new uiBackground();
    lateChosen->setName("Selected");
    find<uiListItem>(strict, "Y")->addChild(lateChosen, nullptr);
    frame();
    EXPECT_FALSE(late->isVisible());
    EXPECT_TRUE(lateChosen->isVisible());
}
