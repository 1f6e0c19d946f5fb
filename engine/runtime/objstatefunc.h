#pragma once

#include "engine/runtime/objstate.h"

// A function of a state, chosen in the file by its registered name
// ("Function"); its objStateFuncParam children carry the arguments.
class objStateFunc : public Object {
public:
    static objType s_type;
    // "StateFunc": registered object-state functions stored by name.
    static const gvCustomType s_functionConverter;

    objStateFunc() : m_function(nullptr) { }
    objType* getType() const override { return &s_type; }

    const objStateFunctionEntry* function() const { return m_function; }
    void setFunction(const objStateFunctionEntry* entry) { m_function = entry; }
    // → the function's answer; call only with a function set.
    int call(objState* state, objStateMachine* machine, void* user);

private:
    friend void objStateFuncDeclare(objType* type);

    const objStateFunctionEntry* m_function;
};
