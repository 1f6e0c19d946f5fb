/*
 * Loads the states of one file and steps through them. Requests to set, push or pop a state are
 * appended to a queue, and update() takes at most one of them per call, after the current state's
 * own update returned 1. A state function makes a request through its status pointer; a request
 * without one switches the machine to SM_PENDING, so the current state is shown it on the next
 * step. Pushed-over states wait on a stack and resume without a new init. The machine owns its
 * states, while queue and stack entries merely point at them.
 */
#include "engine/state/statemachine.h"

#include "engine/common/hashtable.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/state/stateevent.h"
#include "engine/state/statesm.h"

namespace {

const char* argumentText(const char** argument)
{
    // A null pointer at either level, as in a background-done call, reads as an empty name.
    return (argument && *argument) ? *argument : "";
}

}  // namespace

StateMachine::StateMachine(void* owner)
    : m_fileId(-1),
      m_owner(owner),
      m_states(nullptr),
      m_current(nullptr),
      m_status(S_ENTER),
      m_queueHead(nullptr),
      m_queueTail(nullptr),
      m_previous(nullptr),
      m_stack(nullptr),
      m_mode(SM_START)
{
}

StateMachine::~StateMachine()
{
    // Queue and stack entries only refer to states, so they go first. The states are then
    // destroyed without their term functions being run here.
    freeQueue();
    while (m_stack)
        popStack();
    while (m_states) {
        State* next = m_states->next();
        State::s_destroy(m_states);
        m_states = next;
    }
}

const char* StateMachine::getPath() const
{
    const char* path = m_fileId >= 0 ? File::getPath(m_fileId) : nullptr;
    return path ? path : "";
}

int StateMachine::stackDepth() const
{
    int depth = 0;
    for (const StackEntry* e = m_stack; e; e = e->next)
        ++depth;
    return depth;
}

// ---- loading ----

int StateMachine::initialize(const char* name)
{
    int id = -1;
    if (!name || !File::registerPath(name, &id))
        return 0;
    // Set before the file is read, so that messages during loading can already name the path.
    m_fileId = id;
    GVFileIter cursor(m_fileId, GVFileIter::READ);
    if (cursor.load(1) != 1) {
        logWarning("StateMachine::initialize(): ^B%s^^ not found.\f", name);
        return 0;
    }
    return _loadStates(&cursor);
}

int StateMachine::_loadStates(GVFileIter* cursor)
{
    if (!cursor->firstGroup())
        return 1;
    do {
        const char* type = cursor->groupType();
        State* state = State::s_createClass(type);
        if (!state) {
            logWarning("StateMachine[^B%s^^]: Failed to create state class: ^R%s^^\f", getPath(), type ? type : "");
            // The loop condition still runs after continue, so one unknown type costs only its own
            // group.
            continue;
        }
        // The state joins the list after loading, at the head. Later groups can thus derive from
        // it, it cannot find itself as its base, and searches meet the newest state first.
        if (state->load(this, cursor)) {
            state->setNext(m_states);
            m_states = state;
        } else {
            State::s_destroy(state);
        }
    } while (cursor->nextGroup());
    cursor->endGroupIteration();
    return 1;
}

// ---- stepping ----

int StateMachine::stop()
{
    // Neither the current state's term nor the queue is touched. Further updates return 1 until
    // reset() is called.
    m_mode = SM_DONE;
    return 1;
}

void StateMachine::freeQueue()
{
    while (m_queueHead) {
        QueueEntry* next = m_queueHead->next;
        memFree(MEM_STATE, m_queueHead);
        m_queueHead = next;
    }
    // queue() appends through the tail, so a stale tail would link the next entry to freed memory.
    m_queueTail = nullptr;
}

State* StateMachine::popStack()
{
    StackEntry* top = m_stack;
    if (!top)
        return nullptr;
    State* state = top->state;
    m_stack = top->next;
    memFree(MEM_STATE, top);
    return state;
}

void StateMachine::_nextTransition(State** next, int* nextStatus)
{
    // The queue must not be empty; update() checks that first. It must also not have replaced
    // m_current yet, because a push saves that state here.
    QueueEntry* head = m_queueHead;
    m_queueHead = head->next;
    if (!m_queueHead)
        m_queueTail = nullptr;
    *next = head->target;
    *nextStatus = S_ENTER;
    // A push of "TERM" has no target, so nothing is saved and the machine is left without a
    // current state. Otherwise the current state goes on the stack to be resumed by a later pop.
    if (head->kind == ST_PUSH && head->target) {
        StackEntry* entry = static_cast<StackEntry*>(memAlloc(MEM_STATE, sizeof(StackEntry)));
        entry->state = m_current;
        entry->status = m_status;
        entry->next = m_stack;
        m_stack = entry;
    } else if (head->kind == ST_POP) {
        *next = popStack();
        *nextStatus = S_UPDATE;
    }
    memFree(MEM_STATE, head);
}

int StateMachine::update()
{
    // A result of 1 means there is nothing more to do for now or the machine has stopped; 0 means
    // it wants further steps.
    if (!m_states)
        return 1;
    // Stopped for good: only a reset starts it again.
    if (m_mode == SM_DONE)
        return 1;
    if (m_mode == SM_RESET) {
        // Earlier requests are dropped, then the current state and those below it are terminated
        // from the top down: if A pushed B, B's term runs before A's. The scratch status keeps
        // what they report out of m_status.
        freeQueue();
        while (m_current) {
            int scratch = S_ENTER;
            m_current->term(this, m_owner, &scratch);
            m_current = popStack();
        }
        m_mode = SM_START;
    }
    if (m_mode == SM_START) {
        // The list is newest first, so with several entry states the one loaded last is taken.
        State* entry = m_states;
        while (entry && !entry->isEntry())
            entry = entry->next();
        if (!entry) {
            logError("StateMachine[^B%s^^]: Missing entry state.\f", getPath());
            return stop();
        }
        m_current = entry;
        m_previous = nullptr;
        m_status = S_ENTER;
        if (m_current->preInit(this, m_owner, &m_status) == 1)
            return stop();
        if (m_current->init(this, m_owner, &m_status) == 1)
            return stop();
        // Overwrites a status that init may have set. If init queued a transition, m_status was
        // S_SET, for example; the entry is still in the queue, and the next line turns it into a
        // pending request.
        m_status = S_UPDATE;
        // A transition queued from outside before the first step is seen now.
        m_mode = m_queueHead ? SM_PENDING : SM_RUN;
    }
    // Reached when stepping goes on after a "TERM" request or a pop on an empty stack left no
    // current state.
    if (!m_current) {
        logError("StateMachine: Fatal! Unknown state.\f");
        return stop();
    }
    // Entries the current state has not been shown (the rest of several
    // queued at once, or queued under a status that was then dropped) go on
    // as requests from outside; left alone they would wait until the state
    // asked for a transition of its own.
    if (m_mode == SM_RUN && m_queueHead && !stateIsTransition(m_status))
        m_mode = SM_PENDING;
    if (m_mode == SM_PENDING) {
        // A push is shown as S_PUSH because the current state will come back. A set or a pop ends
        // it, so it sees S_TERM, which also makes its term run below.
        m_status = (m_queueHead && m_queueHead->kind == ST_PUSH) ? S_PUSH : S_TERM;
    }
    // A copy is needed later: m_status is replaced by the next state's status, while this one
    // still decides whether the old state is terminated.
    int status = m_status;
    const int result = m_current->update(this, m_owner, &status);
    m_status = status;
    // The queue stays as it is, so a pending request is shown to the state again on the next step.
    if (result != 1)
        return 0;
    if (status == S_ERROR)
        return stop();
    // The state ended its update without asking for another one, as termState() does. It remains
    // the current state.
    if (!m_queueHead)
        return 1;

    State* next = nullptr;
    int nextStatus = S_ENTER;
    _nextTransition(&next, &nextStatus);
    m_previous = m_current;
    m_status = nextStatus;
    m_current = next;
    // The new state's preInit runs before the old state's term. If it returns 1 the machine stops
    // there, with the new state current and the old one's term not run.
    if (nextStatus == S_ENTER && next && next->preInit(this, m_owner, &m_status) == 1)
        return stop();
    // S_PUSH is left out because the old state is now on the stack and will resume.
    if (status == S_POP || status == S_SET || status == S_TERM) {
        int scratch = status;
        m_previous->term(this, m_owner, &scratch);
    }
    if (!m_current)
        return 1;
    // A popped state comes back with S_UPDATE, so it skips preInit and init, having never been
    // terminated.
    if (nextStatus == S_ENTER) {
        if (m_current->init(this, m_owner, &m_status) == 1)
            return stop();
        m_status = S_UPDATE;
    }
    // The mode stays pending while entries remain. With sets to A and B queued from outside, this
    // step enters A; the next one shows A S_TERM and goes on to B.
    if (m_mode == SM_PENDING && !m_queueHead)
        m_mode = SM_RUN;
    return 0;
}

int StateMachine::reset()
{
    // Only marks the machine; the next update() does the work. This also revives a stopped
    // machine.
    m_mode = SM_RESET;
    return 1;
}

// ---- queue ----

// A request from outside a state function lets the current state see it on
// the next step. Before the first step the entry state sees it; a stopped or
// resetting machine keeps its mode.
void StateMachine::requestFromOutside()
{
    if (m_mode == SM_RUN || m_mode == SM_PENDING)
        m_mode = SM_PENDING;
}

int StateMachine::queue(const char* name, int kind, int* status)
{
    State* target = nullptr;
    // A pop names no target: which state it returns to is known only when its entry is taken and
    // the stack is read.
    if (kind != ST_POP) {
        target = findState(name);
        // "TERM" is accepted without a state of that name and queues a null target, which ends
        // with no current state. A real state called TERM is found first and wins. On failure the
        // status is left alone.
        if (!target && !(name && compareNames(name, "TERM") == 0)) {
            logError("StateMachine[^B%s^^]: unknown state ^R%s^^ for ^Y%s^^.\f", getPath(), name ? name : "",
                kind == ST_SET ? "Q_PUSH" : "Q_POP");
            return 0;
        }
    }
    // A set or push equal to the last entry is not queued twice: A, A gives one entry, but A, B, A
    // gives three. Pops are exempt, since two of them go back two levels.
    if (kind == ST_POP || !(m_queueTail && m_queueTail->target == target && m_queueTail->kind == kind)) {
        QueueEntry* entry = static_cast<QueueEntry*>(memAlloc(MEM_STATE, sizeof(QueueEntry)));
        entry->target = target;
        entry->kind = kind;
        entry->next = nullptr;
        if (m_queueTail)
            m_queueTail->next = entry;
        else
            m_queueHead = entry;
        m_queueTail = entry;
    }
    // The status set here is what makes State::update() return 1, even for a repeat that added no
    // entry.
    if (status)
        *status = kind == ST_SET ? S_SET : kind == ST_PUSH ? S_PUSH : S_POP;
    else
        requestFromOutside();
    return 1;
}

int StateMachine::queueSetState(const char* name, int* status)
{
    return queue(name, ST_SET, status);
}

int StateMachine::queuePushState(const char* name, int* status)
{
    return queue(name, ST_PUSH, status);
}

int StateMachine::queuePopState(int* status)
{
    return queue(nullptr, ST_POP, status);
}

StateMachine* StateMachine::nested() const
{
    StateSM* sm = StateSM::s_cast(m_current);
    return sm ? sm->nestedMachine() : nullptr;
}

// The deepest machine that has the state takes the request, without a status pointer.
int StateMachine::csQueue(const char* name, int kind)
{
    if (!m_current)
        return 0;
    // Asks inward first, so the request lands in the deepest machine on the current path that
    // knows the name. Zero means none of them does, and the caller one level up tries itself.
    StateMachine* inner = nested();
    if (inner && inner->csQueue(name, kind))
        return 1;
    if (!findState(name))
        return 0;
    queue(name, kind, nullptr);
    return 1;
}

int StateMachine::csQueueSetState(const char* name)
{
    return isQueued(name) ? 1 : csQueue(name, ST_SET);
}

int StateMachine::csQueuePushState(const char* name)
{
    return csQueue(name, ST_PUSH);
}

int StateMachine::csQueuePopState()
{
    if (!m_current)
        return 0;
    // No name is needed, so the pop goes to the deepest machine that has a current state, whatever
    // its stack holds.
    StateMachine* inner = nested();
    if (inner && inner->csQueuePopState())
        return 1;
    queuePopState(nullptr);
    return 1;
}

int StateMachine::isQueued(const char* name) const
{
    if (!m_current)
        return 0;
    StateMachine* inner = nested();
    // While the nested machine has a transition pending, its answer is final and this machine's
    // own queue is not searched.
    if (inner && inner->isTransitionPending())
        return inner->isQueued(name);
    if (!findState(name))
        return 0;
    // Pops and "TERM" requests have no target and are passed over.
    for (const QueueEntry* e = m_queueHead; e; e = e->next)
        if (e->target && compareNames(e->target->name(), name) == 0)
            return 1;
    return 0;
}

// ---- queries ----

State* StateMachine::getCurrentState(int deep) const
{
    if (deep) {
        StateMachine* inner = nested();
        State* state = inner ? inner->getCurrentState(1) : nullptr;
        if (state)
            return state;
    }
    return m_current;
}

int StateMachine::isCurrentState(const char* name, int deep) const
{
    if (!name)
        return 0;
    if (deep) {
        // A match at any level counts, so a name can be current here while getCurrentState(1)
        // returns a deeper state.
        StateMachine* inner = nested();
        if (inner && inner->isCurrentState(name, 1))
            return 1;
    }
    return m_current && compareNames(m_current->name(), name) == 0 ? 1 : 0;
}

State* StateMachine::findState(const char* name) const
{
    if (!name)
        return nullptr;
    // Returns the newest match: if two states share a name, the one loaded last hides the other.
    for (State* s = m_states; s; s = s->next())
        if (compareNames(s->name(), name) == 0)
            return s;
    return nullptr;
}

const char* StateMachine::getNextStateName() const
{
    if (!m_queueHead)
        return nullptr;
    // The target of a pop is whatever lies on top of the stack now. Null can mean an empty queue,
    // an empty stack or a "TERM" request.
    if (m_queueHead->kind == ST_POP)
        return m_stack && m_stack->state ? m_stack->state->name() : nullptr;
    return m_queueHead->target ? m_queueHead->target->name() : nullptr;
}

const char* StateMachine::getPreviousStateName() const
{
    return m_previous ? m_previous->name() : nullptr;
}

// ---- events ----

// Only states that handle events (the nested-machine family) can take one;
// anything else reports it unhandled so the caller may try elsewhere.
int StateMachine::sendEvent(const char* type, const char* target, void* owner)
{
    StateSM* sm = StateSM::s_cast(m_current);
    if (!sm)
        return 0;
    // Handlers work on a copy, so a call that fails or finds no handler leaves the machine's
    // status unchanged.
    int status = m_status;
    int handled = 0;
    if (m_current->isA(StateEvent::s_typeName))
        handled = StateEvent::_dispatchEvent(static_cast<StateEvent*>(m_current), type, target, this, owner, &status);
    if (!handled) {
        StateMachine* inner = sm->nestedMachine();
        if (!inner)
            return 0;
        // A handler that ran but returned 0 may have changed the copy, so it is taken afresh. The
        // nested machine keeps its own status.
        status = m_status;
        if (!inner->sendEvent(type, target, owner))
            return 0;
    }
    if (status == S_ERROR) {
        logWarning("StateMachine[^B%s^^]: Event[^B%s^^]:Target[^B%s^^]: invocation error.\f", getPath(),
            type ? type : "", target ? target : "");
        return 0;
    }
    // Carries a handler's request into the next step. A handler bound to setState() leaves S_SET
    // (9) here; update() passes it to the current state, whose result becomes 1, and the queued
    // state is entered.
    m_status = status;
    return 1;
}

// Called once: a second call into the same state would deliver the event twice.
int StateMachine::sendObjectEvent(const char* type, Object* object, void* owner)
{
    StateSM* sm = StateSM::s_cast(m_current);
    if (!sm)
        return 0;
    int status = m_status;
    // Any result but 1 counts as not handled. This method does not go down into the nested machine
    // itself.
    if (sm->onObjectEvent(type, object, this, owner, &status) != 1)
        return 0;
    if (status == S_ERROR) {
        logWarning("StateMachine[^B%s^^]: Event[^B%s^^]: invocation error.\f", getPath(), type ? type : "");
        return 0;
    }
    m_status = status;
    return 1;
}

// ---- registered functions ----

int StateMachine::setState(State*, StateMachine* machine, void*, int* status, const char** argument)
{
    if (machine)
        machine->queueSetState(argumentText(argument), status);
    // Returns 1 even for an unknown name. Bound as Update, this lets the machine take the queued
    // entry in the same step.
    return 1;
}

int StateMachine::pushState(State*, StateMachine* machine, void*, int* status, const char** argument)
{
    if (machine)
        machine->queuePushState(argumentText(argument), status);
    return 1;
}

int StateMachine::popState(State*, StateMachine* machine, void*, int* status, const char**)
{
    if (machine)
        machine->queuePopState(status);
    return 1;
}

int StateMachine::termState(State*, StateMachine*, void*, int* status, const char**)
{
    // Queues nothing. With an empty queue StateMachine::update() then returns 1 and changes no
    // state.
    if (status)
        *status = S_TERM;
    return 1;
}

int StateMachine::csPushState(State*, StateMachine* machine, void*, int*, const char** argument)
{
    if (!machine || !machine->m_current)
        return 1;
    const char* name = argumentText(argument);
    StateMachine* inner = machine->nested();
    if (inner && inner->csQueuePushState(name))
        return 1;
    // The name is looked up first, so an unknown one is ignored without the error queue() would
    // log. The null status makes this a request from outside, seen on the next step.
    if (machine->findState(name))
        machine->queuePushState(name, nullptr);
    return 1;
}

// Only asks; whether it should also queue is left open, so it does not.
int StateMachine::csNextState(State*, StateMachine* machine, void*, int*, const char** argument)
{
    if (machine && machine->m_current)
        machine->isQueued(argumentText(argument));
    return 1;
}

int StateMachine::csPopState(State*, StateMachine* machine, void*, int*, const char**)
{
    if (!machine || !machine->m_current)
        return 1;
    StateMachine* inner = machine->nested();
    if (inner && inner->csQueuePopState())
        return 1;
    machine->queuePopState(nullptr);
    return 1;
}

int StateMachine::csPopPushState(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    // The pop has to be queued before the push. In one machine, the first step returns to the
    // state below and a later one pushes the new state over it. The two may land in different
    // machines, as the push goes where its name is known.
    csPopState(state, machine, owner, status, argument);
    return csPushState(state, machine, owner, status, argument);
}
