/*
 * Runs a second StateMachine inside a state, stepped from update or handed to threads for loading,
 * running or both. init picks the way, update polls the threads and clears up after them, and the
 * two static functions are the thread bodies. A non-null m_loadThread or m_runThread marks the
 * nested machine as taken: nestedMachine() then gives null and init starts nothing new.
 */
#include "engine/state/statesm.h"

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/thread.h"
#include "engine/state/statemachine.h"

const char StateSM::s_typeName[] = "StateSM";

StateSM::StateSM()
    : m_fileId(-1),
      m_bgExec(0),
      m_bgLoad(0),
      m_machine(nullptr),
      m_nestedOwner(nullptr),
      m_loadThread(nullptr),
      m_runThread(nullptr),
      m_bgDone(),
      m_stopRun(false)
{
}

StateSM::~StateSM()
{
    stopBackground();
    deleteMachine();
}

// The load thread goes first: it may still start the run thread.
void StateSM::stopBackground()
{
    // Raised before the joins, as the loop in _backgroundExec tests it between steps. A run thread
    // that the loader starts after this point finds it set and takes no step; an initialize under
    // way is not cut short.
    m_stopRun = true;
    memDelete(MEM_MAIN, m_loadThread);
    m_loadThread = nullptr;
    memDelete(MEM_MAIN, m_runThread);
    m_runThread = nullptr;
}

void StateSM::deleteMachine()
{
    memDelete(MEM_MAIN, m_machine);
    m_machine = nullptr;
}

const char* StateSM::nestedPath() const
{
    const char* path = m_fileId >= 0 ? File::getPath(m_fileId) : nullptr;
    return path ? path : "";
}

int StateSM::load(StateMachine* machine, GVFileIter* cursor)
{
    if (!State::load(machine, cursor))
        return 0;
    const int32_t inherited = m_fileId;
    cursor->valueFile("StateMachine", &m_fileId, &inherited);
    bool flag = m_bgExec != 0;
    cursor->valueBool("BgExec", &flag, flag);
    m_bgExec = flag ? 1 : 0;
    flag = m_bgLoad != 0;
    cursor->valueBool("BgLoad", &flag, flag);
    m_bgLoad = flag ? 1 : 0;
    cursor->valueCustom("BgDone", &s_stateFuncType, &m_bgDone, &m_bgDone);
    return 1;
}

int StateSM::derive(State* base, const char* baseName)
{
    if (!State::derive(base, baseName))
        return 0;
    if (const StateSM* sm = s_cast(base)) {
        // -1 stands for no file, and only then is the base's file taken.
        if (m_fileId == -1)
            m_fileId = sm->m_fileId;
        m_bgExec = sm->m_bgExec;
    }
    return 1;
}

// Called by init or, with BgLoad, on the load thread. That is why update tests m_loadThread first
// and leaves m_runThread alone until the loader is joined. m_machine must be set before the call,
// since the new thread reads it.
int StateSM::startRunThread()
{
    m_runThread = memNew(MEM_MAIN, Thread)(_backgroundExec, this);
    if (!m_runThread) {
        logError("State[^B%s^^]: Failed to exec state machine in background: ^Y%s^^\f", m_name, nestedPath());
        return 0;
    }
    if (!m_runThread->start())
        logError("State[^B%s^^]: Failed to exec state machine in background: ^Y%s^^\f", m_name, nestedPath());
    return 1;
}

int StateSM::init(StateMachine* machine, void* owner, int* status)
{
    // A background load or run from an earlier visit still owns the nested machine.
    if (isBackgroundBusy())
        return State::init(machine, owner, status);

    if (m_bgLoad || m_fileId == -1) {
        // With BgLoad, a machine still held from an earlier visit is kept and no second load
        // starts. Without a file the state runs like a plain State.
        if (m_fileId != -1 && !m_machine) {
            m_nestedOwner = owner;
            m_stopRun = false;
            m_loadThread = memNew(MEM_MAIN, Thread)(_backgroundLoad, this);
            if (!m_loadThread)
                return 1;
            m_loadThread->start();
        }
        return State::init(machine, owner, status);
    }

    // A machine left over from an earlier visit (the state was left before it ended) goes.
    deleteMachine();
    m_nestedOwner = owner;
    // Cleared before a thread starts, or a flag left by stopBackground would end the run before
    // its first step.
    m_stopRun = false;
    StateMachine* nested = memNew(MEM_MAIN, StateMachine)(owner);
    if (!nested->initialize(nestedPath())) {
        logError("State[^B%s^^]: Failed to load state machine: ^Y%s^^\f", m_name, nestedPath());
        memDelete(MEM_MAIN, nested);
        *status = S_ERROR;
        return 1;
    }
    // Stored only once initialize has succeeded, so a failed load leaves m_machine null, and
    // before the run thread starts, which needs it.
    m_machine = nested;
    if (m_bgExec && !startRunThread()) {
        *status = S_ERROR;
        return 1;
    }
    return State::init(machine, owner, status);
}

int StateSM::update(StateMachine* machine, void* owner, int* status)
{
    if (m_loadThread) {
        // The loader owns the nested machine (and may start the run thread) until joined.
        if (m_loadThread->isRunning())
            return 0;
        // The joining call runs just the base update; the nested machine gets its turn from the
        // next call. With BgLoad alone, update returns 0 while loading, then joins, then steps
        // m_machine.
        memDelete(MEM_MAIN, m_loadThread);
        m_loadThread = nullptr;
        return State::update(machine, owner, status);
    }
    if (m_runThread) {
        if (m_runThread->isRunning()) {
            // A transition is held back until the background run ends; without one the base update
            // goes on beside the thread.
            if (stateIsTransition(*status))
                return 0;
        } else {
            memDelete(MEM_MAIN, m_runThread);
            m_runThread = nullptr;
            // Deleted before the BgDone function is called, which therefore finds no nested
            // machine. That function gets the status pointer ahead of State::update, so a status
            // it sets is what the base sees.
            deleteMachine();
            if (m_bgDone.function)
                m_bgDone.function(this, machine, owner, status, nullptr);
        }
        return State::update(machine, owner, status);
    }
    if (m_machine) {
        if (stateIsTransition(*status)) {
            // A machine that never started has nothing to leave.
            if (m_machine->getMode() == SM_START)
                deleteMachine();
            else
                m_machine->setMode(SM_PENDING);
        }
        if (m_machine && m_machine->update() == 1) {
            // The mode must be read before the machine is deleted. SM_DONE becomes S_ERROR and
            // returns 1 without State::update; in another mode, with no earlier error, *status
            // becomes S_TERM, replacing even a waiting transition.
            if (m_machine->getMode() == SM_DONE)
                *status = S_ERROR;
            deleteMachine();
            if (*status == S_ERROR)
                return 1;
            *status = S_TERM;
        }
    }
    return State::update(machine, owner, status);
}

int StateSM::onObjectEvent(const char* type, Object* object, StateMachine*, void* owner, int*)
{
    StateMachine* nested = nestedMachine();
    return nested ? nested->sendObjectEvent(type, object, owner) : 0;
}

int StateSM::_backgroundLoad(void* self)
{
    StateSM* state = static_cast<StateSM*>(self);
    logSetThreadName(state->m_name);
    state->onLoadBegin();
    StateMachine* nested = memNew(MEM_MAIN, StateMachine)(state->m_nestedOwner);
    const int loaded = nested->initialize(state->nestedPath());
    if (!loaded) {
        logError("State[^B%s^^]: Failed to load state machine: ^Y%s^^\f", state->m_name, state->nestedPath());
        memDelete(MEM_MAIN, nested);
    }
    // Called after a failed load too, and before m_machine is set, so the hook can't reach the new
    // machine through that field.
    state->onLoadEnd();
    if (!loaded)
        return 1;
    state->m_machine = nested;
    if (state->m_bgExec)
        return state->startRunThread() ? 0 : 1;
    return 0;
}

int StateSM::_backgroundExec(void* self)
{
    StateSM* state = static_cast<StateSM*>(self);
    logSetThreadName(state->nestedPath());
    if (!state->m_machine) {
        logError("State[^B%s^^]: missing state machine: ^Y%s^^\f", state->m_name, state->nestedPath());
        return 1;
    }
    state->onExecBegin();
    while (!state->m_stopRun && state->m_machine->update() != 1)
        ps_sleepMicroseconds(0);
    state->onExecEnd();
    return 0;
}
