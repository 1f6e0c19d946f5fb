#pragma once

#include "engine/state/state.h"

// The server's state that asks every client to enter "ClientState" and holds
// its own Update until they report back.
class StateServer : public State {
public:
    static const char s_typeName[];

    // How the state reaches its server: the server part installs these. Without
    // them there is nobody to wait for and the state runs like a plain one.
    struct Hooks {
        void (*requestClientState)(void* owner, const char* clientState);
        int (*isClientReady)(void* owner);
    };
    static void s_setHooks(const Hooks* hooks);

    StateServer();

    const char* getTypeName() const override { return s_typeName; }
    bool isA(const char* typeName) const override { return typeName == s_typeName || State::isA(typeName); }

    int load(StateMachine* machine, GVFileIter* cursor) override;
    int init(StateMachine* machine, void* owner, int* status) override;
    int update(StateMachine* machine, void* owner, int* status) override;
    int derive(State* base, const char* baseName) override;

    const char* clientState() const { return m_clientState; }
    bool isDone() const { return m_done != 0; }

private:
    char m_clientState[NAME_SIZE];
    uint8_t m_done;
};
