#include "engine/runtime/enserver.h"

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/enenginelink.h"
#include "engine/state/statemachine.h"
#include "engine/state/stateserver.h"

namespace {

// A StateServer reaches the server that owns its machine through these.
void requestClientStateHook(void* owner, const char* clientState)
{
    if (owner)
        static_cast<enServer*>(owner)->requestClientState(clientState);
}

int isClientReadyHook(void* owner)
{
    return owner ? static_cast<enServer*>(owner)->isClientReady() : 1;
}

const StateServer::Hooks g_stateServerHooks = {requestClientStateHook, isClientReadyHook};
bool g_stateServerLinked = false;

const StateFunctionRegistrar g_initGame("enServer::init_initGameCb", enServer::init_initGameCb);

}  // namespace

void enServer::s_link()
{
    StateServer::s_setHooks(&g_stateServerHooks);
    g_stateServerLinked = true;
}

bool enServer::s_linked()
{
    return g_stateServerLinked;
}

enServer::enServer()
    : enMessageHandler("Server"),
      m_machine(nullptr),
      m_ready(READY_NONE),
      m_attachedClientId(-1),
      m_clientId(-1),
      m_request(nullptr)
{
}

enServer::~enServer()
{
    deleteMachine();
}

void enServer::deleteMachine()
{
    memDelete(MEM_MAIN, m_machine);
    m_machine = nullptr;
}

int enServer::_initialize()
{
    deleteMachine();
    // The machine's owner is this server: StateServer and the game's state
    // callbacks cast it back.
    m_machine = memNew(MEM_MAIN, StateMachine)(static_cast<void*>(this));
    const char* file = getStateMachineFile();
    if (!m_machine->initialize(file)) {
        logError("enServer::initialize(): Failed to load server state machine: ^B%s.^^\f", file ? file : "");
        deleteMachine();
        return 0;
    }
    if (m_machine->update() == 1)
        return 0;
    dispatchMessages();
    return 1;
}

int enServer::_update()
{
    if (!m_machine || m_machine->update() == 1)
        return 0;
    dispatchMessages();
    return 1;
}

int enServer::_shutdown()
{
    deleteMachine();
    return 1;
}

void enServer::handleMessage(enMessage* message)
{
    switch (message->type) {
    case EN_MSG_CLIENT_READY:
        // While waiting, only an answer to the request under way counts: an
        // answer to an earlier one must not release a later wait.
        if (m_ready == READY_WAITING && message->param3 != reinterpret_cast<intptr_t>(m_request))
            return;
        m_ready = READY_YES;
        return;
    case EN_MSG_CLIENT_ATTACHED:
        m_ready = READY_YES;
        m_attachedClientId = static_cast<int>(message->param3);
        return;
    default: return;
    }
}

void enServer::requestClientState(const char* name)
{
    // The clients read the name at their next update, when this server (and
    // the state holding the name) may already be gone: send a kept copy.
    m_request = s_keepText(name);
    m_ready = READY_WAITING;
    enEngineLink::broadcastClientMessage(
        EN_MSG_SET_STATE, 0, reinterpret_cast<intptr_t>(m_request), nullptr, nullptr, 0);
}

int enServer::init_initGameCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    (void)state;
    (void)argument;
    return owner ? static_cast<enServer*>(owner)->initGame(machine, status) : 0;
}
