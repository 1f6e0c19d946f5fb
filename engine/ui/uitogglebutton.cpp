/*
 * Runs two-state buttons and groups in which one choice replaces another. A change of the toggled
 * value only sets a flag; the next preUpdate stops the tagged effects and starts those that fit
 * the new value. A radio button makes the nearest group above it its listener. The group turns the
 * old button off and the new one on, whether the choice comes from an activation event or from
 * setValue.
 */
#include "engine/ui/uitogglebutton.h"

#include <cstdio>

#include "engine/ui/uicontrolreport.h"
#include "engine/ui/uiselectionlooks.h"

namespace {

const char kTag[] = "ButtonEffect";

}  // namespace

void uiToggleButtonDeclare(objType* t)
{
    t->addBool("Toggled", OBJ_OFFSET(uiToggleButton, m_toggled), false);
}

void uiRadioButtonDeclare(objType* t)
{
    t->addInt("Value", OBJ_OFFSET(uiRadioButton, m_value), 0);
}

void uiRadioGroupDeclare(objType* t)
{
    t->addInt("DefaultValue", OBJ_OFFSET(uiRadioGroup, m_defaultValue), -1, objSetter<&uiRadioGroup::setValue>);
}

objType uiToggleButton::s_type("uiToggleButton", &uiButton::s_type, objCreate<uiToggleButton>, uiToggleButtonDeclare);
objType uiRadioButton::s_type("uiRadioButton", &uiToggleButton::s_type, objCreate<uiRadioButton>, uiRadioButtonDeclare);
objType uiRadioGroup::s_type("uiRadioGroup", &uiControl::s_type, objCreate<uiRadioGroup>, uiRadioGroupDeclare);

// m_refresh starts true so that the first preUpdate starts the effects for the initial state.
uiToggleButton::uiToggleButton() : m_toggled(false), m_refresh(true) { }

uiToggleButton::~uiToggleButton() { }

// Returns the caller's own string while off, otherwise the name built in the buffer: "Hover"
// becomes "Hover_Toggled". snprintf cuts names to 31 characters; "Disabled_Toggled" takes 16.
const char* uiToggleButton::EffectName::of(const uiToggleButton* button, const char* state)
{
    if (!button->m_toggled)
        return state;
    snprintf(text, sizeof(text), "%s_Toggled", state);
    return text;
}

// Reports nothing, unlike click(). The effects wait for preUpdate, so several changes within a
// frame cost one restart.
void uiToggleButton::setToggled(int toggled)
{
    const bool value = toggled != 0;
    if (value == m_toggled)
        return;
    m_toggled = value;
    m_refresh = true;
}

int uiToggleButton::preUpdate(float frameTime)
{
    uiShowSelectionLooks(this, m_toggled);
    if (m_refresh) {
        applyEnabledState(isEnabled());
        m_refresh = false;
    }
    return uiButton::preUpdate(frameTime);
}

// Stopping by tag also ends effects started under the other toggled value, whose names EffectName
// no longer gives. Hover is tried before focus; both lead to showHover, so one is enough.
void uiToggleButton::applyEnabledState(int enabled)
{
    stopEffectTag(kTag, 0);
    if (!enabled) {
        playEffect(EffectName().of(this, "Disabled"), kTag);
        return;
    }
    if (m_toggled)
        playEffect("Idle_Toggled", kTag);
    if (isHovered())
        applyHoverState(1);
    else if (hasFocus())
        applyFocusState(1);
}

void uiToggleButton::showHover(int on)
{
    if (on) {
        if (!isEnabled())
            return;
        playEffect(EffectName().of(this, "Hover"), kTag);
        if (isPressed())
            playEffect(EffectName().of(this, "Pressed"), kTag);
        return;
    }
    // Undone in reverse order, the pressed look first, because it was laid over the hover look.
    if (isPressed())
        stopEffect(EffectName().of(this, "Pressed"), 1);
    stopEffect(EffectName().of(this, "Hover"), 0);
}

void uiToggleButton::applyHoverState(int hovered)
{
    showHover(hovered);
}

void uiToggleButton::applyFocusState(int focused)
{
    showHover(focused);
}

void uiToggleButton::applyPressedState(int pressed)
{
    if (pressed)
        playEffect(EffectName().of(this, "Pressed"), kTag);
    else
        // At once: the click that follows starts the other state's effects,
        // which would take the pressed look still held as their rest look
        // and keep it for good.
        stopEffect(EffectName().of(this, "Pressed"), 1);
}

void uiToggleButton::click()
{
    // Flipped before the report, so that a listener reading isToggled() gets the new value.
    m_toggled = !m_toggled;
    m_refresh = true;
    uiReportValueChanged(this);
    uiButton::click();
}

uiRadioButton::uiRadioButton() : m_value(0) { }

uiRadioButton::~uiRadioButton() { }

void uiRadioButton::parentChanged()
{
    setToggled(0);
    for (Object* o = getParent(); o; o = o->getParent())
        if (o->getType()->isA(&uiRadioGroup::s_type)) {
            setListener(static_cast<uiRadioGroup*>(o));
            break;
        }
    uiToggleButton::parentChanged();
}

uiRadioGroup::uiRadioGroup() : m_defaultValue(-1), m_selected(nullptr) { }

uiRadioGroup::~uiRadioGroup()
{
    m_selected = nullptr;
}

int uiRadioGroup::value() const
{
    return m_selected ? m_selected->value() : -1;
}

void uiRadioGroup::setValue(int value)
{
    // With nothing selected the group's value counts as -1, so setting -1 then changes and reports
    // nothing.
    if (m_selected ? m_selected->value() == value : value == -1)
        return;
    if (!search(this, value))
        select(nullptr);
}

// Depth first, a node before its children; with duplicate values the first match wins. A nested
// group is skipped with everything below it, while the starting group itself must pass that test.
int uiRadioGroup::search(Object* node, int value)
{
    if (node != this && node->getType()->isA(&uiRadioGroup::s_type))
        return 0;
    if (node->getType()->isA(&uiRadioButton::s_type) && static_cast<uiRadioButton*>(node)->value() == value) {
        select(static_cast<uiRadioButton*>(node));
        return 1;
    }
    for (const ObjectNode* n = node->firstChildNode(); n; n = n->next)
        if (n->child && search(n->child, value))
            return 1;
    return 0;
}

void uiRadioGroup::select(uiRadioButton* button)
{
    if (m_selected)
        m_selected->setToggled(0);
    // Stored before the report, so value() already answers for the new button. The member is read
    // again afterwards: should the report lead to another selection, that later button is the one
    // turned on.
    m_selected = button;
    uiReportValueChanged(this);
    if (m_selected)
        m_selected->setToggled(1);
}

int uiRadioGroup::onControlEvent(uiControlEvent* event)
{
    if (!event || event->kind != UI_EVENT_ACTIVATED || !event->sender ||
        !event->sender->getType()->isA(&uiRadioButton::s_type))
        return 0;
    uiRadioButton* button = static_cast<uiRadioButton*>(event->sender);
    // A click has already flipped the selected button off, so it is turned on again; clicking it
    // cannot clear the selection.
    if (button == m_selected)
        button->setToggled(1);
    else
        select(button);
    return 1;
}
