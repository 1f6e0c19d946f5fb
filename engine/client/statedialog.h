#pragma once

#include <cstdint>

#include "engine/common/qz3_list.h"
#include "engine/state/stateevent.h"

class enClientLocal;
class Object;
class uiDialog;
class uiHierarchy;
class uiWidget;

// What an object-event function receives through its argument pointer: the
// argument text first, so a function reading only the text works unchanged,
// then the object that sent the event.
struct StateObjectEventArg {
    const char* argument;
    Object* object;
};

// A client state that shows one dialog: loads it into the client's UI
// hierarchy, plays its transition effects, enables its commands only while
// it is fully in, binds its controls' events to state functions and reports
// analytics on entry and exit. The machine's owner is its client.
class StateDialog : public StateEvent {
public:
    enum { TEXT_SIZE = 256 };
    enum Phase { PHASE_ENTERING = 0, PHASE_RUNNING = 1, PHASE_LEAVING = 3, PHASE_HIDDEN = 4 };
    enum AnalyticKind { ANALYTIC_NORMAL = 0, ANALYTIC_TIMED = 1, ANALYTIC_TIMED_BEGIN = 2, ANALYTIC_TIMED_END = 3 };

    static const char s_typeName[];

    struct Target {
        char path[TEXT_SIZE];
        StateBinding binding;
        Target* next;
        uint8_t enabled;
        Object* object;
    };
    struct ObjectEventType {
        char name[TEXT_SIZE];
        Target* targets;
        ObjectEventType* next;
    };
    struct Transition {
        char state[NAME_SIZE];
        char transTo[TEXT_SIZE];
        char transFrom[TEXT_SIZE];
        Transition* next;
    };
    struct AnalyticParam {
        const char* key;
        char value[TEXT_SIZE];
    };
    struct Analytic {
        char name[TEXT_SIZE];
        int32_t kind;
        qz3_list<AnalyticParam>* parameters;
    };

    // The transition dialog class hands these over when it registers: the
    // hierarchy's transition dialog plays its trans-out while a state enters.
    struct TransitionHooks {
        void (*playTransOut)(uiWidget* dialog);
        int (*isTransOutDone)(uiWidget* dialog);
        // The path the dialog was shown by, kept while it is shown.
        const char* (*path)(uiWidget* dialog);
    };
    static void s_setTransitionHooks(const TransitionHooks* hooks);
    // The interface's transition dialogs (uiDialogTransition) as the hooks.
    static void s_installTransitionHooks();
    static const TransitionHooks* s_getTransitionHooks();

    StateDialog();
    ~StateDialog() override;

    const char* getTypeName() const override { return s_typeName; }
    bool isA(const char* typeName) const override { return typeName == s_typeName || StateEvent::isA(typeName); }

    int load(StateMachine* machine, GVFileIter* cursor) override;
    int preInit(StateMachine* machine, void* owner, int* status) override;
    int init(StateMachine* machine, void* owner, int* status) override;
    int update(StateMachine* machine, void* owner, int* status) override;
    int term(StateMachine* machine, void* owner, int* status) override;
    int derive(State* base, const char* baseName) override;
    int onObjectEvent(const char* type, Object* object, StateMachine* machine, void* owner, int* status) override;
    void onLoadBegin() override { backgroundBegin(); }
    void onLoadEnd() override { backgroundEnd(); }
    void onExecBegin() override { backgroundBegin(); }
    void onExecEnd() override { backgroundEnd(); }

    void setCommandEnabled(const char* target, int enabled) override;
    virtual void setCommandVisible(const char* text, int show);
    virtual void onTransInDone(StateMachine* machine, void* owner, int* status);
    virtual void onPush();
    virtual void onPop();
    virtual void trTransOutDone(StateMachine* machine, void* owner, int* status);
    virtual void onTransOutBegin(StateMachine* machine, void* owner, int* status);
    virtual void trTransInDone(StateMachine* machine, void* owner, int* status);
    virtual void onTransInBegin(StateMachine* machine, void* owner, int* status);

    // The UI hierarchy of a client state machine's owner, or null.
    static uiHierarchy* s_clientHierarchy(void* owner);
    // The hierarchy a client's viewport shows, or null.
    static uiHierarchy* s_hierarchyOf(enClientLocal* client);

    uiDialog* dialog() const { return m_dialog; }
    uiDialog* progressDialog() const { return m_progressDialog; }
    uiHierarchy* hierarchy() const { return m_hierarchy; }
    int phase() const { return m_phase; }
    bool isPushed() const { return m_pushed != 0; }
    const char* effectTransIn() const { return m_effectTransIn; }
    const char* effectTransOut() const { return m_effectTransOut; }
    bool dialogTransIn() const { return m_transIn != 0; }
    bool dialogTransOut() const { return m_transOut != 0; }
    bool effectsOnly() const { return m_effectsOnly != 0; }
    const ObjectEventType* objectEventTypes() const { return m_objectEvents; }
    const Transition* findTransition(const char* state) const;
    const qz3_list<Analytic>& analytics() const { return m_analytics; }

    void _enableCommands();
    void _logAnalytics(int entry);
    Transition* _addTransition(const char* state);

private:
    const char* dialogPath() const;
    uiDialog* loadInto(int fileId);
    void releaseDialog(uiDialog** dialog, int fileId);
    int playTransition(const char* effect);
    int transitionLive() const;
    void setValueInitControls(int enabled);
    void backgroundBegin();
    void backgroundEnd();
    ObjectEventType* findOrAddEventType(const char* name);
    static Target* findOrAddTarget(ObjectEventType* type, const char* path);
    int loadGroups(GVFileIter* cursor);
    int loadObjectEvent(GVFileIter* cursor, int shift, const char* first);
    int loadTransitionEffect(GVFileIter* cursor, int shift, const char* first, int to);
    void loadAnalytic(GVFileIter* cursor, int shift, const char* first);
    void appendAnalytic(const char* name, int kind, const char* key, const char* value);
    void freeLists();

    int32_t m_dialogFile;
    uiDialog* m_dialog;
    uiWidget* m_transitionDialog;
    uiHierarchy* m_hierarchy;
    int32_t m_phase;
    uint8_t m_transIn;
    uint8_t m_transOut;
    uint8_t m_pushed;
    uint8_t m_effectsOnly;
    char m_effectTransIn[TEXT_SIZE];
    char m_effectTransOut[TEXT_SIZE];
    StateBinding m_trTransInBegin;
    StateBinding m_trTransInDone;
    StateBinding m_trTransOutBegin;
    StateBinding m_trTransOutDone;
    qz3_list<Analytic> m_analytics;
    int32_t m_progressFile;
    uiDialog* m_progressDialog;
    ObjectEventType* m_objectEvents;
    Transition* m_transitions;
};
