#pragma once

#include <cstdint>

#include "engine/runtime/enmessagehandler.h"

class State;
class StateMachine;

// Base of every server: owns and steps the server's state machine, handles
// the engine's client messages and tells whether the clients caught up.
// Every machine that holds StateServer states must be owned by an enServer:
// the states reach it through the machine's owner.
class enServer : public enMessageHandler {
public:
    // The ready flag.
    enum { READY_NONE = 0, READY_YES = 1, READY_WAITING = 2 };

    // Lets StateServer states of a server's machine reach that server.
    static void s_link();
    // → true once s_link ran.
    static bool s_linked();

    enServer();
    ~enServer() override;

    void handleMessage(enMessage* message) override;

    virtual void saveCurrentGame() { }
    virtual const char* getStateMachineFile() = 0;
    virtual int initGame(StateMachine* machine, int* status) = 0;

    int isClientReady() const { return m_ready == READY_YES ? 1 : 0; }
    // Asks every client to set the named state and waits for the answer.
    void requestClientState(const char* name);

    StateMachine* stateMachine() const { return m_machine; }
    int readyFlag() const { return m_ready; }
    int attachedClientId() const { return m_attachedClientId; }
    int clientId() const { return m_clientId; }
    void setClientId(int id) { m_clientId = id; }

    static int init_initGameCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument);

protected:
    // Loads the machine, steps it once and handles what is queued.
    int _initialize() override;
    // → 0 once the machine has stopped.
    int _update() override;
    int _shutdown() override;

private:
    void deleteMachine();

    StateMachine* m_machine;
    int m_ready;
    int m_attachedClientId;
    int m_clientId;
    // The name the clients were last asked for; its answers carry it back.
    const char* m_request;
};
