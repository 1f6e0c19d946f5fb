#pragma once

#include "engine/runtime/objstatefunc.h"

// A state function bound to an event ("Event") of an object ("Target").
class objStateEvent : public objStateFunc {
public:
    enum { TEXT_SIZE = 256 };

    static objType s_type;

    objStateEvent() : m_event(), m_target() { }
    objType* getType() const override { return &s_type; }

    const char* event() const { return m_event; }
    const char* target() const { return m_target; }

private:
    friend void objStateEventDeclare(objType* type);

    char m_event[TEXT_SIZE];
    char m_target[TEXT_SIZE];
};
