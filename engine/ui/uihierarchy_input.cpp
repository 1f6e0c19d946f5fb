/*
 * Feeds mouse, controller and touch input into the interface. A static input context calls small
 * handlers that update the pointer state or pass touch events to onTouches, which keeps a private
 * copy of each touch, hit-tests it into a path of widgets and then calls the widgets through
 * trackers sorted deepest first. Paths grow and shrink in _setCursorPath, which keeps cursors,
 * path entries and the trackers shared between touches in step. Hovering is a separate stack of
 * widgets, changed under the focus lock. The device callbacks switch the pointer and keys modes as
 * hardware comes and goes.
 */
#include <algorithm>
#include <cfloat>
#include <strings.h>

#include "engine/input/inpcontext.h"
#include "engine/input/inpmanager.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/engine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiview.h"

namespace {

// Stored as the pointer position while none is known. It is compared exactly, so store this very
// constant and no computed value.
const float kNoPointer = -FLT_MAX;

// Unchecked casts: the context's listener has to be a uiHierarchy, or each handler below works on
// the wrong object.
uiHierarchy* hierarchyOf(inpListener* listener)
{
    return static_cast<uiHierarchy*>(static_cast<Object*>(listener));
}

int onCursorMove(int, inpListener* listener, inpItem*, float x, float y)
{
    uiHierarchy* h = hierarchyOf(listener);
    // The first position is where the pointer stands as the window comes
    // up, not a player reaching for the mouse.
    const float* was = h->pointerPosition();
    if (was[0] != kNoPointer && (was[0] != x || was[1] != y))
        h->setKeysMode(0);
    // "was" points into the hierarchy's own position array, so the comparison above has to come
    // before this store.
    h->setPointerPosition(x, y);
    h->setPointerMode(1);
    return 0;
}

int onCursorSelect(int, inpListener*, inpItem*, int)
{
    return 0;
}

// Forgetting the position makes the next mouse report count as a first one again: it brings
// pointer mode back but leaves keys mode alone, and only a second, different position clears that.
int onControllerMove(int, inpListener* listener, inpItem*, float, float)
{
    uiHierarchy* h = hierarchyOf(listener);
    h->setPointerPosition(kNoPointer, kNoPointer);
    h->setPointerMode(0);
    return 0;
}

int onControllerPress(int, inpListener* listener, inpItem*, int)
{
    uiHierarchy* h = hierarchyOf(listener);
    h->setPointerPosition(kNoPointer, kNoPointer);
    h->setPointerMode(0);
    return 0;
}

int onTouchesItem(int, inpListener* listener, inpItem*, inpTouchEvent* event)
{
    hierarchyOf(listener)->onTouches(event);
    return 0;
}

// The context takes this function in its constructor and the function uses the context, so one of
// them has to be declared ahead.
void declareCursorContext();
inpContext s_context(0, "uiHierarchy_Cursor", nullptr, declareCursorContext);

void declareCursorContext()
{
    inpContext* c = &s_context;
    inpContext::addAxis(c, "CursorMove", "Cursor Move", onCursorMove, "Mouse.Axis", 1);
    inpContext::addAction(c, "CursorSelect", "Cursor Select", onCursorSelect, "Mouse.ButtonLeft", 1);
    inpContext::addAxis(c, "ControllerMove", "Controller Move", onControllerMove, "Controller.LeftStick", 3);
    inpContext::addAction(c, "ControllerPress", "Controller Press", onControllerPress, "Controller.DPad_Up", 1);
    static const char* const more[] = {"Controller.DPad_Down", "Controller.DPad_Left", "Controller.DPad_Right",
        "Controller.Start", "Controller.Back", "Controller.LeftThumb", "Controller.RightThumb",
        "Controller.LeftShoulder", "Controller.RightShoulder", "Controller.A", "Controller.B", "Controller.X",
        "Controller.Y"};
    // The call names no item, so keep this loop directly behind the ControllerPress action whose
    // further buttons it lists.
    for (const char* binding : more)
        inpContext::addBinding(c, binding);
    inpContext::addTouches(c, "Touches", "Touches", onTouchesItem, "Touch.Touches", 1);
}

// Counts the widget itself as inside the candidate. A null on either side gives false, as the walk
// stops before it compares a null parent.
bool isSelfOrAncestor(const Object* candidate, const Object* widget)
{
    for (const Object* o = widget; o; o = o->getParent())
        if (o == candidate)
            return true;
    return false;
}

// The list's remove needs the predecessor, which a node does not give, so the list is walked from
// its head. A node that is not in the list changes nothing.
template <class List> void removeValue(List& list, typename List::Node* target)
{
    typename List::Node* previous = nullptr;
    for (typename List::Node* n = list.head(); n; previous = n, n = n->next) {
        if (n == target) {
            list.remove(n, previous);
            return;
        }
    }
}

}  // namespace

inpContext* uiHierarchy::s_cursorContext()
{
    return &s_context;
}

// ---- cursors ----

uiCursor* uiHierarchy::cursorOf(const inpTouchPoint* touch) const
{
    if (!touch)
        return nullptr;
    // Matching on identity instead of the address lets callers pass either the device's record or
    // the copy a widget got in its event.
    for (CursorList::Node* n = m_cursors.head(); n; n = n->next)
        if (n->value->copy->identity == touch->identity)
            return n->value;
    return nullptr;
}

uiCursorPathEntry* uiHierarchy::entryOf(const uiCursor* cursor, const uiWidget* widget)
{
    // Accepting null lets callers chain entryOf(cursorOf(touch), widget) with a single check at
    // the end.
    if (!cursor)
        return nullptr;
    for (uiCursorPath::Node* n = cursor->path.head(); n; n = n->next)
        if (n->value->widget == widget)
            return n->value;
    return nullptr;
}

// Sets two things: the entry's flag ties this one touch to the widget, so that _setCursorPath will
// not take it off, while m_captureWidget is hierarchy-wide and makes canReceiveCursor refuse all
// other widgets. A widget that is not on the touch's path can't capture it.
void uiHierarchy::setCursorCapture(const inpTouchPoint* touch, uiWidget* widget, int value)
{
    uiCursorPathEntry* entry = entryOf(cursorOf(touch), widget);
    if (!entry)
        return;
    entry->capture = value != 0;
    m_captureWidget = value ? widget : nullptr;
}

int uiHierarchy::hasCursorCapture(const inpTouchPoint* touch, uiWidget* widget)
{
    uiCursorPathEntry* entry = entryOf(cursorOf(touch), widget);
    return entry && entry->capture ? 1 : 0;
}

// Being on the path is not enough: a widget that captured the touch stays there with "over"
// cleared once the touch slides off it.
int uiHierarchy::isCursorOver(const inpTouchPoint* touch, uiWidget* widget)
{
    uiCursorPathEntry* entry = entryOf(cursorOf(touch), widget);
    return entry && entry->over ? 1 : 0;
}

// Scales by the ratio of logical to screen size, then takes off the view's offset. With a
// 1920x1080 screen, a logical size of 960x540 and no offset, (480, 270) becomes (240, 135).
// Without a root view or with a zero screen dimension the point stays as it was, which also avoids
// dividing by zero.
void uiHierarchy::screenToView(float* x, float* y)
{
    // The device reports touches in the orientation the view is shown in, so
    // only the root view's scaling applies here.
    if (!m_rootView || !x || !y || m_screenSize[0] == 0.0f || m_screenSize[1] == 0.0f)
        return;
    float size[2];
    logicalSize(size);
    const float* offset = m_rootView->screenOffset();
    *x = *x / m_screenSize[0] * size[0] - offset[0];
    *y = *y / m_screenSize[1] * size[1] - offset[1];
}

int uiHierarchy::containsPoint(float x, float y)
{
    if (!m_rootView)
        return uiContainer::containsPoint(x, y);
    // A landscape view on a portrait screen: tested against the screen's
    // size, the right-hand part of the view would take no touch.
    float size[2];
    logicalSize(size);
    // Both edges are inclusive, so a point exactly at the logical width or height still hits.
    return isVisible() && 0.0f <= x && x <= size[0] && 0.0f <= y && y <= size[1] ? 1 : 0;
}

// While there is a focus dialog it alone is tested, so touches beside it reach no other dialog.
void uiHierarchy::hitTestFocus(uiWidgetList* collector, float x, float y)
{
    if (m_focusDialog)
        m_focusDialog->hitTest(collector, x, y);
    else
        hitTest(collector, x, y);
}

void uiHierarchy::_updateCursorPath(uiCursor* cursor)
{
    // Converted in locals: the copy keeps the device's coordinates, which widgets read and the
    // next conversion starts from.
    float x = cursor->copy->x, y = cursor->copy->y;
    screenToView(&x, &y);
    uiWidgetList hits;
    hitTestFocus(&hits, x, y);
    _setCursorPath(cursor, &hits, 0);
}

// Replaces the cursor's path by leaving and entering only what differs. Old path button, panel,
// root and new path icon, panel, root: root and panel match from the end, so the common widget is
// panel with index 1; button is left, panel is only marked "over" again and icon is entered. With
// release 0 a captured entry stops the change; with 1 captures are dropped on the way. A null or
// empty path leaves everything.
void uiHierarchy::_setCursorPath(uiCursor* cursor, uiWidgetList* path, int release)
{
    // Both paths as arrays, deepest first, so they compare from the root end.
    const uint32_t newCount = path ? path->count() : 0;
    const uint32_t oldCount = cursor->path.count();
    // The extra element keeps the request above zero bytes when the path is empty.
    uiWidget** fresh = static_cast<uiWidget**>(memAlloc(MEM_TEMPORARY, (newCount + 1) * sizeof(uiWidget*)));
    uint32_t i = 0;
    for (uiWidgetList::Node* n = path ? path->head() : nullptr; n; n = n->next)
        fresh[i++] = n->value;
    uiWidget* common = nullptr;
    int32_t commonIndex = static_cast<int32_t>(newCount) - 1;  // entering starts here
    if (newCount) {
        uiWidget** old = static_cast<uiWidget**>(memAlloc(MEM_TEMPORARY, (oldCount + 1) * sizeof(uiWidget*)));
        uint32_t k = 0;
        for (uiCursorPath::Node* n = cursor->path.head(); n; n = n->next)
            old[k++] = n->value->widget;
        int32_t a = static_cast<int32_t>(oldCount) - 1, b = static_cast<int32_t>(newCount) - 1;
        while (a >= 0 && b >= 0 && old[a] == fresh[b]) {
            common = fresh[b];
            commonIndex = b;
            --a, --b;
        }
        memFree(MEM_TEMPORARY, old);
    }

    // Leaving, from the deepest entry up to the common widget.
    while (uiCursorPath::Node* head = cursor->path.head()) {
        uiCursorPathEntry* entry = head->value;
        if (common && entry->widget == common)
            break;
        // Cleared before the capture check, so a widget holding a touch that slid off learns this
        // from isCursorOver.
        entry->over = false;
        if (release) {
            // A released capture frees the hierarchy for every other widget.
            if (entry->capture && entry->widget == m_captureWidget)
                m_captureWidget = nullptr;
            entry->capture = false;
        } else if (entry->capture) {
            // A captured widget keeps its touch; nothing further is entered.
            memFree(MEM_TEMPORARY, fresh);
            return;
        }
        uiCursorTracker* tracker = entry->tracker;
        uiTouchList::Node* previous = nullptr;
        for (uiTouchList::Node* t = tracker->touches.head(); t; previous = t, t = t->next) {
            // Trackers hold the copy's address, so it has to be out of every list before
            // dropCursor frees the copy.
            if (t->value == cursor->copy) {
                tracker->touches.remove(t, previous);
                break;
            }
        }
        // The owner is the first touch still on the widget.
        if (tracker->owner == cursor->copy)
            tracker->owner = tracker->touches.head() ? tracker->touches.head()->value : nullptr;
        if (!tracker->touches.count()) {
            TrackerList::Node* own = nullptr;
            for (TrackerList::Node* n = m_trackers.head(); n; n = n->next)
                if (n->value == tracker)
                    own = n;
            // Has to come before the removal, which ends the node whose next is read here. Without
            // it, onTouches would go on to a dead node when a widget's handler causes this.
            if (own && m_dispatchNext == own)
                m_dispatchNext = own->next;
            if (own)
                removeValue(m_trackers, own);
            // Kept aside because the tracker is deleted before the two calls that still need the
            // widget.
            uiWidget* widget = tracker->widget;
            memDelete(MEM_MAIN, tracker);
            widget->setOnCursorPath(0);
            widget->onCursorTrackEnd();
        }
        cursor->path.popFront();
        memFree(MEM_MAIN, entry);
    }

    // Entering, from the common widget down to the deepest.
    for (int32_t e = commonIndex; e >= 0; --e) {
        uiWidget* widget = fresh[e];
        // The first widget that refuses cursors ends the entering, so nothing deeper is entered
        // even if it would accept them.
        if (widget->isCursorTarget() != 1)
            break;
        uiCursorPathEntry* entry = entryOf(cursor, widget);
        if (!entry) {
            // The entry is plain data, allocated raw with each field set by hand. The tracker
            // below contains a list, so it goes through memNew and memDelete instead.
            entry = static_cast<uiCursorPathEntry*>(memAlloc(MEM_MAIN, sizeof(uiCursorPathEntry)));
            entry->widget = widget;
            entry->capture = entry->over = false;
            // Entering runs from the root end, so pushing to the front keeps the path deepest
            // first.
            cursor->path.pushFront(entry);
            // Several touches on one widget share a tracker, so an existing one is looked up
            // before a new one is made.
            uiCursorTracker* tracker = nullptr;
            for (TrackerList::Node* n = m_trackers.head(); n && !tracker; n = n->next)
                if (n->value->widget == widget)
                    tracker = n->value;
            const bool made = !tracker;
            if (made) {
                tracker = memNew(MEM_MAIN, uiCursorTracker)();
                tracker->widget = widget;
                tracker->owner = nullptr;
                tracker->depth = 0;
                m_trackers.append(tracker);
                widget->setOnCursorPath(1);
            }
            entry->tracker = tracker;
            // A later touch does not take over: with A and then B on the widget A stays owner, and
            // B follows only when A leaves.
            if (!tracker->owner)
                tracker->owner = cursor->copy;
            tracker->touches.append(cursor->copy);
            // Called after the owner and the touch are in place, and only for the first touch to
            // arrive on the widget.
            if (made)
                widget->onCursorTrackBegin();
        }
        entry->over = true;
    }
    memFree(MEM_TEMPORARY, fresh);
}

// The path goes first, since trackers still point at the copy, and with release set, since a
// capture would otherwise keep entries alive. The record belongs to the device and is not freed.
// The predecessor is null for the list's head.
void uiHierarchy::dropCursor(CursorList::Node* node, CursorList::Node* predecessor)
{
    uiCursor* cursor = node->value;
    _setCursorPath(cursor, nullptr, 1);
    m_cursors.remove(node, predecessor);
    memFree(MEM_MAIN, cursor->copy);
    memDelete(MEM_MAIN, cursor);
}

// Orders the trackers so that a widget comes before its ancestors. With root, panel and button
// tracked the depths are 0, 1 and 2, giving button, panel, root; untracked ancestors do not count.
// The list's nodes are rebuilt, so this must not run during the dispatch walk, which holds a
// pointer to one.
void uiHierarchy::sortTrackers()
{
    const uint32_t count = m_trackers.count();
    if (count < 2)
        return;
    uiCursorTracker** all = static_cast<uiCursorTracker**>(memAlloc(MEM_TEMPORARY, count * sizeof(uiCursorTracker*)));
    uint32_t i = 0;
    for (TrackerList::Node* n = m_trackers.head(); n; n = n->next) {
        uiCursorTracker* tracker = n->value;
        tracker->depth = 0;
        for (TrackerList::Node* o = m_trackers.head(); o; o = o->next)
            if (o != n)
                for (const Object* p = tracker->widget->getParent(); p; p = p->getParent())
                    if (p == o->value->widget)
                        ++tracker->depth;
        all[i++] = tracker;
    }
    // Stable, so widgets of equal depth keep the order they were in.
    std::stable_sort(
        all, all + count, [](const uiCursorTracker* a, const uiCursorTracker* b) { return a->depth > b->depth; });
    // Only the list nodes go here; the trackers themselves live on in the array.
    while (m_trackers.count())
        m_trackers.popFront();
    for (i = 0; i < count; ++i)
        m_trackers.append(all[i]);
    memFree(MEM_TEMPORARY, all);
}

// Treats the event's list as all touches there are: new ones get a cursor, cursors missing from it
// are dropped, the rest are refreshed. Only then do widgets get their events, and ended touches go
// last.
int uiHierarchy::onTouches(inpTouchEvent* event)
{
    if (!event)
        return 0;
    for (inpTouchEvent::PointList::Node* r = event->touches.head(); r; r = r->next) {
        bool known = false;
        // The copy's identity: a record the device freed while the hierarchy
        // was not listening must not be read.
        for (CursorList::Node* c = m_cursors.head(); c && !known; c = c->next)
            known = c->value->copy->identity == r->value->identity;
        if (known)
            continue;
        uiCursor* cursor = memNew(MEM_MAIN, uiCursor)();
        cursor->record = r->value;
        cursor->copy = static_cast<inpTouchPoint*>(memAlloc(MEM_MAIN, sizeof(inpTouchPoint)));
        *cursor->copy = *r->value;
        cursor->copy->primary = 0;
        m_cursors.append(cursor);
    }

    bool changed = false;
    CursorList::Node* previous = nullptr;
    for (CursorList::Node* c = m_cursors.head(); c;) {
        uiCursor* cursor = c->value;
        bool found = false;
        // The stored record is compared by address only, as it may be freed. The identity check
        // catches a reused address: if touch 5's record now carries 6, cursor 5 is dropped here,
        // and 6 already got its own cursor above.
        for (inpTouchEvent::PointList::Node* r = event->touches.head(); r && !found; r = r->next)
            found = r->value == cursor->record && r->value->identity == cursor->copy->identity;
        if (!found) {
            CursorList::Node* next = c->next;
            dropCursor(c, previous);
            c = next;
            continue;
        }
        // Everything but the owner flag, which is the hierarchy's own.
        inpTouchPoint* copy = cursor->copy;
        const uint8_t owner = copy->primary;
        *copy = *cursor->record;
        copy->primary = owner;
        // Other phases keep the path, so an ending touch is still reported to the widgets it was
        // last on.
        if (copy->phase == inpTouchPoint::BEGAN || copy->phase == inpTouchPoint::MOVED) {
            _updateCursorPath(cursor);
            changed = true;
        }
        previous = c;
        c = c->next;
    }
    if (changed)
        sortTrackers();

    for (TrackerList::Node* t = m_trackers.head(); t; t = m_dispatchNext) {
        // Set before the widget is called, because its handler may end trackers; _setCursorPath
        // then moves this member on.
        m_dispatchNext = t->next;
        uiCursorTracker* tracker = t->value;
        // Set anew for each tracker because its touches are shared copies. With A and B on a panel
        // but only B on its button, B is primary in the button's event and not in the panel's.
        for (uiTouchList::Node* n = tracker->touches.head(); n; n = n->next)
            n->value->primary = tracker->owner && n->value->identity == tracker->owner->identity ? 1 : 0;
        uiCursorEvent cursorEvent = {event->action, &tracker->touches};
        tracker->widget->onCursorEvent(this, &cursorEvent);
    }
    m_dispatchNext = nullptr;

    // Ended touches go only after the dispatch, so widgets see the ending with the touch still on
    // their path.
    previous = nullptr;
    for (CursorList::Node* c = m_cursors.head(); c;) {
        CursorList::Node* next = c->next;
        if (c->value->copy->phase == inpTouchPoint::ENDED)
            dropCursor(c, previous);
        else
            previous = c;
        c = next;
    }
    return 0;
}

// Moves a touch to a widget regardless of its position. The deepest path entry that is the target
// or contains it is kept with all above it, and the target's own chain is put below. Path button,
// panel, root with a slider in the panel as target becomes slider, panel, root, and the button
// loses any capture. With no such entry the chain is built up to the hierarchy.
void uiHierarchy::setCursorTarget(const inpTouchPoint* touch, uiWidget* target)
{
    uiCursor* cursor = cursorOf(touch);
    if (!cursor || !target)
        return;
    uiCursorPath::Node* match = nullptr;
    for (uiCursorPath::Node* n = cursor->path.head(); n && !match; n = n->next)
        if (isSelfOrAncestor(n->value->widget, target))
            match = n;
    uiWidgetList path;
    for (uiWidget* w = target; w; w = w->widgetParent()) {
        if (match && w == match->value->widget)
            break;
        path.append(w);
        if (w == this)
            break;
    }
    for (uiCursorPath::Node* n = match; n; n = n->next)
        path.append(n->value->widget);
    _setCursorPath(cursor, &path, 1);
}

// Finds the inside of the widget by walking parents, so call it while the parent links below the
// widget still stand.
void uiHierarchy::releaseCursorsWithin(uiWidget* widget)
{
    if (m_captureWidget && isSelfOrAncestor(widget, m_captureWidget))
        m_captureWidget = nullptr;
    for (CursorList::Node* c = m_cursors.head(); c; c = c->next) {
        uiCursor* cursor = c->value;
        // The root-most entry inside the widget; the path keeps what lies above it.
        uiCursorPath::Node* inside = nullptr;
        // No early exit: the path runs deepest first, so the last match is the one nearest the
        // root.
        for (uiCursorPath::Node* n = cursor->path.head(); n; n = n->next)
            if (isSelfOrAncestor(widget, n->value->widget))
                inside = n;
        if (inside)
            leavePathFrom(cursor, inside);
    }
}

// The cursor leaves the entry's widget and everything deeper, releasing
// their captures; the entries above stay.
void uiHierarchy::leavePathFrom(uiCursor* cursor, uiCursorPath::Node* entry)
{
    // An entry at the root end leaves this list empty, and the cursor then leaves its whole path.
    uiWidgetList path;
    for (uiCursorPath::Node* n = entry->next; n; n = n->next)
        path.append(n->value->widget);
    _setCursorPath(cursor, &path, 1);
}

// Looks for exactly this widget on each path, but deeper entries go with it, since a path can't
// keep a child without its parent.
void uiHierarchy::releaseCursors(uiWidget* widget)
{
    for (CursorList::Node* c = m_cursors.head(); c; c = c->next) {
        uiCursor* cursor = c->value;
        uiCursorPath::Node* at = cursor->path.head();
        while (at && at->value->widget != widget)
            at = at->next;
        if (at)
            leavePathFrom(cursor, at);
    }
}

// ---- hover chain ----

int uiHierarchy::setHoverTarget(uiWidget* target)
{
    // Looks for the target in the stack, from the top down to the hierarchy's own entry. Stack A,
    // H (held), T from the top with target T: H becomes the floor and is told it is not hovered, T
    // is hovered again, A is popped, and the result is 1. If the target is not stacked or no such
    // floor exists, _extendHover does the work.
    HoverEntry* stacked = nullptr;
    for (HoverEntry* e = m_hoverTop; e && e->widget != this; e = e->next)
        if (e->widget == target) {
            stacked = e;
            break;
        }
    if (stacked) {
        // Only a held entry at or above the target is a floor; the held focus
        // dialog below a hovered control is not, or the control would be
        // popped and pushed again every frame.
        HoverEntry* held = nullptr;
        bool below = false;
        for (HoverEntry* e = m_hoverTop; e && e->widget != this; e = e->next) {
            if (!held && !below && (e->widget->stateBits() & STATE_HELD))
                held = e;
            const bool aboveTarget = !below && e != stacked;
            if (e == stacked)
                below = true;
            if (!held)
                continue;
            if (aboveTarget && e->widget->isHovered())
                e->widget->setHover(0);
            else if (!aboveTarget && !e->widget->isHovered())
                e->widget->setHover(1);
        }
        if (held) {
            while (m_hoverTop != held && m_hoverTop->widget != this)
                popHover();
            return 1;
        }
    }
    return _extendHover(target);
}

// Climbs to the nearest hovered ancestor, pops what lies above it, then pushes the widgets back
// down to the target as the recursion returns. With button over panel on the stack and a slider in
// the panel as target, button is popped and slider pushed. It gives 0, and nothing is pushed, if a
// held widget is in the way or the parents run out.
int uiHierarchy::_extendHover(uiWidget* target)
{
    if (target->isHovered()) {
        bool heldPassed = false;
        HoverEntry* e = m_hoverTop;
        while (e && e->widget != target && e->widget != this) {
            if (!heldPassed && (e->widget->stateBits() & STATE_HELD))
                heldPassed = true;
            if (!heldPassed) {
                popHover();
                // The popped entry is gone, so the walk restarts from the new top.
                e = m_hoverTop;
                continue;
            }
            // From the first held entry down to the target entries stay stacked and only lose
            // their hover state.
            if (e->widget->isHovered())
                e->widget->setHover(0);
            e = e->next;
        }
        return heldPassed ? 0 : 1;
    }
    // A held widget is hovered again in place, without a new entry, and the climb ends here.
    if (target->stateBits() & STATE_HELD) {
        target->setHover(1);
        return 1;
    }
    uiWidget* parent = target->widgetParent();
    if (parent && _extendHover(parent) == 1) {
        pushHover(target);
        return 1;
    }
    return 0;
}

void uiHierarchy::onCursorEnter(uiWidget* widget)
{
    MutexLock lock(m_focusLock);
    setHoverTarget(widget);
}

void uiHierarchy::onCursorLeave(uiWidget* widget)
{
    MutexLock lock(m_focusLock);
    bool stacked = false;
    for (HoverEntry* e = m_hoverTop; e && e->widget != this && !stacked; e = e->next)
        stacked = e->widget == widget;
    // Without this check a widget that is not stacked would make the loop below pop everything
    // above the hierarchy.
    if (!stacked)
        return;
    // Widgets stacked above the one being left go with it.
    while (m_hoverTop && m_hoverTop->widget != this) {
        const bool last = m_hoverTop->widget == widget;
        popHover();
        if (last)
            break;
    }
}

// ---- devices ----

int uiHierarchy::s_onDeviceAdded(void* user, const char* deviceName, int)
{
    if (!user || !deviceName)
        return 0;
    // "user" comes as void*, so it has to be registered as a uiHierarchy pointer; one to another
    // of its bases could have a different address.
    uiHierarchy* h = static_cast<uiHierarchy*>(user);
    if (strcasecmp(deviceName, "Keyboard") == 0)
        h->setKeysMode(1);
    if (strcasecmp(deviceName, "Controller") != 0)
        return 0;
    h->setPointerPosition(kNoPointer, kNoPointer);
    h->setPointerMode(0);
    return 0;
}

int uiHierarchy::s_onDeviceRemoved(void* user, const char* deviceName, int count)
{
    // Pointer mode comes back only when the reported count is zero, so a removal reported with a
    // count of 1 changes nothing.
    if (user && deviceName && strcasecmp(deviceName, "Controller") == 0 && count == 0)
        static_cast<uiHierarchy*>(user)->setPointerMode(1);
    return 0;
}
