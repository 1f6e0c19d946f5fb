#pragma once

#include <atomic>

#include "engine/state/state.h"

class Object;
class Thread;

// A state that runs a state-machine file of its own while it is current.
// The nested machine may be loaded ("BgLoad") and run to its end ("BgExec")
// on background threads; while a thread owns it, nothing else touches it.
class StateSM : public State {
public:
    static const char s_typeName[];

    StateSM();
    ~StateSM() override;

    const char* getTypeName() const override { return s_typeName; }
    bool isA(const char* typeName) const override { return typeName == s_typeName || State::isA(typeName); }

    int load(StateMachine* machine, GVFileIter* cursor) override;
    int init(StateMachine* machine, void* owner, int* status) override;
    int update(StateMachine* machine, void* owner, int* status) override;
    int derive(State* base, const char* baseName) override;

    // → 1 when the event was handled; the base forwards to the nested machine.
    virtual int onObjectEvent(const char* type, Object* object, StateMachine* machine, void* owner, int* status);
    // Run on the background threads.
    virtual void onLoadBegin() { }
    virtual void onLoadEnd() { }
    virtual void onExecBegin() { }
    virtual void onExecEnd() { }

    static StateSM* s_cast(State* state)
    {
        return state && state->isA(s_typeName) ? static_cast<StateSM*>(state) : nullptr;
    }

    // The nested machine while this thread may use it: null while a load or
    // run thread owns it, or before it exists.
    StateMachine* nestedMachine() const { return (m_loadThread || m_runThread) ? nullptr : m_machine; }
    int nestedFileId() const { return m_fileId; }
    bool bgExec() const { return m_bgExec != 0; }
    bool bgLoad() const { return m_bgLoad != 0; }
    // True while a background thread holds the nested machine.
    bool isBackgroundBusy() const { return m_loadThread || m_runThread; }

    // Ends and joins the background threads. Runs before a state is deleted,
    // while the threads may still call the subclass's hooks.
    void stopBackground();

    static int _backgroundLoad(void* self);
    static int _backgroundExec(void* self);

protected:
    const char* nestedPath() const;
    int startRunThread();
    void deleteMachine();

    int m_fileId;
    uint8_t m_bgExec;
    uint8_t m_bgLoad;
    StateMachine* m_machine;
    void* m_nestedOwner;
    Thread* m_loadThread;
    Thread* m_runThread;
    StateBinding m_bgDone;
    // Set when the state goes away, so a background run that never ends lets go.
    std::atomic<bool> m_stopRun;
};
