/*
 * Turns mouse, controller, keyboard and touch input into a pressed state and clicks. The input
 * contexts call static handlers that end in onPress, while touches come through onCursorEvent;
 * both paths share m_pressed, so a press already under way is not started twice. A click first
 * runs onAction and then sends the client event.
 */
#include "engine/ui/uibutton.h"

#include "engine/input/inpcontext.h"
#include "engine/ui/uihierarchy.h"

namespace {

// Each context names its declare function and each function names its context, so the functions
// are declared ahead.
void declareCursorContext();
void declareContext();
inpContext s_cursorContext(0, "uiButton_Cursor", nullptr, declareCursorContext);
inpContext s_context(0, "uiButton", nullptr, declareContext);

void declareCursorContext()
{
    inpContext::addAction(
        &s_cursorContext, "Pressed", "Button Pressed", uiButton::s_onCursorPress, "Mouse.ButtonLeft", 0);
}

void declareContext()
{
    inpContext::addAction(&s_context, "Select", "Button Selected", uiButton::s_onSelectPress, "Controller.A", 0);
    for (const char* binding : {"Controller.Start", "Keyboard.Enter", "Keyboard.KeypadEnter", "Keyboard.Space"})
        inpContext::addBinding(&s_context, binding);
}

// The casts are unchecked, so these contexts may only have buttons as listeners; null stays null.
uiButton* buttonOf(inpListener* listener)
{
    return listener ? static_cast<uiButton*>(static_cast<Object*>(listener)) : nullptr;
}

}  // namespace

objType uiButton::s_type("uiButton", &uiTriggerControl::s_type, objCreate<uiButton>);

uiButton::uiButton() : m_pressed(false) { }

uiButton::~uiButton() { }

inpContext* uiButton::getInputContext()
{
    return &s_context;
}

inpContext* uiButton::getHoverInputContext()
{
    return &s_cursorContext;
}

int uiButton::s_onCursorPress(int, inpListener* listener, inpItem*, int value)
{
    if (uiButton* button = buttonOf(listener))
        button->onPress(value, 0);
    return 0;
}

int uiButton::s_onSelectPress(int, inpListener* listener, inpItem*, int value)
{
    if (uiButton* button = buttonOf(listener))
        button->onPress(value, 1);
    return 0;
}

void uiButton::onPress(int value, int select)
{
    value = value ? 1 : 0;
    // Repeats of the current state are dropped, so a release after m_pressed was cleared elsewhere
    // does not click.
    if (!isEnabled() || value == isPressed())
        return;
    const int over = select ? hasFocus() : isHovered();
    if (value) {
        if (select)
            setSelectHeld(1);
        press(1);
    } else if (!over) {
        // Released elsewhere: the effect stops, but press(0) is avoided because it would click.
        applyPressedState(0);
    }
    m_pressed = value != 0;
    if (select)
        setSelectHeld(value);
    else
        setHeld(value);
    // Asked again because the held state has changed since the first reading. m_pressed is already
    // false when the click goes out.
    const int stillOver = select ? hasFocus() : isHovered();
    if (!m_pressed && stillOver) {
        press(0);
        if (select)
            setSelectHeld(0);
    }
}

void uiButton::onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event)
{
    if (!hierarchy || !event || !event->touches)
        return;
    inpTouchPoint* touch = nullptr;
    for (uiTouchList::Node* n = event->touches->head(); n && !touch; n = n->next)
        if (n->value->primary)
            touch = n->value;
    // A flagged touch has been dealt with already; the button sets the flag on the touches it
    // uses.
    if (!touch || touch->flag || !isEnabled())
        return;
    if (touch->phase == inpTouchPoint::BEGAN) {
        if (!m_pressed && touch->tapCount != 0 && hierarchy->canReceiveCursor(this)) {
            press(1);
            m_pressed = true;
            // The capture ties the touch to this button, so the release is recognised even after
            // the finger has slid off.
            hierarchy->setCursorCapture(touch, this, 1);
            touch->flag = 1;
        }
    } else if (touch->phase == inpTouchPoint::ENDED) {
        if (hierarchy->hasCursorCapture(touch, this) && m_pressed) {
            m_pressed = false;
            hierarchy->setCursorCapture(touch, this, 0);
            // The effect ends wherever the finger lifts, but the click needs it to be over the
            // button.
            applyPressedState(0);
            if (hierarchy->isCursorOver(touch, this))
                click();
            touch->flag = 1;
        }
    }
}

// Releasing through here always clicks; to cancel a press, call applyPressedState(0) instead.
void uiButton::press(int value)
{
    applyPressedState(value);
    if (!value)
        click();
}

void uiButton::click()
{
    // The event lives on the stack, so a listener must not keep its address.
    uiControlEvent event;
    event.kind = UI_EVENT_ACTIVATED;
    event.sender = this;
    event.text = nullptr;
    onAction(&event);
    s_sendClientObjectEvent(getClientId(), "Selected", this);
}

void uiButton::applyPressedState(int pressed)
{
    if (pressed)
        playEffect("Pressed", nullptr);
    else
        stopEffect("Pressed", 0);
}

// Leaves m_pressed alone, so a triggered press sends no held events.
void uiButton::trigger(int value)
{
    press(value != 0);
}

int uiButton::preUpdate(float frameTime)
{
    // Sent at each update while pressed; sliding off pauses the events without ending the press.
    if (isEnabled() && m_pressed && ((m_flags & WIDGET_ON_CURSOR_PATH) || isHovered() || hasFocus())) {
        uiControlEvent held;
        held.kind = UI_EVENT_HELD;
        held.sender = this;
        held.text = nullptr;
        onAction(&held);
    }
    return uiTriggerControl::preUpdate(frameTime);
}

void uiButton::setEnabled(int enabled)
{
    // Cleared first, so the release that follows a disabling in mid-press finds nothing to do.
    if (!enabled)
        m_pressed = false;
    uiTriggerControl::setEnabled(enabled);
}

void uiButton::applyEnabledState(int enabled)
{
    if (!enabled)
        stopEffect("Pressed", 0);
    uiTriggerControl::applyEnabledState(enabled);
}

void uiButton::applyHoverState(int hovered)
{
    if (hovered) {
        if (!isEnabled())
            return;
        uiTriggerControl::applyHoverState(1);
        if (m_pressed)
            playEffect("Pressed", nullptr);
        return;
    }
    // m_pressed survives leaving the button, so coming back shows the effect again.
    if (m_pressed)
        stopEffect("Pressed", 0);
    uiTriggerControl::applyHoverState(0);
}

void uiButton::setHeld(int held)
{
    uiTriggerControl::setHeld(held);
    // Whoever ends the hold also ends the press, without a click.
    if (!held)
        m_pressed = false;
}
