#pragma once

#include "engine/runtime/object.h"

// One named argument of an objStateFunc: its owned text "Value".
class objStateFuncParam : public Object {
public:
    static objType s_type;

    objStateFuncParam() : m_value(nullptr) { }
    ~objStateFuncParam() override;
    objType* getType() const override { return &s_type; }

    const char* value() const { return m_value; }

private:
    friend void objStateFuncParamDeclare(objType* type);

    char* m_value;
};
