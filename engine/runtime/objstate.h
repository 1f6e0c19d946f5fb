#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

class objState;
class objStateFunc;
class objStateMachine;

// A function an object state runs. function is the objStateFunc that named
// it (its objStateFuncParam children carry the arguments); user is the
// machine's user pointer.
typedef int (*objStateFunction)(objStateFunc* function, objState* state, objStateMachine* machine, void* user);

struct objStateFunctionEntry {
    const char* name;
    objStateFunction function;
    objStateFunctionEntry* next;
};

// Static registration of one object-state function, at namespace scope.
class objStateFunctionRegistrar {
public:
    objStateFunctionRegistrar(const char* name, objStateFunction function);
    ~objStateFunctionRegistrar();

    objStateFunctionRegistrar(const objStateFunctionRegistrar&) = delete;
    objStateFunctionRegistrar& operator=(const objStateFunctionRegistrar&) = delete;

private:
    objStateFunctionEntry m_entry;
};

// A state of an object state machine: may hold further states and the
// functions it runs on entry ("Init"), every step ("Update") and on leaving
// ("Term"). Phase 0 not entered, 1 running, 2 ended.
class objState : public Object {
public:
    enum Phase { NOT_ENTERED = 0, RUNNING = 1, ENDED = 2 };

    static objType s_type;

    objState();
    // A state of a machine's tree is forgotten by the machine first.
    ~objState() override;
    objType* getType() const override { return &s_type; }

    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;

    // One step of the current state; → 1, or 0 when a function failed.
    virtual int tick();
    virtual void onMachineSet() { }
    virtual int init();
    using Object::update;
    virtual int update();
    virtual int term();

    // Sets the machine of the state and of every state below it.
    static void setMachine(objState* state, objStateMachine* machine);

    objStateFunc* initFunction() const { return m_init; }
    objStateFunc* updateFunction() const { return m_update; }
    objStateFunc* termFunction() const { return m_term; }
    int32_t phase() const { return m_phase; }
    objStateMachine* machine() const { return m_machine; }
    // Itself while it stays current, another state to hand over to, null to end.
    objState* next() const { return m_next; }
    // The parent when it is a state, else null.
    objState* parentState() const;

    // The registry of object-state functions: a list filled before main,
    // hashed into a table by the state library's start-up.
    static void s_registerFunction(objStateFunctionEntry* entry, const char* name, objStateFunction function);
    static void s_unregisterFunction(objStateFunctionEntry* entry);
    static void s_buildFunctionTable(int bucketCount, int nodeCount);
    static void s_destroyFunctionTable();
    // → the entry of that name (case-blind), or null.
    static objStateFunctionEntry* s_findFunction(const char* name);
    // Hands the table hooks to the state library and keeps the object-state
    // classes and functions linked; call before State::s_initialize.
    static void s_link();

protected:
    // Runs an init or term function: → 1 exactly when it answers 1; 1 without one.
    int runEdgeFunction(objStateFunc* function);

    objStateFunc* m_init;
    objStateFunc* m_update;
    objStateFunc* m_term;
    int32_t m_phase;
    objStateMachine* m_machine;
    objState* m_next;

private:
    friend class objStateMachine;
};
