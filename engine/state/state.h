#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/platform/gvfile.h"

class GVFileIter;
class State;
class StateMachine;

// The status every state call sees and may change.
enum StateStatus { S_ENTER = 5, S_UPDATE = 6, S_PUSH = 7, S_POP = 8, S_SET = 9, S_TERM = 10, S_ERROR = 11 };

// Bounded copy of a name or argument text; null copies as "".
inline void stateCopyText(char* out, const char* text, size_t size)
{
    const char* from = text ? text : "";
    const size_t length = strnlen(from, size - 1);
    memcpy(out, from, length);
    out[length] = 0;
}

inline bool stateIsTransition(int status)
{
    return status >= S_PUSH && status <= S_TERM;
}

// Every bound and registered function. argument points to the binding's
// argument text pointer (null for a background-done call); → 1 when it acted.
typedef int (*StateFunction)(State* state, StateMachine* machine, void* owner, int* status, const char** argument);

struct StateBinding {
    enum { ARGUMENT_SIZE = 256 };
    StateFunction function;
    char argument[ARGUMENT_SIZE];

    int call(State* state, StateMachine* machine, void* owner, int* status) const;
};

typedef State* (*StateFactory)();

struct StateClassNode {
    const char* name;
    StateFactory factory;
    StateClassNode* next;
};

struct StateFunctionNode {
    const char* name;
    StateFunction function;
    StateFunctionNode* next;
};

// Static registration: one object per class or function at namespace scope.
class StateClassRegistrar {
public:
    StateClassRegistrar(const char* name, StateFactory factory);
    ~StateClassRegistrar();

private:
    StateClassNode m_node;
};

class StateFunctionRegistrar {
public:
    StateFunctionRegistrar(const char* name, StateFunction function);
    ~StateFunctionRegistrar();

private:
    StateFunctionNode m_node;
};

// A state of a state-machine file: its name, the functions it runs on entry,
// every step and on leaving, and the state it derives from.
class State {
public:
    enum { NAME_SIZE = 256 };
    static const char s_typeName[];

    State();
    virtual ~State();

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Identity of a class is the address of its registered name.
    virtual const char* getTypeName() const { return s_typeName; }
    virtual bool isA(const char* typeName) const { return typeName == s_typeName; }

    virtual int load(StateMachine* machine, GVFileIter* cursor);
    // Runs before Init whenever the state is entered; 1 stops the machine.
    virtual int preInit(StateMachine* machine, void* owner, int* status);
    virtual int init(StateMachine* machine, void* owner, int* status);
    virtual int update(StateMachine* machine, void* owner, int* status);
    virtual int term(StateMachine* machine, void* owner, int* status);
    virtual int derive(State* base, const char* baseName);

    const char* name() const { return m_name; }
    State* base() const { return m_base; }
    State* next() const { return m_next; }
    void setNext(State* next) { m_next = next; }
    bool isEntry() const { return m_entry != 0; }
    const StateBinding& initBinding() const { return m_init; }
    const StateBinding& updateBinding() const { return m_update; }
    const StateBinding& termBinding() const { return m_term; }

    // Deletes a state made by a class factory.
    static void s_destroy(State* state);

    // Registries.
    static void s_registerClass(StateClassNode* node, const char* name, StateFactory factory);
    static void s_unregisterClass(StateClassNode* node);
    static void s_registerFunction(StateFunctionNode* node, const char* name, StateFunction function);
    static void s_unregisterFunction(StateFunctionNode* node);
    static void s_initialize();
    static void s_terminate();
    static State* s_createClass(const char* className);
    static int s_findFunction(StateFunction* out, const char* name);
    static int _bindFunction(StateBinding* binding, const char* text);

    // The object-state function table lives with the object model; it is
    // built and freed with these tables once that part hands its hooks over.
    typedef void (*TableBuildHook)(int bucketCount, int nodeCount);
    typedef void (*TableDestroyHook)();
    static void s_setObjectStateTableHooks(TableBuildHook build, TableDestroyHook destroy);
    // → true while both hooks are set.
    static bool s_hasObjectStateTableHooks();

    // GVF converters "StateFunc" (a binding) and "StateEventFunc" (a bare function).
    static const gvCustomType s_stateFuncType;
    static const gvCustomType s_stateEventFuncType;
    // Null sorts first, then by address.
    static int s_compareEventFunction(const void* a, const void* b);

    // Registered functions of the library.
    static int update_defaultCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);

protected:
    // The machine's file path for messages.
    static const char* machinePath(const StateMachine* machine);
    int runBinding(const StateBinding& binding, StateMachine* machine, void* owner, int* status, const char* stage);

    char m_name[NAME_SIZE];
    StateBinding m_init;
    StateBinding m_update;
    StateBinding m_term;
    State* m_base;
    State* m_next;
    uint8_t m_entry;

private:
    int deriveByName(StateMachine* machine, const char* baseName);
};
