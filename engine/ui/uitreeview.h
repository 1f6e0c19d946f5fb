#pragma once

#include "engine/ui/uicontrol.h"
#include "engine/ui/uiselection.h"

class uiContainer;
class uiSprite;
class uiTextWidget;
class uiToggleButton;
class uiTreeView;
struct inpItem;
class inpListener;

// One node of a tree view: a bar with its own widgets (expander, connector,
// label) and below it the contents, a connector line and the sub-items,
// indented by the expander's width; shown exactly while expanded. Items are
// made by uiTreeView::addItem, never from files.
class uiTreeViewItem : public uiControl {
public:
    static objType s_type;

    uiTreeViewItem();
    ~uiTreeViewItem() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    int postUpdate(float frameTime) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override;
    inpContext* getHoverInputContext() override;
    int onControlEvent(uiControlEvent* event) override;

    void setSelected(int selected);
    int isSelected() const { return m_selected ? 1 : 0; }
    int isExpanded() const;
    void setExpanded(int expanded);

    uiTreeView* tree() const { return m_tree; }
    uiTreeViewItem* parentItem() const { return m_parentItem; }
    uiTreeViewItem* firstChild() const { return m_firstChild; }
    uiTreeViewItem* nextSibling() const { return m_next; }
    uiControl* barControl() const { return m_barControl; }
    uiToggleButton* expander() const { return m_expander; }
    uiSprite* connector() const { return m_connector; }
    uiSprite* connectorLine() const { return m_line; }
    uiContainer* contents() const { return m_contents; }
    uiFrame* subItems() const { return m_subItems; }

    static int s_onSelect(int user, inpListener* listener, inpItem* item, int value);
    static int s_onMultiSelect(int user, inpListener* listener, inpItem* item, int value);
    static int s_onRangeSelect(int user, inpListener* listener, inpItem* item, int value);

private:
    friend class uiTreeView;

    // The bar's widgets and the links, as the tree view adds the item.
    void build(uiTreeView* tree, uiTreeViewItem* parent, const char* text);
    void addSubItem(uiTreeViewItem* item);

    uiFrame* m_bar;
    uiControl* m_barControl;
    uiWidget* m_indentRef;
    uiContainer* m_contents;
    uiFrame* m_subItems;
    uiSprite* m_line;
    uiSprite* m_connector;
    uiToggleButton* m_expander;
    uiTreeViewItem* m_next;
    uiTreeViewItem* m_parentItem;
    uiTreeViewItem* m_firstChild;
    uiTreeView* m_tree;
    bool m_selected;
    uint8_t m_reveal;
};

// A control keeping a selection of its tree's items, reported like a list
// ("ValueChanged"): single, multiple (Ctrl) and range (Shift) selection.
class uiTreeView : public uiControl {
public:
    typedef uiSelection<uiTreeViewItem>::Node SelectionNode;

    static objType s_type;

    uiTreeView();
    ~uiTreeView() override;

    objType* getType() const override { return &s_type; }
    gfxSceneNodeDesc* getSceneNodeDesc() override;
    int onControlEvent(uiControlEvent* event) override { return (void)event, 0; }

    // A new item with a text label, last under the parent (null: top level).
    uiTreeViewItem* addItem(uiTreeViewItem* parent, const char* text);

    void addToSelection(uiTreeViewItem* item, int notify);
    void selectOnly(uiTreeViewItem* item);
    void selectRange(uiTreeViewItem* target);
    void deselect(uiTreeViewItem* item);

    SelectionNode* selection() const { return m_selection.head; }
    // The range anchor: the item selected last.
    uiTreeViewItem* anchor() const { return m_selection.tail ? m_selection.tail->item : nullptr; }
    uiTreeViewItem* rootItem() const { return m_root; }
    int allowMultiple() const { return m_allowMultiple ? 1 : 0; }

private:
    friend void uiTreeViewDeclare(objType* type);

    void emptySelection();
    void notify();
    // Walks the shown items in display order from the root.
    template <class F> static void walk(uiTreeViewItem* from, F f);

    bool m_allowMultiple;
    bool m_collapsable;
    uiTreeViewItem* m_root;
    uiSelection<uiTreeViewItem> m_selection;
};
