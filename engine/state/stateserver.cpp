/*
 * Sends a named client state out through one hook when the state is entered, then keeps
 * State::update from running until the other hook answers 1. init clears m_done and update sets
 * it, so a new visit waits afresh. An empty m_clientState skips both the request and the wait.
 */
#include "engine/state/stateserver.h"

#include <cstring>

#include "engine/platform/gvfileiter.h"

const char StateServer::s_typeName[] = "StateServer";

namespace {

// Set once at start-up, before any machine runs.
StateServer::Hooks g_hooks;

}  // namespace

void StateServer::s_setHooks(const Hooks* hooks)
{
    g_hooks = hooks ? *hooks : Hooks {nullptr, nullptr};
}

StateServer::StateServer() : m_done(0)
{
    m_clientState[0] = 0;
}

int StateServer::load(StateMachine* machine, GVFileIter* cursor)
{
    if (!State::load(machine, cursor))
        return 0;
    char name[NAME_SIZE];
    if (cursor->valueStringBuffer("ClientState", name, sizeof(name), "") == GVFileIter::READ)
        stateCopyText(m_clientState, name, sizeof(m_clientState));
    return 1;
}

int StateServer::derive(State* base, const char* baseName)
{
    if (!State::derive(base, baseName))
        return 0;
    // A ClientState of its own wins; the base's text goes only into an empty one. Both buffers
    // have the same size, so the whole array is copied.
    if (base->isA(s_typeName) && !m_clientState[0])
        memcpy(m_clientState, static_cast<StateServer*>(base)->m_clientState, sizeof(m_clientState));
    return 1;
}

int StateServer::init(StateMachine* machine, void* owner, int* status)
{
    const int result = State::init(machine, owner, status);
    m_done = 0;
    if (m_clientState[0] && g_hooks.requestClientState)
        g_hooks.requestClientState(owner, m_clientState);
    return result;
}

int StateServer::update(StateMachine* machine, void* owner, int* status)
{
    if (!m_done && m_clientState[0]) {
        // A transition asked for during the wait returns 1 at once, without State::update and with
        // m_done still 0.
        if (stateIsTransition(*status))
            return 1;
        if (g_hooks.isClientReady && g_hooks.isClientReady(owner) != 1)
            return 0;
    }
    m_done = 1;
    return State::update(machine, owner, status);
}
