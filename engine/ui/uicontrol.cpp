/*
 * Keeps a control's enabled, hover and focus states in step with its effects, and its place in the
 * nearest dialog's chain in step with the object tree. The setters play or stop effects when a
 * state changes, and disabling also gives up focus and captured touches. Dialogs reach controls
 * through a table of hooks installed at start-up. The screen rectangle they read comes from the
 * latest transform pass.
 */
#include "engine/ui/uicontrol.h"

#include <cstring>

#include "engine/ui/uibutton.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uiinputitem.h"

namespace {

int hookIsEnabled(uiWidget* control)
{
    return static_cast<uiControl*>(control)->isEnabled();
}

int hookIsFocusable(uiWidget* control)
{
    return static_cast<uiControl*>(control)->isFocusable() ? 1 : 0;
}

void hookScreenRect(uiWidget* control, float* rect)
{
    // Copies four floats, so the caller's array must hold at least that many.
    memcpy(rect, static_cast<uiControl*>(control)->screenRect(), 4 * sizeof(float));
}

int hookTrigger(uiWidget* control, int value)
{
    // Valid for trigger controls alone; a plain uiControl must not be passed here or to the two
    // command hooks.
    static_cast<uiTriggerControl*>(control)->trigger(value);
    return 1;
}

const char* hookCommand(uiWidget* control)
{
    return static_cast<uiTriggerControl*>(control)->command();
}

void hookCommandEnabled(uiWidget* control, int enabled)
{
    static_cast<uiTriggerControl*>(control)->setCommandEnabled(enabled);
}

int hookItemPrivate(Object* item)
{
    return static_cast<uiInputItem*>(item)->isPrivate() ? 1 : 0;
}

const char* hookBindingText(Object* binding)
{
    return static_cast<uiInputBinding*>(binding)->binding();
}

// Menus register their own class when it exists.
void hookSetEnabled(uiWidget* control, int enabled)
{
    static_cast<uiControl*>(control)->setEnabled(enabled);
}

// Filled by position. Several hooks share a signature, so swapping two, such as the enabled and
// focusable tests, would still compile.
const uiDialog::ControlHooks kHooks = {&uiControl::s_type, &uiTriggerControl::s_type, nullptr, &uiInputItem::s_type,
    &uiInputBinding::s_type, hookIsEnabled, hookIsFocusable, hookScreenRect, hookTrigger, hookCommand,
    hookCommandEnabled, hookItemPrivate, hookBindingText, nullptr, hookSetEnabled};

}  // namespace

void uiControlDeclare(objType* t)
{
    // A control with no face of its own (a tap target over other art, a
    // testers' switch) says so, and the keys pass it by.
    t->addBool("Focusable", OBJ_OFFSET(uiControl, m_focusable), true);
}

// Not made by name: only its derived classes appear in files.
objType uiControl::s_type("uiControl", &uiFrame::s_type, nullptr, uiControlDeclare);

void uiControl::s_installHooks()
{
    uiDialog::s_setControlHooks(&kHooks);
    objType::s_keepLinked({&uiTriggerControl::s_type, &uiButton::s_type});
}

uiControl::uiControl() : m_enabled(1), m_focusable(1), m_listener(nullptr), m_dialog(nullptr)
{
    // Until the first transform pass the control covers no screen area.
    setEmpty(m_screenRect);
}

// A dialog deleting its children is no longer a dialog here; it has
// dropped its chain already.
uiControl::~uiControl()
{
    for (Object* o = getParent(); o && m_dialog; o = o->getParent())
        if (o->getType()->isA(&uiDialog::s_type)) {
            // m_dialog is merely compared until a living ancestor proves to be that dialog; then
            // it can be called.
            if (static_cast<uiDialog*>(o) == m_dialog)
                m_dialog->unlinkControl(this);
            break;
        }
    m_dialog = nullptr;
}

void uiControl::unlink()
{
    if (m_dialog)
        m_dialog->unlinkControl(this);
    m_dialog = nullptr;
}

// Leaves the old chain before joining a new one, so a moved control is never in two. m_dialog is
// set even for a control that is not linked, so unlinkControl may be called for one that never
// joined.
void uiControl::hierarchyChanged()
{
    unlink();
    for (Object* o = getParent(); o; o = o->getParent())
        if (o->getType()->isA(&uiDialog::s_type)) {
            m_dialog = static_cast<uiDialog*>(o);
            break;
        }
    if (m_dialog && (getInputContext() || getType()->isA(&uiTriggerControl::s_type)))
        m_dialog->linkControl(this);
    uiFrame::hierarchyChanged();
}

void uiControl::setEnabled(int enabled)
{
    enabled = enabled ? 1 : 0;
    if (enabled == (m_enabled & 1))
        return;
    // Only the lowest bit changes. It is stored before the effects run, because they and dropInput
    // follow isEnabled() and not the argument.
    m_enabled = static_cast<uint8_t>((m_enabled & ~1) | enabled);
    applyEnabledState(isEnabled());
    if (!isEnabled())
        dropInput();
}

// A disabled control keeps neither the focus nor a touch it captured, which
// would leave every other control deaf.
void uiControl::dropInput()
{
    // The focus effect can still be stopped at this point, since applyFocusState lets a loss of
    // focus through on a disabled control.
    if (hasFocus())
        setFocus(0);
    if (m_flags & WIDGET_ON_CURSOR_PATH)
        releaseCursors(this);
}

void uiControl::setFocusable(int focusable)
{
    m_focusable = focusable != 0;
}

void uiControl::onAction(uiControlEvent* event)
{
    // Any sender filled in by the caller is replaced by this control.
    event->sender = this;
    if (m_listener)
        m_listener->onControlEvent(event);
}

void uiControl::showState(const char* effect, int on)
{
    if (on)
        playEffect(effect, nullptr);
    else
        stopEffect(effect, 0);
}

void uiControl::applyEnabledState(int enabled)
{
    if (enabled) {
        stopEffect("Disabled", 1);
        if (!isEffectPlaying("Idle", 0))
            playEffect("Idle", nullptr);
        // Focus or hover gained while disabled was recorded without its effect, so the effect
        // starts now.
        if (hasFocus())
            playEffect("Focus", nullptr);
        if (isHovered())
            playEffect("Hover", nullptr);
        return;
    }
    stopEffect("Idle", 0);
    stopEffect("Hover", 0);
    stopEffect("Focus", 0);
    playEffect("Disabled", nullptr);
}

void uiControl::applyHoverState(int hovered)
{
    // Turning off passes even when disabled; otherwise an effect could be left playing.
    if (!hovered || isEnabled())
        showState("Hover", hovered);
}

void uiControl::applyFocusState(int focused)
{
    if (!focused || isEnabled())
        showState("Focus", focused);
}

void uiControl::setHover(int hover)
{
    // Compared before the base class stores the new value, so the effect changes once per real
    // change. setFocus works the same way.
    if ((hover ? 1 : 0) != isHovered())
        applyHoverState(hover ? 1 : 0);
    uiFrame::setHover(hover);
}

void uiControl::setFocus(int focus)
{
    if ((focus ? 1 : 0) != hasFocus())
        applyFocusState(focus ? 1 : 0);
    uiFrame::setFocus(focus);
}

uiWidget* uiControl::getControlAt(float x, float y, int descend, int convert)
{
    // A disabled control also hides the controls inside it from the search.
    return isEnabled() ? uiFrame::getControlAt(x, y, descend, convert) : nullptr;
}

int uiControl::updateTransforms(float frameTime)
{
    const int result = uiFrame::updateTransforms(frameTime);
    // Runs after the base pass so that the world matrix is current. Invalid bounds are not
    // transformed, which could make them look like a real area.
    if (uiRectValid(m_bounds))
        uiTransformRect(m_screenRect, m_bounds, worldMatrix());
    else
        setEmpty(m_screenRect);
    return result;
}
