#pragma once

#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/platform/memorymanager.h"
#include "engine/state/statesm.h"

// A list of named entries, newest first (an event's types and handlers, a
// dialog's object events and targets): the entry under key, or a new zeroed
// one at the head (*added says which); nullptr without a key or memory.
template <class T, size_t N>
T* stateFindOrAddNamed(T** head, char (T::*name)[N], const char* key, bool* added = nullptr)
{
    if (added)
        *added = false;
    if (!key)
        return nullptr;
    for (T* t = *head; t; t = t->next)
        if (compareNames(t->*name, key) == 0)
            return t;
    T* entry = static_cast<T*>(memAlloc(MEM_STATE, sizeof(T)));
    if (!entry)
        return nullptr;
    memset(static_cast<void*>(entry), 0, sizeof(T));
    stateCopyText(entry->*name, key, N);
    entry->next = *head;
    *head = entry;
    if (added)
        *added = true;
    return entry;
}

// A nested-machine state that also answers events ("Event type target fn arg")
// and commands ("Command target fn arg") with bound functions.
class StateEvent : public StateSM {
public:
    static const char s_typeName[];

    struct Handler {
        char target[NAME_SIZE];
        StateBinding binding;
        Handler* next;
        uint8_t enabled;
    };
    struct EventType {
        char name[NAME_SIZE];
        Handler* handlers;
        EventType* next;
    };

    StateEvent();
    ~StateEvent() override;

    const char* getTypeName() const override { return s_typeName; }
    bool isA(const char* typeName) const override { return typeName == s_typeName || StateSM::isA(typeName); }

    int load(StateMachine* machine, GVFileIter* cursor) override;
    int derive(State* base, const char* baseName) override;

    virtual void setEventEnabled(const char* type, const char* target, int enabled);
    virtual void setCommandEnabled(const char* target, int enabled);

    const EventType* eventTypes() const { return m_types; }
    const EventType* findType(const char* type) const;
    static const Handler* findHandler(const EventType* type, const char* target);

    // → 1 when a handler's function ran and returned non-zero.
    static int _dispatchEvent(
        StateEvent* state, const char* type, const char* target, StateMachine* machine, void* owner, int* status);

    static int event_defaultCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);

private:
    EventType* findOrAddType(const char* type);
    static Handler* findOrAddHandler(EventType* type, const char* target);
    int loadHandler(GVFileIter* cursor, const char* type, const char* target, int functionIndex);
    void freeTypes();

    EventType* m_types;
};
