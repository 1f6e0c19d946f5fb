/*
 * Turns an activation into a command and passes it along until someone takes it. onAction lets the
 * base control act first, then sendCommand tries the hierarchy and the client, and the dialog gets
 * what they leave. The m_triggered flag, cleared in preUpdate, is shared by onAction and trigger
 * and holds both to one command between updates.
 */
#include "engine/ui/uitriggercontrol.h"

#include <cstdio>

#include "engine/runtime/engine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"

void uiTriggerControlDeclare(objType* t)
{
    t->addString("Command", OBJ_OFFSET(uiTriggerControl, m_command), uiTriggerControl::COMMAND_SIZE, "");
}

objType uiTriggerControl::s_type(
    "uiTriggerControl", &uiControl::s_type, objCreate<uiTriggerControl>, uiTriggerControlDeclare);

int uiTriggerControl::s_sendClientEvent(int clientId, const char* type, const char* text)
{
    Engine* engine = Engine::s_instance();
    return engine ? engine->sendClientEvent(clientId, type, text) : 0;
}

int uiTriggerControl::s_sendClientObjectEvent(int clientId, const char* type, Object* object)
{
    Engine* engine = Engine::s_instance();
    return engine ? engine->sendClientObjectEvent(clientId, type, object) : 0;
}

uiTriggerControl::uiTriggerControl() : m_triggered(false), m_commandEnabled(true)
{
    m_command[0] = '\0';
}

uiTriggerControl::~uiTriggerControl() { }

void uiTriggerControl::setCommand(const char* text)
{
    // Text beyond 255 characters is cut to leave room for the terminator; null clears the command.
    snprintf(m_command, sizeof(m_command), "%s", text ? text : "");
}

int uiTriggerControl::preUpdate(float frameTime)
{
    m_triggered = false;
    return uiControl::preUpdate(frameTime);
}

void uiTriggerControl::setCommandEnabled(int enabled)
{
    if ((enabled ? 1 : 0) == commandEnabled())
        return;
    m_commandEnabled = enabled != 0;
    // Passes on the combined state, so a control disabled by its base stays disabled when its
    // command is enabled. Pending input is dropped whenever the result is disabled.
    applyEnabledState(isEnabled());
    if (!isEnabled())
        dropInput();
}

int uiTriggerControl::notifyHierarchy(uiControlEvent* event)
{
    event->sender = this;
    uiHierarchy* hierarchy = getHierarchy();
    return hierarchy ? hierarchy->forwardControlEvent(event) : 0;
}

int uiTriggerControl::sendCommand(const char* text)
{
    uiControlEvent command;
    command.kind = UI_EVENT_COMMAND;
    command.sender = this;
    command.text = text;
    if (notifyHierarchy(&command))
        return 1;
    return s_sendClientEvent(getClientId(), "Command", text);
}

void uiTriggerControl::onAction(uiControlEvent* event)
{
    uiControl::onAction(event);
    if (event->kind != UI_EVENT_ACTIVATED || !m_command[0] || m_triggered)
        return;
    // Set before sending, so an activation arriving while the command is being handled cannot send
    // it again.
    m_triggered = true;
    if (sendCommand(m_command))
        return;
    if (uiDialog* owner = dialog())
        owner->onCommand(m_command);
}

void uiTriggerControl::trigger(int value)
{
    // Acts on value 0 only. Unlike onAction, this path neither runs the base action nor falls back
    // to the dialog.
    if (value || m_triggered)
        return;
    m_triggered = true;
    sendCommand(m_command);
}

int uiTriggerByKey(Object* from, const char* path, int value)
{
    Object* found = from ? Object::find(from, &uiTriggerControl::s_type, path, 0) : nullptr;
    uiTriggerControl* button = static_cast<uiTriggerControl*>(found);
    if (!button || !button->isEnabled() || !button->isVisible())
        return 0;
    // On the press: a release whose press went to the screen before (the
    // Return that opened this one) must not play.
    if (value)
        button->trigger(0);
    // The release is claimed too, though it triggers nothing.
    return 1;
}
