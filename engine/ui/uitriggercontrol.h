#pragma once

#include "engine/ui/uicontrol.h"

class Object;

// A control with a "Command": activated, it tells its listener, offers the
// command to the hierarchy, sends ("Command", text) to its client and, when
// the client leaves it, gives it to its dialog. One command per frame.
class uiTriggerControl : public uiControl {
public:
    enum { COMMAND_SIZE = 256 };

    // Through the running engine to the client; 0 while no engine runs.
    static int s_sendClientEvent(int clientId, const char* type, const char* text);
    static int s_sendClientObjectEvent(int clientId, const char* type, Object* object);

    static objType s_type;

    uiTriggerControl();
    ~uiTriggerControl() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;
    int isEnabled() override { return (uiControl::isEnabled() && m_commandEnabled) ? 1 : 0; }
    void onAction(uiControlEvent* event) override;

    virtual void trigger(int value);
    virtual int notifyHierarchy(uiControlEvent* event);

    void setCommandEnabled(int enabled);
    const char* command() const { return m_command; }
    void setCommand(const char* text);
    int commandEnabled() const { return m_commandEnabled ? 1 : 0; }
    int wasTriggered() const { return m_triggered ? 1 : 0; }

private:
    friend void uiTriggerControlDeclare(objType* type);

    // Hierarchy, then client; → non-zero when one of them took the command.
    int sendCommand(const char* text);

    char m_command[COMMAND_SIZE];
    bool m_triggered;
    bool m_commandEnabled;
};

// A key that stands for a button elsewhere on the screen (Return on a map
// plays it): the trigger control at the path below `from`, when it is
// there, enabled and shown, is triggered by the key's press; → whether it
// took the key.
int uiTriggerByKey(Object* from, const char* path, int value);
