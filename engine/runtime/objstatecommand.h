#pragma once

#include "engine/runtime/objstatefunc.h"

// A state function bound to a dialog command ("Command"). Its enabled flag
// is not stored: a dialog state enables the command's controls only while
// it is set.
class objStateCommand : public objStateFunc {
public:
    enum { TEXT_SIZE = 256 };

    static objType s_type;

    objStateCommand() : m_command(), m_enabled(true) { }
    objType* getType() const override { return &s_type; }

    const char* command() const { return m_command; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    friend void objStateCommandDeclare(objType* type);

    char m_command[TEXT_SIZE];
    bool m_enabled;
};
