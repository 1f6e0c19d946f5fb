#pragma once

#include <cstdint>

#include "engine/common/linkedlist.h"
#include "engine/runtime/objstate.h"

class enClientLocal;

// A hierarchical state machine over a tree of objState objects. States are
// addressed by object paths; a transition leaves states up to the common
// ancestor and enters states down to the target, one step per frame, by a
// navigation chain of entries. Main thread only.
class objStateMachine : public Object {
public:
    // One step of a navigation: with a current state whose parent is target,
    // or without a target, the current state ends; with a current state it
    // hands over to target; without one target becomes current.
    struct ChainEntry {
        objState* target;
        bool started;
    };
    typedef LinkedList<ChainEntry*, MEM_MAIN> Chain;

    static objType s_type;

    objStateMachine();
    // Frees the chain, then the tree.
    ~objStateMachine() override;
    objType* getType() const override { return &s_type; }

    int addChild(Object* child, Object* after) override;

    // Once per frame; → 1, or 0 without a current state or when its tick failed.
    using Object::update;
    virtual int update();

    // Reads the states of an object file below this machine. A file that
    // cannot be read, holds an object that cannot be made or holds no state
    // is refused whole (0) and the machine is left as it was.
    int loadStates(const char* path);

    // → the engine client with the machine's client index, null for -1.
    enClientLocal* getClient() const;
    void setCurrentState(objState* state);

    // Chain builders: → 1 when a chain was built (or nothing had to be done).
    int _navigate(const char* path);
    int _setState(const char* name);
    int _pushState(const char* name);
    int _popState();

    objState* currentState() const { return m_current; }
    void* user() const { return m_user; }
    void setUser(void* user) { m_user = user; }
    int32_t clientIndex() const { return m_client; }
    void setClientIndex(int32_t index) { m_client = index; }
    const Chain& chain() const { return m_chain; }

    // A state of this machine's tree goes away: nothing may point at it.
    void _forgetState(const objState* state);

    // Registered object-state functions.
    static int navigate(objStateFunc* function, objState* state, objStateMachine* machine, void* user);
    static int setState(objStateFunc* function, objState* state, objStateMachine* machine, void* user);
    static int pushState(objStateFunc* function, objState* state, objStateMachine* machine, void* user);
    static int popState(objStateFunc* function, objState* state, objStateMachine* machine, void* user);

private:
    // Applies the head entry once; → 1 when it made a state current.
    int _advance();
    void removeHead();
    void clearChain();
    void append(objState* target);
    objState* findChildState(Object* parent, const char* name) const;
    const char* displayName() const;
    // Logs the refusal when a chain is pending; → 1 then.
    int chainPending(const char* verb, const char* name) const;

    void* m_user;
    objState* m_current;
    Chain m_chain;
    int32_t m_client;
};
