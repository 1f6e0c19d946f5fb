#pragma once

#include "engine/state/state.h"

class Object;

enum StateMachineMode { SM_START = 0, SM_RUN = 1, SM_PENDING = 2, SM_RESET = 3, SM_DONE = 4 };

enum StateTransitionKind { ST_SET = 12, ST_PUSH = 13, ST_POP = 14 };

// Runs the states of one ".sm" file for one owner: one step per call, at most
// one queued transition per step, pushed states kept on a stack. A machine
// belongs to one thread at a time and takes no lock.
class StateMachine {
public:
    explicit StateMachine(void* owner);
    virtual ~StateMachine();

    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    int initialize(const char* name);
    // → 0 running, 1 stopped.
    int update();
    int reset();
    void setMode(int mode) { m_mode = mode; }
    int getMode() const { return m_mode; }

    int queueSetState(const char* name, int* status);
    int queuePushState(const char* name, int* status);
    int queuePopState(int* status);
    int csQueueSetState(const char* name);
    int csQueuePushState(const char* name);
    int csQueuePopState();
    int isQueued(const char* name) const;
    int isTransitionPending() const { return m_queueHead != nullptr; }

    State* getCurrentState(int deep) const;
    int isCurrentState(const char* name, int deep) const;
    State* findState(const char* name) const;
    const char* getNextStateName() const;
    const char* getPreviousStateName() const;

    int sendEvent(const char* type, const char* target, void* owner);
    int sendObjectEvent(const char* type, Object* object, void* owner);

    int fileId() const { return m_fileId; }
    // The file's path, "" before initialize.
    const char* getPath() const;
    void* owner() const { return m_owner; }
    int getStatus() const { return m_status; }
    // The loaded states, newest (lowest in the file) first.
    State* firstState() const { return m_states; }
    int stackDepth() const;

    // Registered state functions; the argument text names the state.
    static int setState(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int pushState(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int popState(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int termState(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int csPushState(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int csNextState(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int csPopState(State* state, StateMachine* machine, void* owner, int* status, const char** argument);
    static int csPopPushState(State* state, StateMachine* machine, void* owner, int* status, const char** argument);

private:
    struct QueueEntry {
        State* target;
        int kind;
        QueueEntry* next;
    };
    struct StackEntry {
        State* state;
        int status;
        StackEntry* next;
    };

    int _loadStates(GVFileIter* cursor);
    int queue(const char* name, int kind, int* status);
    int csQueue(const char* name, int kind);
    void requestFromOutside();
    void _nextTransition(State** next, int* nextStatus);
    void freeQueue();
    State* popStack();
    int stop();
    // The current state's nested machine, when this thread may reach it.
    StateMachine* nested() const;

    int m_fileId;
    void* m_owner;
    State* m_states;
    State* m_current;
    int m_status;
    QueueEntry* m_queueHead;
    QueueEntry* m_queueTail;
    State* m_previous;
    StackEntry* m_stack;
    int m_mode;
};
