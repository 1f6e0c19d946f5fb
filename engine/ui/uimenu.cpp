/*
 * Runs the popup lists that a dialog opens over its other widgets, and the items, button and
 * selector that open them. While a menu has the dialog's focus, the arrow keys move a key row
 * apart from the selection, and Choose calls select() on that row. A new selection clears the
 * dialog's focus, and losing focus hides the menu. A pull-down listens to its own button and menu:
 * the button toggles the menu, and a changed selection replaces the copy shown in its frame.
 * s_installHooks changes nothing unless the dialog already has hooks.
 */
#include "engine/ui/uimenu.h"

#include "engine/input/inpcontext.h"
#include "engine/ui/uicontrolreport.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uiflowlayout.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uioverlay.h"
#include "engine/ui/uiselectionlooks.h"

namespace {

void declareContext();
inpContext s_context(0, "uiMenu", nullptr, declareContext);

void declareContext()
{
    inpContext::addAction(&s_context, "Cancel", "Cancel out of a menu", uiMenu::s_onCancel, "Keyboard.Escape", 1);
    inpContext::addAction(&s_context, "KeyUp", nullptr, uiMenu::s_onKeyUp, "Keyboard.Up", 1);
    inpContext::addAction(&s_context, "KeyDown", nullptr, uiMenu::s_onKeyDown, "Keyboard.Down", 1);
    inpContext::addAction(&s_context, "Choose", nullptr, uiMenu::s_onChoose, "Keyboard.Enter", 1);
    // addBinding takes no action, so these two must directly follow Choose: keypad Enter and Space
    // then choose a row as Enter does.
    for (const char* binding : {"Keyboard.KeypadEnter", "Keyboard.Space"})
        inpContext::addBinding(&s_context, binding);
}

uiMenu* menuOf(inpListener* listener)
{
    return listener ? static_cast<uiMenu*>(static_cast<Object*>(listener)) : nullptr;
}

uiDialog::ControlHooks s_hooks;

// Pops the dialog's focus while the menu keeps it; a refused pop ends it.
void closeMenu(uiDialog* dialog, uiWidget* menu)
{
    // popFocus names no target, so the menu's own focus is tested again after each pop.
    while (dialog && menu->hasFocus())
        if (!dialog->popFocus())
            break;
}

}  // namespace

// ---- menu ----

objType uiMenu::s_type("uiMenu", &uiList::s_type, objCreate<uiMenu>);

// Starts from a copy of the hooks in force, so the entries not set here are kept, then adds the
// menu type and the way to clear a menu's selection. On a second call s_hooks is already in force
// and needs no copy.
void uiMenu::s_installHooks()
{
    const uiDialog::ControlHooks* current = uiDialog::s_controlHooks();
    if (!current)
        return;
    if (current != &s_hooks)
        s_hooks = *current;
    s_hooks.menuType = &uiMenu::s_type;
    s_hooks.clearSelection = [](uiWidget* menu) { static_cast<uiMenu*>(menu)->clearSelection(); };
    uiDialog::s_setControlHooks(&s_hooks);
}

uiMenu::uiMenu() : m_keyItem(nullptr)
{
    setVisible(0);
}

uiMenu::~uiMenu() { }

inpContext* uiMenu::getInputContext()
{
    return &s_context;
}

// The key row is worked out afresh at each opening. If no row is eligible it stays null, and
// Choose then selects nothing.
void uiMenu::setFocus(int focus)
{
    uiList::setFocus(focus);
    m_keyItem = nullptr;
    if (!focus) {
        setVisible(0);
        return;
    }
    playEffect("Show", nullptr);
    // The keys start on the current choice, else on the first row.
    SelectionNode* selected = getSelection();
    if (selected && isEligible(selected->item))
        m_keyItem = selected->item;
    for (const ObjectNode* n = firstChildNode(); n && !m_keyItem; n = n->next)
        if (isEligible(n->child))
            m_keyItem = static_cast<uiListItem*>(n->child);
}

// Forgets the key row before the base class lets go of the child, so no key handler reaches an
// item that has left the list.
void uiMenu::removeChild(Object* child)
{
    if (child && child == m_keyItem)
        m_keyItem = nullptr;
    uiList::removeChild(child);
}

// Shown only while the keys drive the interface: a mouse user sees the
// menu as before.
int uiMenu::showsChosen(const uiListItem* item) const
{
    const uiHierarchy* hierarchy = getHierarchy();
    return item == m_keyItem && hasFocus() && hierarchy && hierarchy->keysMode();
}

// Walks the children once, remembering the last eligible row. With rows A, B, C where B is not
// eligible, Down from A skips B and takes C, and Up from C finds A in previous. At either end the
// row stays: there is no wrapping.
void uiMenu::stepKeyItem(int direction)
{
    uiListItem* previous = nullptr;
    bool passed = false;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        if (!isEligible(n->child))
            continue;
        uiListItem* item = static_cast<uiListItem*>(n->child);
        if (direction > 0 && passed) {
            m_keyItem = item;
            break;
        }
        if (item == m_keyItem) {
            if (direction < 0 && previous)
                m_keyItem = previous;
            passed = true;
            if (direction < 0)
                break;
        }
        previous = item;
    }
    if (m_keyItem)
        m_keyItem->ensureVisible();
}

uiListItem* uiMenu::createItem()
{
    return new uiMenuItem();
}

// The base class records the choice before the menus close. A menu without focus, such as a closed
// one changed through selectByData, leaves the dialog's focus alone.
void uiMenu::addToSelection(uiListItem* item, int notify)
{
    uiList::addToSelection(item, notify);
    if (hasFocus() && dialog())
        dialog()->clearFocus();
}

// The requested place among siblings is ignored, since the node hangs under the overlay parent.
// The flags are applied once the node exists.
int uiMenu::addToSceneGraph(int32_t)
{
    m_nodeId = uiAddOverlayNode(this);
    if (m_nodeId == -1)
        return 0;
    applySceneNodeFlags();
    return 1;
}

int uiMenu::s_onCancel(int, inpListener* listener, inpItem*, int value)
{
    uiMenu* menu = listener ? static_cast<uiMenu*>(static_cast<Object*>(listener)) : nullptr;
    if (!menu || !value)
        return 0;
    closeMenu(menu->dialog(), menu);
    return 1;
}

// While open the menu keeps the arrows: a key that moved the dialog's
// choice would close it.
int uiMenu::s_onKeyUp(int, inpListener* listener, inpItem*, int value)
{
    uiMenu* menu = menuOf(listener);
    if (menu && value)
        menu->stepKeyItem(-1);
    return menu ? 1 : 0;
}

int uiMenu::s_onKeyDown(int, inpListener* listener, inpItem*, int value)
{
    uiMenu* menu = menuOf(listener);
    if (menu && value)
        menu->stepKeyItem(1);
    return menu ? 1 : 0;
}

int uiMenu::s_onChoose(int, inpListener* listener, inpItem*, int value)
{
    uiMenu* menu = menuOf(listener);
    if (!menu || !value || !menu->m_keyItem)
        return menu ? 1 : 0;
    uiDialog* owner = menu->dialog();
    // Choosing closes every menu; a pull-down's keys go back to its button.
    Object* parent = menu->getParent();
    uiButton* opener = parent && parent->getType()->isA(&uiPulldownMenu::s_type)
        ? static_cast<uiPulldownMenu*>(parent)->expandButton()
        : nullptr;
    // Owner and opener were looked up beforehand because select() can close the menu. The button
    // gets the focus only when no control holds it after the choice.
    menu->m_keyItem->select();
    if (opener && owner && !owner->focusedControl())
        opener->setFocus(1);
    return 1;
}

// ---- items and buttons ----

objType uiMenuItem::s_type("uiMenuItem", &uiListItem::s_type, objCreate<uiMenuItem>);

void uiSubMenuDeclare(objType* t)
{
    t->addString("Menu", OBJ_OFFSET(uiSubMenu, m_menu), 256, "");
}

objType uiSubMenu::s_type("uiSubMenu", &uiMenuItem::s_type, objCreate<uiSubMenu>, uiSubMenuDeclare);

uiSubMenu::uiSubMenu()
{
    m_menu[0] = 0;
}

// Leaves out the base select(), since adding the item to the selection would close the menu it
// sits in. The activation is reported even when no menu is named.
void uiSubMenu::select()
{
    if (!isEnabled())
        return;
    uiReportActivated(this);
    uiDialog* owner = dialog();
    if (!owner || !m_menu[0] || !uiRectValid(m_bounds))
        return;
    float at[3];
    // The right end of the top edge: bounds of {10, 20, 110, 40} give the point (110, 20), turned
    // into the dialog's space.
    pointInAncestor(owner, m_bounds[2], m_bounds[1], at);
    owner->openMenu(m_menu, at, 1);
}

void uiMenuButtonDeclare(objType* t)
{
    t->addString("Menu", OBJ_OFFSET(uiMenuButton, m_menu), 256, "");
}

objType uiMenuButton::s_type("uiMenuButton", &uiButton::s_type, objCreate<uiMenuButton>, uiMenuButtonDeclare);

uiMenuButton::uiMenuButton()
{
    m_menu[0] = 0;
}

void uiMenuButton::press(int value)
{
    uiButton::press(value);
    uiDialog* owner = dialog();
    if (!value || !owner || !m_menu[0])
        return;
    uiWidget* menu = owner->findMenu(m_menu);
    if (menu && menu->hasFocus()) {
        closeMenu(owner, menu);
        return;
    }
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (uiRectValid(m_bounds))
        pointInAncestor(owner, m_bounds[0], m_bounds[3], at);
    owner->openMenu(m_menu, at, 0);
}

// ---- pull-down ----

objType uiPulldownMenu::s_type("uiPulldownMenu", &uiControl::s_type, objCreate<uiPulldownMenu>);

uiPulldownMenu::uiPulldownMenu()
    : m_notify(true), m_chosenLook(false), m_current(nullptr), m_shown(nullptr), m_expand(nullptr), m_menu(nullptr)
{
    addChild(new uiFlowLayout(), nullptr);
    m_current = static_cast<uiFrame*>(createChild(&uiFrame::s_type, "Current", "Current"));
    m_expand = static_cast<uiButton*>(createChild(&uiButton::s_type, "Expand", "Expand"));
    m_menu = static_cast<uiMenu*>(createChild(&uiMenu::s_type, "", "Menu"));
    if (m_expand)
        m_expand->setListener(this);
    if (m_menu) {
        m_menu->setListener(this);
        // Entries added by code would otherwise lie on top of each other.
        uiFlowLayout* column = new uiFlowLayout();
        const int32_t vert = uiFlowLayout::FLOW_VERT;
        column->setFlowType(&vert);
        m_menu->addChild(column, nullptr);
    }
}

uiPulldownMenu::~uiPulldownMenu()
{
    m_current = nullptr;
    m_shown = nullptr;
    m_expand = nullptr;
    m_menu = nullptr;
}

// The shown copy is a child of the Current frame, so its pointer goes with the frame's.
void uiPulldownMenu::removeChild(Object* child)
{
    if (child && child == m_current) {
        m_current = nullptr;
        m_shown = nullptr;
    }
    if (child && child == m_expand)
        m_expand = nullptr;
    if (child && child == m_menu)
        m_menu = nullptr;
    uiControl::removeChild(child);
}

// Outside its own bounds the pull-down still answers for a visible menu. The inverse matrix takes
// the point into the menu's space: with the menu at (0, 30), unscaled, (5, 50) becomes (5, 20).
// Hits go to a local list first, so the pull-down adds itself, after them, only when the menu was
// hit.
void uiPulldownMenu::hitTest(uiWidgetList* collector, float x, float y)
{
    if (!collector || containsPoint(x, y) || !m_menu || !m_menu->isVisible() || !(currentColour()[3] > 0.0f)) {
        uiControl::hitTest(collector, x, y);
        return;
    }
    const float* I = m_menu->inverseLocalMatrix();
    uiWidgetList hits;
    m_menu->hitTest(&hits, I[0] * x + I[4] * y + I[12], I[1] * x + I[5] * y + I[13]);
    if (!hits.head())
        return;
    for (const ListNode<uiWidget*>* n = hits.head(); n; n = n->next)
        collector->append(n->value);
    collector->append(this);
}

uiListItem* uiPulldownMenu::addItem(const char* text, intptr_t data)
{
    return m_menu ? m_menu->addItemUtf8(text, data, nullptr) : nullptr;
}

// While m_notify is off a changed selection still refreshes the shown copy, but is not reported as
// a change of value. selectByData does the same.
void uiPulldownMenu::clearItems()
{
    m_notify = false;
    if (m_menu)
        m_menu->clearItems();
    m_notify = true;
}

void uiPulldownMenu::selectByData(intptr_t data)
{
    m_notify = false;
    if (m_menu)
        m_menu->selectByData(data);
    m_notify = true;
}

void uiPulldownMenu::toggleMenu()
{
    if (!m_menu)
        return;
    uiDialog* owner = dialog();
    if (m_menu->hasFocus()) {
        closeMenu(owner, m_menu);
        return;
    }
    uiHierarchy* hierarchy = getHierarchy();
    const float* own = screenRect();
    const float* list = m_menu->screenRect();
    // With the bottom edge at 560, a list 100 high and a view ending at 600, 660 runs over, so the
    // menu is anchored by its bottom and invalidateBounds puts it above. Without valid rectangles
    // the last anchor stays.
    if (hierarchy && uiRectValid(hierarchy->bounds()) && uiRectValid(own) && uiRectValid(list)) {
        const bool below = own[3] + (list[3] - list[1]) > hierarchy->bounds()[3];
        m_menu->setAnchorVert(below ? UI_ANCHOR_BOTTOM : UI_ANCHOR_TOP);
    }
    if (owner)
        owner->openMenuObject(m_menu);
}

void uiPulldownMenu::showSelection()
{
    // The pointer is cleared before destroy(), so nothing run by it can find the old copy here.
    if (m_shown) {
        uiListItem* old = m_shown;
        m_shown = nullptr;
        old->destroy();
    }
    uiList::SelectionNode* first = m_menu ? m_menu->getSelection() : nullptr;
    if (first && m_current) {
        // A clone is shown because the row itself stays in the menu. It goes to the frame's
        // origin, and activating it toggles the menu like the button.
        Object* copy = first->item->clone();
        if (copy && copy->getType()->isA(&uiListItem::s_type)) {
            m_shown = static_cast<uiListItem*>(copy);
            const float zero[3] = {0.0f, 0.0f, 0.0f};
            m_shown->setPosition(zero);
            m_shown->setListener(this);
            m_current->addChild(m_shown, nullptr);
        } else {
            delete copy;
        }
    }
    if (!m_notify)
        return;
    uiReportValueChanged(this);
}

int uiPulldownMenu::onControlEvent(uiControlEvent* event)
{
    if (!event || !event->sender)
        return 0;
    if (event->sender == m_expand || (m_shown && event->sender == m_shown)) {
        if (event->kind == UI_EVENT_ACTIVATED)
            toggleMenu();
        return 1;
    }
    if (event->sender == m_menu && event->kind == UI_EVENT_VALUE_CHANGED)
        showSelection();
    return 0;
}

int uiPulldownMenu::preUpdate(float frameTime)
{
    uiFollowChosenLook(this, &m_chosenLook, m_expand && m_expand->hasFocus());
    return uiControl::preUpdate(frameTime);
}

// The frame takes the menu's width before the base call, so that the bounds can follow it. The
// menu is placed afterwards from m_bounds: at the top edge when anchored by its bottom, else at
// the bottom edge.
void uiPulldownMenu::invalidateBounds()
{
    if (m_menu && m_current && uiRectValid(m_menu->bounds())) {
        m_current->setWidth(m_menu->bounds()[2] - m_menu->bounds()[0]);
        m_current->markBoundsDirty(1);
    }
    uiControl::invalidateBounds();
    if (!m_menu)
        return;
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (uiRectValid(m_bounds)) {
        at[0] = m_bounds[0];
        at[1] = m_menu->anchorVert() == UI_ANCHOR_BOTTOM ? m_bounds[1] : m_bounds[3];
    }
    m_menu->setPosition(at);
}
