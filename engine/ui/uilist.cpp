/*
 * Runs a list whose rows are child items and whose selection is held by the list, each row
 * pointing back to it as its owner. Clicks and touches reach a row, which asks its owner to select
 * it; stick, D-pad and arrow input reaches the list, which turns screen directions into steps
 * along its flow layout. The input handlers leave held steps as flags, and preUpdate repeats them.
 * Rows must enter through addChild, which sets their owner and listener. Selection changes are
 * reported to the listener from the list, not from the row.
 */
#include "engine/ui/uilist.h"

#include <cmath>

#include "engine/common/str.h"
#include "engine/input/inpcontext.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uicontrolreport.h"
#include "engine/ui/uiflowlayout.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiprimarytouch.h"
#include "engine/ui/uiselectionlooks.h"
#include "engine/ui/uitextwidget.h"

namespace {

// A direction counts only when it runs this closely along the list.
const float kAlong = 0.8f;

// Declared ahead because each context takes its function's address while the function names the
// context.
void declareListContext();
void declareItemContext();
inpContext s_listContext(0, "uiList", nullptr, declareListContext);
inpContext s_itemContext(0, "uiListItem", nullptr, declareItemContext);

void declareListContext()
{
    inpContext::addAxis(&s_listContext, "SelectItem", nullptr, uiList::s_onSelectItem, "Controller.LeftStick", 1);
    inpContext::addAction(&s_listContext, "SelectUp", nullptr, uiList::s_onSelectUp, "Controller.DPad_Up", 1);
    inpContext::addAction(&s_listContext, "SelectDown", nullptr, uiList::s_onSelectDown, "Controller.DPad_Down", 1);
    inpContext::addAction(&s_listContext, "SelectLeft", nullptr, uiList::s_onSelectLeft, "Controller.DPad_Left", 1);
    inpContext::addAction(&s_listContext, "SelectRight", nullptr, uiList::s_onSelectRight, "Controller.DPad_Right", 1);
    // The arrow keys step the rows too, but a key with no row beyond it goes
    // on to the dialog, which chooses the control there: rows and buttons
    // are one walk by keys alone.
    inpContext::addAction(&s_listContext, "KeyUp", nullptr, uiList::s_onKeyUp, "Keyboard.Up", 1);
    inpContext::addAction(&s_listContext, "KeyDown", nullptr, uiList::s_onKeyDown, "Keyboard.Down", 1);
    inpContext::addAction(&s_listContext, "KeyLeft", nullptr, uiList::s_onKeyLeft, "Keyboard.Left", 1);
    inpContext::addAction(&s_listContext, "KeyRight", nullptr, uiList::s_onKeyRight, "Keyboard.Right", 1);
}

void declareItemContext()
{
    inpContext::addAction(&s_itemContext, "Select", "Select Item", uiListItem::s_onSelect, "Mouse.ButtonLeft", 1);
    inpContext::addAction(&s_itemContext, "MultiSelect", "Select Multiple Items", uiListItem::s_onMultiSelect,
        "Keyboard.Ctrl+Mouse.ButtonLeft", 1);
}

// The cast is unchecked: a callback must be given a listener of its own class. That holds because
// uiList alone returns the list context and uiListItem the item context.
template <class T> T* as(inpListener* listener)
{
    return listener ? static_cast<T*>(static_cast<Object*>(listener)) : nullptr;
}

bool isItem(const Object* object)
{
    return object && object->getType()->isA(&uiListItem::s_type);
}

}  // namespace

// ---- items ----

objType uiListItem::s_type("uiListItem", &uiTriggerControl::s_type, objCreate<uiListItem>);

uiListItem::uiListItem() : m_owner(nullptr), m_highlight(nullptr), m_selected(false), m_chosenLook(false), m_userData(0)
{
    // Made before the row can get another child; addChild keeps it first from then on.
    uiBackground* highlight = new uiBackground();
    highlight->setName("Highlight");
    highlight->setStyle("");
    uiTriggerControl::addChild(highlight, nullptr);
    m_highlight = highlight;
}

uiListItem::~uiListItem()
{
    // Forced, so that even a list that must keep a selection lets go of the dying row instead of
    // holding a pointer to it.
    if (m_owner && m_selected)
        m_owner->deselect(this, 1);
    m_owner = nullptr;
    m_highlight = nullptr;
}

inpContext* uiListItem::getHoverInputContext()
{
    return &s_itemContext;
}

// The looks follow the selection every frame. The list, not the row, holds
// the dialog's focus: its selected row shows the chosen look for it, or a
// list chosen by the keys would look as if nothing were.
int uiListItem::preUpdate(float frameTime)
{
    uiShowSelectionLooks(this, isSelected(), m_highlight);
    uiFollowChosenLook(this, &m_chosenLook, m_owner && m_owner->showsChosen(this));
    return uiTriggerControl::preUpdate(frameTime);
}

int uiListItem::addChild(Object* child, Object* after)
{
    // A copy of an item brings the original's highlight: it takes the place
    // of the one the constructor made, so the copy has one, as the original.
    if (child && m_highlight && child != m_highlight && child->getType()->isA(&uiBackground::s_type) &&
        compareNames(child->getName(), "Highlight") == 0) {
        uiBackground* own = m_highlight;
        // Cleared before the destroy so the row never points at a dying highlight. It stays null
        // if the base then refuses the new child, which is why getSceneNodeDesc tests it.
        m_highlight = nullptr;
        own->destroy();
        // Passing the row itself as the sibling to follow means the first place.
        if (!uiTriggerControl::addChild(child, this))
            return 0;
        m_highlight = static_cast<uiBackground*>(child);
        return 1;
    }
    // The highlight stays first, under everything the item shows.
    if (after == this && m_highlight && child != m_highlight)
        after = m_highlight;
    return uiTriggerControl::addChild(child, after);
}

gfxSceneNodeDesc* uiListItem::getSceneNodeDesc()
{
    if (m_highlight) {
        m_highlight->setStyle("Highlight");
        m_highlight->setAnim("");
    }
    return uiTriggerControl::getSceneNodeDesc();
}

void uiListItem::copyProperties(const Object* other)
{
    // Only the value is added to what the base copies; the owner and the selected state are not
    // taken over here.
    uiTriggerControl::copyProperties(other);
    if (other && other->getType()->isA(&uiListItem::s_type))
        m_userData = static_cast<const uiListItem*>(other)->m_userData;
}

void uiListItem::setSelected(int selected)
{
    const bool value = selected != 0;
    // Asking for the state the row already has does nothing, so the effect is not restarted and
    // the list does not scroll again. This changes the row alone: the owner's selection and the
    // change report are the list's work.
    if (value == m_selected)
        return;
    m_selected = value;
    if (value) {
        playEffect("Selected", nullptr);
        ensureVisible();
    } else {
        stopEffect("Selected", 0);
    }
}

// Reports the activation before the selection changes, while trigger reports it after; a listener
// that reads the list's selection on activation sees the old row here and the new one there.
void uiListItem::select()
{
    if (!isEnabled())
        return;
    uiReportActivated(this);
    if (m_owner)
        m_owner->selectOnly(this);
}

void uiListItem::trigger(int value)
{
    if (!value)
        return;
    if (m_owner)
        m_owner->selectOnly(this);
    uiReportActivated(this);
}

// A press captures the touch and only its release over the same row selects, so sliding off before
// letting go cancels the click. The flag marks the touch as handled: one already marked is
// skipped, and a press or release seen here is marked whether or not it led to a selection.
void uiListItem::onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event)
{
    inpTouchPoint* touch = uiPrimaryTouch(event);
    if (!hierarchy || !touch || touch->flag || !isEnabled())
        return;
    if (touch->phase == inpTouchPoint::BEGAN) {
        if (hierarchy->canReceiveCursor(this))
            hierarchy->setCursorCapture(touch, this, 1);
        touch->flag = 1;
    } else if (touch->phase == inpTouchPoint::ENDED) {
        if (hierarchy->hasCursorCapture(touch, this)) {
            hierarchy->setCursorCapture(touch, this, 0);
            if (hierarchy->isCursorOver(touch, this))
                select();
        }
        touch->flag = 1;
    }
}

int uiListItem::s_onSelect(int, inpListener* listener, inpItem*, int value)
{
    uiListItem* item = as<uiListItem>(listener);
    // The release returns 0 and is left unhandled, unlike in s_onMultiSelect, which takes both
    // press and release of an enabled row.
    if (!item || !value)
        return 0;
    item->select();
    return 1;
}

int uiListItem::s_onMultiSelect(int, inpListener* listener, inpItem*, int value)
{
    uiListItem* item = as<uiListItem>(listener);
    if (!item || !item->isEnabled())
        return 0;
    if (!value || !item->m_owner)
        return 1;
    // Ctrl+click toggles. Taking a row out is not forced, so the last selected row stays in a list
    // that does not allow none.
    if (item->m_selected)
        item->m_owner->deselect(item, 0);
    else
        item->m_owner->addToSelection(item, 1);
    return 1;
}

// ---- the list ----

void uiListDeclare(objType* t)
{
    t->addBool("AllowNone", OBJ_OFFSET(uiList, m_allowNone), true);
    t->addBool("AllowMultiple", OBJ_OFFSET(uiList, m_allowMultiple), false);
    t->addFloat("SelectDelay", OBJ_OFFSET(uiList, m_selectDelay), 0.25f);
}

objType uiList::s_type("uiList", &uiControl::s_type, objCreate<uiList>, uiListDeclare);

uiList::uiList()
    : m_allowNone(true),
      m_allowMultiple(false),
      m_selectDelay(0.25f),
      m_stepNext(0),
      m_stepPrevious(0),
      m_repeatTimer(-1.0f)
{
}

uiList::~uiList()
{
    dropSelection();
}

inpContext* uiList::getInputContext()
{
    return &s_listContext;
}

void uiList::notifyChanged()
{
    uiReportValueChanged(this);
}

void uiList::dropSelection()
{
    m_selection.drop();
}

// Silent, unlike selectOnly with null, which empties the selection and reports it.
void uiList::clearSelection()
{
    dropSelection();
}

// Adds with notify 0 and reports once at the end, so replacing one row by another is one change,
// not two. The report goes out even when the same row is selected again.
void uiList::selectOnly(uiListItem* item)
{
    dropSelection();
    if (item)
        addToSelection(item, 0);
    notifyChanged();
}

void uiList::addToSelection(uiListItem* item, int notify)
{
    if (!item)
        return;
    // In a single-choice list the old selection is dropped first, so adding acts as replacing.
    if (!m_allowMultiple)
        dropSelection();
    m_selection.append(item);
    if (notify)
        notifyChanged();
}

void uiList::deselect(uiListItem* item, int force)
{
    if (!m_selection.contains(item))
        return;
    // Head equal to tail means this is the only selected row; without force it stays when the list
    // must keep one.
    if (!force && !m_allowNone && m_selection.head == m_selection.tail)
        return;
    m_selection.remove(item);
    notifyChanged();
}

intptr_t uiList::getSelectedData() const
{
    return m_selection.head ? m_selection.head->item->userData() : 0;
}

// When several rows hold the same value the last one ends up selected, and each match on the way
// sends its own report.
void uiList::selectByData(intptr_t data)
{
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (isItem(n->child) && static_cast<uiListItem*>(n->child)->userData() == data)
            selectOnly(static_cast<uiListItem*>(n->child));
}

uiListItem* uiList::createItem()
{
    return new uiListItem();
}

uiListItem* uiList::addItem(const uint32_t* text, intptr_t data, const char* style)
{
    // An item's text is data (a player's name, a size): shown as given, never
    // looked up as a string key.
    uiTextWidget* label = new uiTextWidget();
    label->showText(text);
    label->setStyleProperty("Label");
    uiListItem* item = createItem();
    item->setUserData(data);
    if (style && style[0])
        item->setStyleProperty(style);
    // Goes through the list's own addChild, which gives the row its owner and listener; the label
    // then goes inside the row, after its highlight.
    addChild(item, nullptr);
    item->addChild(label, nullptr);
    return item;
}

// Null text is shown as empty. The converted buffer belongs to this function and is freed once the
// row is built.
uiListItem* uiList::addItemUtf8(const char* text, intptr_t data, const char* style)
{
    uint32_t* wide = nullptr;
    strToUtf32(&wide, text ? text : "");
    uiListItem* item = addItem(wide, data, style);
    memFree(MEM_MAIN, wide);
    return item;
}

void uiList::clearItems()
{
    // Emptied first, with one report, so the rows destroyed below are no longer selected and do
    // not each report a change.
    selectOnly(nullptr);
    const ObjectNode* n = firstChildNode();
    while (n) {
        // Read before the destroy, which may take the node away with its child.
        const ObjectNode* next = n->next;
        if (isItem(n->child))
            static_cast<uiListItem*>(n->child)->destroy();
        n = next;
    }
}

int uiList::addChild(Object* child, Object* after)
{
    // A child the base refuses gets no owner, so it cannot reach this list.
    if (!uiControl::addChild(child, after))
        return 0;
    if (isItem(child)) {
        uiListItem* item = static_cast<uiListItem*>(child);
        item->setListener(this);
        item->setOwnerList(this);
    }
    return 1;
}

void uiList::removeChild(Object* child)
{
    if (isItem(child)) {
        uiListItem* item = static_cast<uiListItem*>(child);
        // Deselected while still a child and still owned, so a listener told of the change finds
        // the list whole.
        deselect(item, 0);
        if (item->ownerList() == this)
            item->setOwnerList(nullptr);
    }
    uiControl::removeChild(child);
}

int uiList::showsChosen(const uiListItem* item) const
{
    return item->isSelected() && hasFocus();
}

int uiList::isEligible(Object* child) const
{
    if (!isItem(child))
        return 0;
    uiListItem* item = static_cast<uiListItem*>(child);
    return item->isEnabled() && item->isVisible();
}

// The first eligible row after a selected one, or the first eligible row of all when nothing is
// selected. Disabled and hidden rows are stepped over.
uiListItem* uiList::nextTarget() const
{
    bool afterSelected = false;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        if (!isEligible(n->child))
            continue;
        uiListItem* item = static_cast<uiListItem*>(n->child);
        if (afterSelected || !m_selection.head)
            return item;
        if (item->isSelected())
            afterSelected = true;
    }
    return nullptr;
}

// Remembers the last eligible row passed and returns it on meeting a selected one. With rows A, B,
// C, B disabled and C selected, the answer is A; with A selected it is null, as nothing came
// before.
uiListItem* uiList::previousTarget() const
{
    uiListItem* previous = nullptr;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        if (!isEligible(n->child))
            continue;
        uiListItem* item = static_cast<uiListItem*>(n->child);
        if (item->isSelected() && previous)
            return previous;
        previous = item;
    }
    return nullptr;
}

void uiList::selectNext()
{
    if (uiListItem* item = nextTarget()) {
        // The change is reported before the hook runs, so an override of the hook finds the new
        // row already selected.
        selectOnly(item);
        onSelectedNext();
        return;
    }
    onNoNextItem();
}

void uiList::selectPrevious()
{
    if (uiListItem* item = previousTarget()) {
        selectOnly(item);
        onSelectedPrevious();
        return;
    }
    onNoPreviousItem();
}

// The result also serves stepAlong as the index into its vector: 0 for x, 1 for y.
int uiList::flowAxis()
{
    uiLayout* l = layout();
    if (!l || !l->getType()->isA(&uiFlowLayout::s_type))
        return -1;
    return static_cast<uiFlowLayout*>(l)->flowType() == uiFlowLayout::FLOW_HORZ ? 0 : 1;
}

int uiList::stepAlong(int axis, float x, float y)
{
    float v[3] = {x, y, 0.0f};
    // Turned into the list's own space first, so a rotated list still steps the way its rows run
    // on screen.
    screenToLocalVector(v);
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f))
        return 0;
    const float along = v[axis] / length;
    // Compares the share of the direction that runs along the list, whatever its length. In an
    // unrotated column, (1, 1) gives about 0.71 and is ignored, while (0.5, 1) gives about 0.89
    // and steps forward.
    if (fabsf(along) < kAlong)
        return 0;
    return along < 0.0f ? -1 : 1;
}

int uiList::onDirection(float x, float y)
{
    const int axis = flowAxis();
    if (axis < 0)
        return 0;
    // A zero direction is the release: both held steps end.
    if (x == 0.0f && y == 0.0f) {
        m_stepNext = m_stepPrevious = 0;
        return 1;
    }
    const int step = stepAlong(axis, x, y);
    if (step < 0)
        m_stepPrevious = 1;
    else if (step > 0)
        m_stepNext = 1;
    return step != 0 ? 1 : 0;
}

int uiList::onKey(float x, float y, int pressed)
{
    if (!pressed) {
        // The release is taken only if a step was being held; otherwise it returns 0 and goes on,
        // as its press did.
        const int held = (m_stepNext || m_stepPrevious) ? 1 : 0;
        m_stepNext = m_stepPrevious = 0;
        return held;
    }
    const int axis = flowAxis();
    const int step = axis < 0 ? 0 : stepAlong(axis, x, y);
    // An arrow across the flow, such as Left in a column, gives step 0 and is passed on like one
    // at the last row.
    if (step == 0 || !(step > 0 ? nextTarget() : previousTarget()))
        return 0;
    // Stepped at once: a tap's press and release may come in one frame.
    // Held, the key steps on as the pad does, after the delay.
    if (step > 0)
        selectNext();
    else
        selectPrevious();
    m_stepNext = step > 0 ? 1 : 0;
    m_stepPrevious = step < 0 ? 1 : 0;
    // Zero rather than -1, or preUpdate would step a second time in the same frame.
    m_repeatTimer = 0.0f;
    return 1;
}

int uiList::s_onSelectItem(int, inpListener* listener, inpItem*, float x, float y)
{
    uiList* list = as<uiList>(listener);
    // The stick's y is negated to fit onDirection's screen axes, where up is -1, as s_onSelectUp
    // passes it.
    return list ? list->onDirection(x, -y) : 0;
}

int uiList::s_onSelectUp(int, inpListener* listener, inpItem*, int value)
{
    uiList* list = as<uiList>(listener);
    return list ? list->onDirection(0.0f, value ? -1.0f : 0.0f) : 0;
}

int uiList::s_onSelectDown(int, inpListener* listener, inpItem*, int value)
{
    uiList* list = as<uiList>(listener);
    return list ? list->onDirection(0.0f, value ? 1.0f : 0.0f) : 0;
}

int uiList::s_onSelectLeft(int, inpListener* listener, inpItem*, int value)
{
    uiList* list = as<uiList>(listener);
    return list ? list->onDirection(value ? -1.0f : 0.0f, 0.0f) : 0;
}

int uiList::s_onSelectRight(int, inpListener* listener, inpItem*, int value)
{
    uiList* list = as<uiList>(listener);
    return list ? list->onDirection(value ? 1.0f : 0.0f, 0.0f) : 0;
}

int uiList::s_onKeyUp(int, inpListener* listener, inpItem*, int value)
{
    uiList* list = as<uiList>(listener);
    return list ? list->onKey(0.0f, -1.0f, value) : 0;
}

int uiList::s_onKeyDown(int, inpListener* listener, inpItem*, int value)
{
    uiList* list = as<uiList>(listener);
    return list ? list->onKey(0.0f, 1.0f, value) : 0;
}

int uiList::s_onKeyLeft(int, inpListener* listener, inpItem*, int value)
{
    uiList* list = as<uiList>(listener);
    return list ? list->onKey(-1.0f, 0.0f, value) : 0;
}

int uiList::s_onKeyRight(int, inpListener* listener, inpItem*, int value)
{
    uiList* list = as<uiList>(listener);
    return list ? list->onKey(1.0f, 0.0f, value) : 0;
}

void uiList::setFocus(int focus)
{
    uiControl::setFocus(focus);
    // A list that loses focus may not see the release, so held steps are forgotten here and do not
    // run on.
    if (!focus) {
        m_stepNext = m_stepPrevious = 0;
        m_repeatTimer = -1.0f;
    }
}

int uiList::preUpdate(float frameTime)
{
    if (m_stepNext || m_stepPrevious) {
        // A timer of -1 means no step was made yet, so the first comes at once; later ones wait
        // until the timer passes the delay. With a delay of 0.25 and frames of 0.1, a step sets 0,
        // three frames bring it to 0.3, and the fourth steps again.
        if (m_repeatTimer == -1.0f || m_repeatTimer > m_selectDelay) {
            if (m_stepNext)
                selectNext();
            else
                selectPrevious();
            m_repeatTimer = 0.0f;
        } else {
            m_repeatTimer += frameTime;
        }
    } else {
        m_repeatTimer = -1.0f;
        // A list that must have a selection takes its first row here, with a report, but not while
        // a step is held.
        if (!m_selection.head && !m_allowNone)
            for (const ObjectNode* n = firstChildNode(); n; n = n->next)
                if (isItem(n->child)) {
                    selectOnly(static_cast<uiListItem*>(n->child));
                    break;
                }
    }
    return uiControl::preUpdate(frameTime);
}

void uiList::invalidateBounds()
{
    uiControl::invalidateBounds();
    uiLayout* l = layout();
    const bool flow = l && l->getType()->isA(&uiFlowLayout::s_type);
    const bool vert = flow && static_cast<uiFlowLayout*>(l)->flowType() == uiFlowLayout::FLOW_VERT;
    const float* content = contentRect();
    for (const ObjectNode* n = firstChildNode(); n && flow; n = n->next) {
        if (!isItem(n->child))
            continue;
        uiListItem* item = static_cast<uiListItem*>(n->child);
        if (!uiRectValid(item->bounds()))
            continue;
        // A size of -1 across the flow means fill the list: in a column whose content runs from x
        // 10 to 210 with padding 8, the row becomes 192 wide. Rows without valid bounds are left
        // for a later pass.
        if (vert && item->width() == -1.0f)
            item->setWidth(content[2] - content[0] - padding());
        else if (!vert && item->height() == -1.0f)
            item->setHeight(content[3] - content[1] - padding());
    }
    // New bounds may have moved the rows, so the last selected one is brought back into view.
    if (m_selection.tail)
        m_selection.tail->item->ensureVisible();
}
