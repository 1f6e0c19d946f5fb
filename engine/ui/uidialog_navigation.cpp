// Keyboard and controller navigation between a dialog's controls.
#include <cfloat>
#include <cmath>

#include "engine/input/inpcontext.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"

namespace {

enum Direction { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3 };

// Stick thresholds: firing above 0.8 and re-arming below 0.75 keeps a stick
// held near the edge from stepping twice.
const float kStickFire = 0.8f;
const float kStickRearm = 0.75f;

uiDialog* dialogOf(inpListener* listener)
{
    // Neither cast is checked, so the handlers below may be registered only for listeners that are
    // a uiDialog.
    return static_cast<uiDialog*>(static_cast<Object*>(listener));
}

// A control's rectangle as the search sees it: for a vertical search near
// and far on y with the span on x; the axes are exchanged otherwise.
struct Extent {
    float nearSide, farSide, lowSide, highSide;
};

Extent extentOf(uiWidget* control, int vertical)
{
    float r[4] = {0, 0, 0, 0};  // left, top, right, bottom
    uiDialog::s_controlHooks()->getScreenRect(control, r);
    if (vertical)
        return Extent {r[1], r[3], r[0], r[2]};
    return Extent {r[0], r[2], r[1], r[3]};
}

// Lower is better aligned with the current control's extent [l, r].
float alignment(float a, float b, float l, float r)
{
    // A gap scores its positive width and an overlap its negative length, so an overlap beats a
    // gap. Against a current extent of 20 to 50, a candidate at 60 to 80 scores 10 and one at 10
    // to 30 scores -10.
    if (a >= r)
        return a - r;
    if (l >= b)
        return l - b;
    return -(std::fmin(r, b) - std::fmax(l, a));
}

}  // namespace

uiWidget* uiDialog::searchVertical(
    uiWidget* current, float edge, float lo, float hi, int direction, int wrap, int nested)
{
    return search(1, current, edge, lo, hi, direction, wrap, nested);
}

uiWidget* uiDialog::searchHorizontal(
    uiWidget* current, float edge, float lo, float hi, int direction, int wrap, int nested)
{
    return search(0, current, edge, lo, hi, direction, wrap, nested);
}

// Makes two passes at most. The first takes the control with the smallest distance past edge; the
// second runs only if that found nothing and wrap is set, and starts over from the opposite end.
// lo and hi bound the span across the direction of travel, and a negative direction goes towards
// smaller coordinates.
uiWidget* uiDialog::search(
    int vertical, uiWidget* current, float edge, float lo, float hi, int direction, int wrap, int nested)
{
    if (!s_controlHooks())
        return nullptr;
    bool wrapped = false;
    float best = FLT_MAX;
    uiWidget* chosen = nullptr;
    for (;;) {
        for (ControlLink* l = m_firstControl; l; l = l->next) {
            uiWidget* c = l->control;
            if (c == current || !isFocusableControl(c))
                continue;
            const Extent e = extentOf(c, vertical);
            // FLT_MAX stands for a control that is not past the edge; it never gets below best, so
            // the first pass cannot pick it.
            float d = FLT_MAX;
            if (direction < 0 && e.farSide <= edge)
                d = edge - e.farSide;
            else if (direction > 0 && e.nearSide >= edge)
                d = e.nearSide - edge;
            // Touching is not overlapping: with a span of 100 to 200, a control at 0 to 100 is
            // out. A nested search drops such controls at once, which keeps the recursion one
            // level deep.
            if (!(e.lowSide < hi && e.highSide > lo)) {
                if (nested)
                    continue;
                // Only the control nearest the span on its own line counts.
                if (e.highSide < lo) {
                    // Looks along the other axis from this control towards the span; one focusable
                    // control found on the same line rules this one out. No current is passed, so
                    // the focused control can be that hit too.
                    if (search(!vertical, nullptr, e.highSide, e.nearSide, e.farSide, +1, 0, 1))
                        continue;
                } else if (e.lowSide > hi) {
                    if (search(!vertical, nullptr, e.lowSide, e.nearSide, e.farSide, -1, 0, 1))
                        continue;
                } else {
                    continue;  // it only touches the span
                }
            }
            if (wrapped) {
                // Distance no longer counts after the wrap: the smallest near side wins going down
                // or right, the largest far side going up or left.
                if (direction > 0 ? e.nearSide < best : e.farSide > best) {
                    best = direction > 0 ? e.nearSide : e.farSide;
                    chosen = c;
                }
                continue;
            }
            if (d < 0.0f)
                continue;
            if (d < best) {
                chosen = c;
                best = d;
            } else if (d == best && chosen && current) {
                // Equal distances are settled by alignment. With the current control at 0 to 100,
                // candidates at 0 to 30 and 20 to 100 score -30 and -80, so the second is taken;
                // on equal scores the earlier one in the list stays.
                const Extent cur = extentOf(current, vertical);
                const Extent ch = extentOf(chosen, vertical);
                if (alignment(e.lowSide, e.highSide, cur.lowSide, cur.highSide) <
                    alignment(ch.lowSide, ch.highSide, cur.lowSide, cur.highSide))
                    chosen = c;
            }
        }
        if (chosen || !wrap || wrapped)
            return chosen;
        wrapped = true;
        edge = direction > 0 ? -FLT_MAX : FLT_MAX;
        // From here the starting control may be found as well, so a step can end where it began.
        current = nullptr;
        nested = 0;
        wrap = 0;
        best = direction > 0 ? FLT_MAX : -FLT_MAX;
    }
}

uiWidget* uiDialog::moveFocus(int direction)
{
    uiWidget* focused = focusedControl();
    if (!focused || !s_controlHooks())
        return nullptr;
    float r[4] = {0, 0, 0, 0};
    s_controlHooks()->getScreenRect(focused, r);
    uiWidget* target = nullptr;
    // The edge is the side of the focused control that faces the move, and the sides across it
    // give the span. For a rectangle of 10, 20, 110, 50, DOWN starts at y 50 with a span of 10 to
    // 110.
    switch (direction) {
    case UP: target = searchVertical(focused, r[1], r[0], r[2], -1, 1, 0); break;
    case DOWN: target = searchVertical(focused, r[3], r[0], r[2], +1, 1, 0); break;
    case LEFT: target = searchHorizontal(focused, r[0], r[1], r[3], -1, 1, 0); break;
    default: target = searchHorizontal(focused, r[2], r[1], r[3], +1, 1, 0); break;
    }
    focusTarget(target);
    return target;
}

void uiDialog::focusTarget(uiWidget* target)
{
    if (!target)
        return;
    target->ensureVisible();
    target->setFocus(1);
}

// A step asked for by key (or pad) brings the chosen control back into
// view after the mouse took it away, even when it finds nothing to move to.
void uiDialog::noteKeyStep(int pressed)
{
    if (!pressed)
        return;
    if (uiHierarchy* hierarchy = getHierarchy())
        hierarchy->setKeysMode(1);
}

int uiDialog::stepFocus(int pressed, int direction)
{
    // Only a cursor-only dialog returns 0; releases and presses that cannot move the focus still
    // return 1.
    if (m_cursorOnly)
        return 0;
    noteKeyStep(pressed);
    uiWidget* focused = focusedControl();
    if (!pressed || !focused || (focused->stateBits() & STATE_SELECT_HELD))
        return 1;
    moveFocus(direction);
    return 1;
}

int uiDialog::stepChain(int pressed, int forward)
{
    uiWidget* focused = focusedControl();
    // Unlike in stepFocus, a missing focus does not stop the step: the chain is then asked with
    // null. A cursor-only dialog returns 1 here.
    if (!pressed || m_cursorOnly || (focused && (focused->stateBits() & STATE_SELECT_HELD)))
        return 1;
    noteKeyStep(pressed);
    focusTarget(forward ? nextControl(focused) : prevControl(focused));
    return 1;
}

int uiDialog::s_onControlPrev(int, inpListener* listener, inpItem*, int pressed)
{
    return dialogOf(listener)->stepChain(pressed, 0);
}

int uiDialog::s_onControlNext(int, inpListener* listener, inpItem*, int pressed)
{
    return dialogOf(listener)->stepChain(pressed, 1);
}

int uiDialog::s_onControlUp(int, inpListener* listener, inpItem*, int pressed)
{
    return dialogOf(listener)->stepFocus(pressed, UP);
}

int uiDialog::s_onControlDown(int, inpListener* listener, inpItem*, int pressed)
{
    return dialogOf(listener)->stepFocus(pressed, DOWN);
}

int uiDialog::s_onControlLeft(int, inpListener* listener, inpItem*, int pressed)
{
    return dialogOf(listener)->stepFocus(pressed, LEFT);
}

int uiDialog::s_onControlRight(int, inpListener* listener, inpItem*, int pressed)
{
    return dialogOf(listener)->stepFocus(pressed, RIGHT);
}

int uiDialog::s_onControlAxis(int, inpListener* listener, inpItem*, float x, float y)
{
    uiDialog* dialog = dialogOf(listener);
    if (dialog->m_cursorOnly) {
        dialog->m_stickFired = false;
        return 0;
    }
    // One push makes one step: both axes must come back within the re-arm limit first, so rolling
    // the stick from full up to full right moves the focus once.
    if (dialog->m_stickFired) {
        if (std::fabs(x) <= kStickRearm && std::fabs(y) <= kStickRearm)
            dialog->m_stickFired = false;
        return 0;
    }
    // Up on the stick is positive y, up on the screen is smaller y.
    int direction = -1;
    // The vertical axis is tested first, so a diagonal push of 0.9 on both axes goes UP.
    if (y < -kStickFire)
        direction = DOWN;
    else if (y > kStickFire)
        direction = UP;
    else if (x < -kStickFire)
        direction = LEFT;
    else if (x > kStickFire)
        direction = RIGHT;
    if (direction == -1)
        return 0;
    dialog->m_stickFired = true;
    uiWidget* focused = dialog->focusedControl();
    if (focused && !(focused->stateBits() & STATE_SELECT_HELD))
        dialog->moveFocus(direction);
    return 0;
}
