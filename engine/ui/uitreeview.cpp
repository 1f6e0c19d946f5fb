/*
 * Builds a tree of expandable rows and keeps the selection over them. addItem makes an item, lets
 * it build its bar, and links it twice: into a chain of siblings that range selection walks, and
 * into the widget tree that is laid out and drawn. Mouse actions reach the static handlers through
 * one shared input context; they change the tree's selection, which reports the change. Each frame
 * the items derive connector art, indent and line height from their links and bounds, so adding a
 * sibling needs no further bookkeeping.
 */
#include "engine/ui/uitreeview.h"

#include "engine/input/inpcontext.h"
#include "engine/ui/uicontainer.h"
#include "engine/ui/uicontrolreport.h"
#include "engine/ui/uiflowlayout.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uitogglebutton.h"

namespace {

// Declared ahead because the context takes this function in its constructor while the function's
// body needs the context.
void declareItemContext();
inpContext s_itemContext(0, "uiTreeViewItem", nullptr, declareItemContext);

void declareItemContext()
{
    inpContext* c = &s_itemContext;
    inpContext::addAction(c, "Select", "Select Item", uiTreeViewItem::s_onSelect, "Mouse.ButtonLeft", 1);
    inpContext::addAction(c, "MultiSelect", "Select Multiple Items", uiTreeViewItem::s_onMultiSelect,
        "Keyboard.Ctrl+Mouse.ButtonLeft", 1);
    inpContext::addAction(c, "RangeSelect", "Select a Range of Items", uiTreeViewItem::s_onRangeSelect,
        "Keyboard.Shift+Mouse.ButtonLeft", 1);
}

// The casts are unchecked, so this may be used only by handlers of the item context, whose
// listener is the hovered item.
uiTreeViewItem* itemOf(inpListener* listener)
{
    return listener ? static_cast<uiTreeViewItem*>(static_cast<Object*>(listener)) : nullptr;
}

// The frame comes back without a parent; the caller has to add it to one.
uiFrame* flowFrame(const char* name, int32_t type)
{
    uiFrame* frame = new uiFrame();
    frame->setName(name);
    uiFlowLayout* flow = new uiFlowLayout();
    flow->setFlowType(&type);
    frame->addChild(flow, nullptr);
    return frame;
}

// Items and trees stack their children in a column.
void ensureColumn(uiFrame* frame)
{
    // A layout that is already there wins, which also makes repeated calls harmless.
    if (frame->layout())
        return;
    uiFlowLayout* flow = new uiFlowLayout();
    const int32_t vert = uiFlowLayout::FLOW_VERT;
    flow->setFlowType(&vert);
    frame->addChild(flow, nullptr);
}

// Name and style are set before addChild, so the widget joins its parent already carrying both.
template <class T> T* addNamed(uiWidget* parent, const char* name, const char* style)
{
    T* widget = new T();
    widget->setName(name);
    widget->setStyle(style);
    parent->addChild(widget, nullptr);
    return widget;
}

// An item whose bar has not been built counts as disabled.
bool barEnabled(uiTreeViewItem* item)
{
    return item->barControl() && item->barControl()->isEnabled();
}

}  // namespace

// ---- items ----

objType uiTreeViewItem::s_type("uiTreeViewItem", &uiControl::s_type, nullptr);

// Makes just the skeleton: bar, contents, line and sub-item frame. The expander, connector and
// label stay null until build() runs, which is why the methods below test them.
uiTreeViewItem::uiTreeViewItem()
    : m_bar(nullptr),
      m_barControl(nullptr),
      m_indentRef(nullptr),
      m_contents(nullptr),
      m_subItems(nullptr),
      m_line(nullptr),
      m_connector(nullptr),
      m_expander(nullptr),
      m_next(nullptr),
      m_parentItem(nullptr),
      m_firstChild(nullptr),
      m_tree(nullptr),
      m_selected(false),
      m_reveal(0)
{
    m_bar = flowFrame("<itembar>", uiFlowLayout::FLOW_HORZ);
    uiControl::addChild(m_bar, nullptr);
    m_contents = new uiContainer();
    m_contents->setStyle("Contents");
    m_contents->setName("<contents>");
    uiControl::addChild(m_contents, nullptr);
    m_line = new uiSprite();
    m_line->setName("<line_children>");
    m_contents->addChild(m_line, nullptr);
    m_subItems = flowFrame("<subitems>", uiFlowLayout::FLOW_VERT);
    m_contents->addChild(m_subItems, nullptr);
    // Items start collapsed, since the visibility of the contents is the expanded state.
    m_contents->setVisible(0);
}

uiTreeViewItem::~uiTreeViewItem()
{
    // The tree's selection refers to its items, so a selected one takes itself out before it goes.
    if (m_selected && m_tree)
        m_tree->deselect(this);
}

// Must run before the item is linked in. The widgets are added in the order they appear along the
// horizontal bar. The item listens to its expander, whose activation arrives in onControlEvent,
// and the expander also serves as the measure for the sub-items' indent.
void uiTreeViewItem::build(uiTreeView* tree, uiTreeViewItem* parent, const char* text)
{
    m_tree = tree;
    m_parentItem = parent;
    m_expander = addNamed<uiToggleButton>(m_bar, "<expander>", "Expander");
    m_expander->setListener(this);
    m_indentRef = m_expander;
    m_connector = addNamed<uiSprite>(m_bar, "<connector>", "Connector");
    m_barControl = addNamed<uiControl>(m_bar, "<label>", "ItemLabel");
    addNamed<uiTextWidget>(m_barControl, "Text", "ItemText")->showTextUtf8(text);
}

void uiTreeViewItem::addSubItem(uiTreeViewItem* item)
{
    // Walks the address of each link to the terminating null, so the first child and later ones
    // are appended by the same store. Chain order and the order in the sub-item frame must agree,
    // as ranges follow the chain while the user sees the frame.
    uiTreeViewItem** at = &m_firstChild;
    while (*at)
        at = &(*at)->m_next;
    *at = item;
    m_subItems->addChild(item, nullptr);
}

inpContext* uiTreeViewItem::getHoverInputContext()
{
    return &s_itemContext;
}

int uiTreeViewItem::isExpanded() const
{
    return m_contents && m_contents->isVisible() ? 1 : 0;
}

// Brings the expander's toggle into step with the contents, so expansion from code and by click
// end in the same state. The "Show" effect plays on every call that expands, even when the item
// was already open.
void uiTreeViewItem::setExpanded(int expanded)
{
    if (m_expander)
        m_expander->setToggled(expanded);
    if (!m_contents)
        return;
    m_contents->setVisible(expanded);
    if (expanded)
        m_contents->playEffect("Show", nullptr);
}

void uiTreeViewItem::setSelected(int selected)
{
    // Armed before the early return, so selecting an already selected item still brings it into
    // view.
    if (selected)
        m_reveal = 2;
    if ((selected != 0) == m_selected)
        return;
    m_selected = selected != 0;
    if (!m_selected) {
        if (m_barControl)
            m_barControl->stopEffect("Selected", 0);
        return;
    }
    // The effect goes on the label, and then every collapsed ancestor is opened up to the top
    // level.
    if (m_barControl)
        m_barControl->playEffect("Selected", nullptr);
    // A selected item is never inside a collapsed branch.
    for (uiTreeViewItem* p = m_parentItem; p; p = p->m_parentItem)
        if (!p->isExpanded())
            p->setExpanded(1);
}

int uiTreeViewItem::onControlEvent(uiControlEvent* event)
{
    if (!event || event->kind != UI_EVENT_ACTIVATED || !m_expander || event->sender != m_expander)
        return 0;
    const int toggled = m_expander->isToggled();
    // The toggle leads and the contents follow; when the two already agree, nothing is replayed.
    if (toggled != isExpanded())
        setExpanded(toggled);
    return 1;
}

int uiTreeViewItem::preUpdate(float frameTime)
{
    // Whether a later sibling exists decides both the connector's end piece and the line that runs
    // down past the sub-items to that sibling. An expander without children to show is hidden.
    if (m_connector)
        m_connector->setSubAnim(m_next ? "leaf" : "leaf_last");
    if (m_line)
        m_line->setVisible(m_next ? 1 : 0);
    if (m_expander)
        m_expander->setVisible(m_firstChild ? 1 : 0);
    return uiControl::preUpdate(frameTime);
}

int uiTreeViewItem::postUpdate(float frameTime)
{
    if (m_subItems && m_indentRef) {
        const float* b = m_indentRef->bounds();
        // Indents the sub-items by the expander's width: bounds from 4 to 20 give 16. Empty or
        // inverted bounds give 0 instead of a negative offset.
        const float at[3] = {b[2] > b[0] ? b[2] - b[0] : 0.0f, 0.0f, 0.0f};
        m_subItems->setPosition(at);
    }
    if (m_line && m_subItems) {
        const float* b = m_subItems->bounds();
        // Stretches the line over the sub-items' height, again never below 0.
        m_line->setHeight(b[3] > b[1] ? b[3] - b[1] : 0.0f);
    }
    const int result = uiControl::postUpdate(frameTime);
    // The countdown moves only on updates the base class reports as done: 2 becomes 1, then the
    // next one reveals the item and leaves 0.
    if (result && m_reveal) {
        // Revealed on the second frame, once the layout has settled.
        if (m_reveal == 1)
            ensureVisible();
        --m_reveal;
    }
    return result;
}

gfxSceneNodeDesc* uiTreeViewItem::getSceneNodeDesc()
{
    // Left until the scene node is asked for, so a layout added before then is kept.
    ensureColumn(this);
    return uiControl::getSceneNodeDesc();
}

int uiTreeViewItem::s_onSelect(int, inpListener* listener, inpItem*, int value)
{
    uiTreeViewItem* item = itemOf(listener);
    if (!item || !item->m_tree)
        return 0;
    // Value 2 flips the expansion and does not ask whether the label is enabled; value 1 selects,
    // and does. Activation is reported before the selection changes. Other values are still taken,
    // by returning 1.
    if (value == 2) {
        if (item->m_expander)
            item->setExpanded(item->isExpanded() ? 0 : 1);
    } else if (value == 1 && barEnabled(item)) {
        uiReportActivated(item);
        item->m_tree->selectOnly(item);
    }
    return 1;
}

int uiTreeViewItem::s_onMultiSelect(int, inpListener* listener, inpItem*, int value)
{
    uiTreeViewItem* item = itemOf(listener);
    if (!item || !item->m_tree || !barEnabled(item))
        return 0;
    // Values other than 1 are swallowed without effect, while a disabled item leaves the input
    // untaken.
    if (value != 1)
        return 1;
    if (item->m_selected)
        item->m_tree->deselect(item);
    else
        item->m_tree->addToSelection(item, 1);
    return 1;
}

int uiTreeViewItem::s_onRangeSelect(int, inpListener* listener, inpItem*, int value)
{
    uiTreeViewItem* item = itemOf(listener);
    if (!item || !item->m_tree || !barEnabled(item))
        return 0;
    if (value != 1)
        return 1;
    uiTreeView* tree = item->m_tree;
    // With nothing selected there is no anchor, so the item becomes it. Repeating the action on
    // the anchor itself changes nothing.
    if (!tree->selection())
        tree->addToSelection(item, 1);
    else if (tree->anchor() != item)
        tree->selectRange(item);
    return 1;
}

// ---- the tree ----

void uiTreeViewDeclare(objType* t)
{
    t->addBool("AllowMultiple", OBJ_OFFSET(uiTreeView, m_allowMultiple), true);
    t->addBool("Collapsable", OBJ_OFFSET(uiTreeView, m_collapsable), true);
}

objType uiTreeView::s_type("uiTreeView", &uiControl::s_type, objCreate<uiTreeView>, uiTreeViewDeclare);

uiTreeView::uiTreeView() : m_allowMultiple(true), m_collapsable(true), m_root(nullptr) { }

uiTreeView::~uiTreeView()
{
    // Runs while m_selection still exists; members are destroyed after this body.
    emptySelection();
}

gfxSceneNodeDesc* uiTreeView::getSceneNodeDesc()
{
    ensureColumn(this);
    return uiControl::getSceneNodeDesc();
}

uiTreeViewItem* uiTreeView::addItem(uiTreeViewItem* parent, const char* text)
{
    uiTreeViewItem* item = new uiTreeViewItem();
    // Built first, so the item knows its tree and parent before it is linked. Top-level items form
    // a sibling chain starting at m_root and are direct children of the tree.
    item->build(this, parent, text);
    if (parent) {
        parent->addSubItem(item);
        return item;
    }
    uiTreeViewItem** at = &m_root;
    while (*at)
        at = &(*at)->m_next;
    *at = item;
    addChild(item, nullptr);
    return item;
}

void uiTreeView::notify()
{
    uiReportValueChanged(this);
}

// Reports nothing itself; the callers decide when to notify.
void uiTreeView::emptySelection()
{
    m_selection.drop();
}

void uiTreeView::addToSelection(uiTreeViewItem* item, int notifyChange)
{
    if (!item)
        return;
    // In single mode the new item replaces the old selection. A null item has returned by now and
    // leaves the selection alone.
    if (!m_allowMultiple)
        emptySelection();
    m_selection.append(item);
    if (notifyChange)
        notify();
}

void uiTreeView::selectOnly(uiTreeViewItem* item)
{
    emptySelection();
    if (item)
        addToSelection(item, 1);
}

void uiTreeView::deselect(uiTreeViewItem* item)
{
    if (m_selection.remove(item))
        notify();
}

// Visits a parent before its children and skips collapsed branches. The functor is copied at each
// level of recursion, so state it changes has to be captured by reference.
template <class F> void uiTreeView::walk(uiTreeViewItem* from, F f)
{
    for (uiTreeViewItem* item = from; item; item = item->nextSibling()) {
        f(item);
        if (item->isExpanded())
            walk(item->firstChild(), f);
    }
}

void uiTreeView::selectRange(uiTreeViewItem* target)
{
    // Read before the selection is emptied, because the anchor is the selection's last entry.
    uiTreeViewItem* anchor = this->anchor();
    if (!anchor || !target)
        return;
    emptySelection();
    if (!m_allowMultiple) {
        addToSelection(target, 1);
        return;
    }
    // Either end opens the range and the other closes it.
    bool inside = false;
    // With A, B, C, D shown, anchor D and target B, the walk opens at B and closes at D, appending
    // B, C, D. When both ends are the same item, the range closes at once.
    walk(m_root, [&](uiTreeViewItem* item) {
        const bool end = item == anchor || item == target;
        if (!inside && end) {
            inside = true;
            addToSelection(item, 0);
            if (anchor == target)
                inside = false;
        } else if (inside) {
            addToSelection(item, 0);
            if (end)
                inside = false;
        }
    });
    // The anchor stays at the tail.
    if (m_selection.head && m_selection.head->item == anchor && m_selection.head != m_selection.tail) {
        // A downward range from B to D was appended as B, C, D, which would make D the next
        // anchor. Moving B gives C, D, B, so another range still starts from B.
        deselect(anchor);
        addToSelection(anchor, 0);
    }
    // Arms the target's reveal countdown, even if it is already selected.
    target->setSelected(1);
    notify();
}
