/*
 * Builds a small tree view, clicks its items with and without a modifier key, and compares
 * connectors, expansion and the order of the selection. A click goes through the item's hover
 * input context and is followed by a frame; selection() then turns the tree's linked list into a
 * string of names. That lookup uses the names map, which a test has to fill from the current items
 * before its first call.
 */
#include "engine/ui/uitreeview.h"
#include <map>

#include "engine/ui/uisprite.h"
#include "engine/ui/uitogglebutton.h"
#include "engine/ui/uiwidgetkit.h"
#include "tests/engine/ui/uicontrolfixture.h"
#include "tests/engine/ui/uikeyboardfixture.h"

namespace {

// A tree of A (A1, A2) and B in a dialog; clicks reach an item through its
// hover context, with Ctrl or Shift held on the keyboard.
class TreeViewTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        uiWidgetKit::s_installHooks();
        build("true");
    }
    // The flag is part of the dialog's name, "Dtrue" or "Dfalse", so a second build does not reuse
    // the first name. It also replaces the item pointers, which makes a names map filled earlier
    // stale.
    void build(const char* allowMultiple)
    {
        dialog = showDialog(std::string("D") + allowMultiple,
            std::string("   uiTreeView Tree\n   {\n      AllowMultiple = ") + allowMultiple + "\n   }\n");
        ASSERT_NE(nullptr, dialog);
        tree = find<uiTreeView>(dialog, "Tree");
        ASSERT_NE(nullptr, tree);
        a = tree->addItem(nullptr, "A");
        a1 = tree->addItem(a, "A1");
        a2 = tree->addItem(a, "A2");
        b = tree->addItem(nullptr, "B");
        frame();
        // Drops what the building reported, so a test starts with an empty trace.
        takeControlTrace();
    }
    // value is what the press sends: 1 for a single press, 2 for a double one. The modifier stays
    // down over press and release, and the context is bound for this click alone.
    void click(uiTreeViewItem* item, int modifier = -1, int value = 1)
    {
        keys.bind(item, item->getHoverInputContext());
        if (modifier != -1)
            keys.hold(modifier, 1);
        keys.mouseButton(value);
        keys.mouseButton(0);
        if (modifier != -1)
            keys.hold(modifier, 0);
        keys.unbind(item, item->getHoverInputContext());
        frame();
    }
    // Lists the selection from its head, with "-" for an empty one. at() throws for an item
    // missing from names.
    std::string selection() const
    {
        std::string out;
        for (uiTreeView::SelectionNode* n = tree->selection(); n; n = n->next)
            out += (out.empty() ? "" : " ") + names.at(n->item);
        return out.empty() ? "-" : out;
    }

    uiDialog* dialog = nullptr;
    uiTreeView* tree = nullptr;
    uiTreeViewItem *a = nullptr, *a1 = nullptr, *a2 = nullptr, *b = nullptr;
    std::map<uiTreeViewItem*, std::string> names;
    tsKeyboard keys;
};

}  // namespace

TEST_F(TreeViewTest, ItemsShowTheirPlaceInTheTree)
{
    EXPECT_EQ(a, tree->rootItem());
    EXPECT_EQ(a1, a->firstChild());
    EXPECT_EQ(a2, a1->nextSibling());
    EXPECT_EQ(b, a->nextSibling());
    EXPECT_EQ(0, a->isExpanded()) << "items start collapsed";
    // A and A1 have a later sibling, so their connector is "leaf" with a line going on; A2 and B
    // are the last of theirs. A alone has children and so an expander.
    const struct {
        uiTreeViewItem* item;
        const char* connector;
        int line;
        int expander;
    } cases[] = {{a, "leaf", 1, 1}, {a1, "leaf", 1, 0}, {a2, "leaf_last", 0, 0}, {b, "leaf_last", 0, 0}};
    for (const auto& c : cases) {
        EXPECT_STREQ(c.connector, c.item->connector()->subAnimName());
        EXPECT_EQ(c.line, c.item->connectorLine()->isVisible());
        EXPECT_EQ(c.expander, c.item->expander()->isVisible());
    }
}

TEST_F(TreeViewTest, ClicksSelectOneManyOrARange)
{
    names = {{a, "A"}, {a1, "A1"}, {a2, "A2"}, {b, "B"}};
    a2->setSelected(0);
    tree->selectOnly(a2);
    EXPECT_EQ(1, a->isExpanded()) << "a selected item's branch opens";
    EXPECT_EQ(1, a->expander()->isToggled());
    takeControlTrace();

    click(b);
    EXPECT_EQ("B", selection());
    EXPECT_EQ((std::vector<std::string> {"ValueChanged:Tree"}), takeControlTrace());
    click(a1, tsKeyboard::CTRL);
    // Ctrl+click adds at the tail: B, selected first, stays in front.
    EXPECT_EQ("B A1", selection());
    click(a1, tsKeyboard::CTRL);
    EXPECT_EQ("B", selection()) << "Ctrl+click on a selected item takes it out";

    // B is the anchor, and A is open, so the range runs over A1, A2 and B in tree order.
    click(a1, tsKeyboard::SHIFT);
    EXPECT_EQ("A1 A2 B", selection()) << "from the anchor below up to the target";
    click(b);
    click(a2, tsKeyboard::SHIFT);
    EXPECT_EQ("A2 B", selection());
    EXPECT_EQ(b, tree->selection()->next->item) << "the anchor stays at the tail";

    click(a, -1, 2);
    EXPECT_EQ(0, a->isExpanded()) << "a double press collapses";
    // A is closed now, so between B and A no other item is showing.
    click(b);
    click(a, tsKeyboard::SHIFT);
    EXPECT_EQ("A B", selection()) << "the hidden items are skipped";
}

TEST_F(TreeViewTest, WithoutMultipleARangeIsTheTargetAlone)
{
    build("false");
    // Filled after build(), which made new items.
    names = {{a, "A"}, {a1, "A1"}, {a2, "A2"}, {b, "B"}};
    click(b);
    click(a, tsKeyboard::SHIFT);
    EXPECT_EQ("A", selection());
    click(b, tsKeyboard::CTRL);
    EXPECT_EQ("B", selection());
}
