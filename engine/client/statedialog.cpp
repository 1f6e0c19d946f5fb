/*
 * Runs a state machine state around one UI dialog. Loading reads the settings and builds lists of
 * object-event targets, per-state transition effects and analytics. preInit then loads the dialog
 * and resolves the targets in it, init shows it and starts the entry effect, and update moves
 * m_phase from entering through running to leaving. Phase changes wait on effects played under one
 * shared tag, so the update code polls the dialog and needs no callbacks. term hides what is still
 * shown and unloads the dialog, so a later preInit loads it again.
 */
#include "engine/client/statedialog.h"

#include <cstring>
#include <new>

#include "engine/common/hashtable.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/application.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/psanalytics.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/enginewindow.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"

// isA compares this array's address first, so pass s_typeName itself when testing for this type.
// load also uses the text as the name of an analytics event.
const char StateDialog::s_typeName[] = "StateDialog";

namespace {

// transitionLive counts the effects playing under this tag, and the phase changes wait for that
// count to reach zero. The push and pop effects are played without it and so do not hold up a
// phase.
const char* const TRANSITION_TAG = "Transition";
// Object-event type treated specially: its functions run once in init, and its controls are
// switched off and on together with the commands.
const char* const VALUE_INIT = "ValueInit";
const char* const COMMAND = "Command";
// The order must match AnalyticKind, since loadAnalytic stores the index of the matching word as
// the kind: "TimedEnd" is found at 3, which is ANALYTIC_TIMED_END.
const char* const ANALYTIC_KINDS[] = {"Normal", "Timed", "TimedBegin", "TimedEnd"};

// Only the pointer is kept, so the table handed over must outlive its use here. It stays null
// until hooks are set, and each use checks both the table and the function it needs.
const StateDialog::TransitionHooks* g_transitionHooks = nullptr;

State* createStateDialog()
{
    return memNew(MEM_STATE, StateDialog)();
}

const StateClassRegistrar g_registerStateDialog(StateDialog::s_typeName, createStateDialog);

// A target path may resolve to an object of another type, so this test must pass before the object
// is cast to uiWidget and given to setEnabled. Without registered control hooks nothing counts as
// a control.
bool isControl(const Object* object)
{
    const uiDialog::ControlHooks* hooks = uiDialog::s_controlHooks();
    return object && hooks && hooks->controlType && object->getType()->isA(hooks->controlType);
}

// Header values of a group: written unquoted, the parser takes the first word
// as the group's type and the second as its name, so the name is value 0.
struct HeaderValues {
    GVFileIter* cursor;
    // 1 when the group has a separate type word, which moves its name out of the cursor's indexed
    // values; 0 otherwise.
    int shift;
    const char* first;

    // Lets the loaders use the same logical index for both ways of writing a group. With a type
    // word, shift is 1: index 0 comes from first and index 1 reads cursor value 0. Without one,
    // shift is 0 and index 1 reads cursor value 1. Returns 1 only when a value was there.
    int text(int index, char* out, int size) const
    {
        if (index == 0 && first) {
            stateCopyText(out, first, size);
            return 1;
        }
        return cursor->indexedStringBuffer(index - shift, out, size, "") == GVFileIter::READ;
    }
};

}  // namespace

void StateDialog::s_setTransitionHooks(const TransitionHooks* hooks)
{
    g_transitionHooks = hooks;
}

const StateDialog::TransitionHooks* StateDialog::s_getTransitionHooks()
{
    return g_transitionHooks;
}

// File ids of -1 mean that no file is set. Starting in PHASE_HIDDEN means a term without a
// preceding init has no dialog to hide.
StateDialog::StateDialog()
    : m_dialogFile(-1),
      m_dialog(nullptr),
      m_transitionDialog(nullptr),
      m_hierarchy(nullptr),
      m_phase(PHASE_HIDDEN),
      m_transIn(1),
      m_transOut(1),
      m_pushed(0),
      m_effectsOnly(0),
      m_trTransInBegin(),
      m_trTransInDone(),
      m_trTransOutBegin(),
      m_trTransOutDone(),
      m_progressFile(-1),
      m_progressDialog(nullptr),
      m_objectEvents(nullptr),
      m_transitions(nullptr)
{
    // Default effect names; load and derive can replace them, and _addTransition copies the values
    // current at that moment into new entries.
    stateCopyText(m_effectTransIn, "TransIn", sizeof(m_effectTransIn));
    stateCopyText(m_effectTransOut, "TransOut", sizeof(m_effectTransOut));
}

StateDialog::~StateDialog()
{
    // The background hooks use the dialogs: end those threads first.
    stopBackground();
    freeLists();
    releaseDialog(&m_dialog, m_dialogFile);
    releaseDialog(&m_progressDialog, m_progressFile);
    // The analytics entries hold plain pointers to their parameter lists, so each list has to be
    // deleted here.
    for (qz3_list<Analytic>::Node* n = m_analytics.head(); n; n = n->next)
        if (n->value.parameters)
            memDelete(MEM_MAIN, n->value.parameters);
}

// Each type holds the head of its target list, so the targets go before the type, and every next
// pointer is read before its node is freed. Target objects are not freed here; the list only
// points at them.
void StateDialog::freeLists()
{
    while (m_objectEvents) {
        ObjectEventType* type = m_objectEvents;
        m_objectEvents = type->next;
        while (type->targets) {
            Target* target = type->targets;
            type->targets = target->next;
            memFree(MEM_STATE, target);
        }
        memFree(MEM_STATE, type);
    }
    while (m_transitions) {
        Transition* entry = m_transitions;
        m_transitions = entry->next;
        memFree(MEM_STATE, entry);
    }
}

// The owner arrives as void*, so it must really be an enClient: the static_cast restores that type
// unchecked, and only then can the dynamic_cast yield null for a client that is not an
// enClientLocal.
uiHierarchy* StateDialog::s_clientHierarchy(void* owner)
{
    return s_hierarchyOf(owner ? dynamic_cast<enClientLocal*>(static_cast<enClient*>(owner)) : nullptr);
}

// Any missing link gives null: no client, no viewport, no root object, or a root that is not a
// uiHierarchy. The type test has to come before the static_cast.
uiHierarchy* StateDialog::s_hierarchyOf(enClientLocal* client)
{
    EngineViewport* viewport = client ? client->viewport() : nullptr;
    Object* root = viewport ? viewport->object : nullptr;
    if (!root || !root->getType()->isA(&uiHierarchy::s_type))
        return nullptr;
    return static_cast<uiHierarchy*>(root);
}

// Gives an empty string instead of null, so callers can test the first character directly.
const char* StateDialog::dialogPath() const
{
    const char* path = m_dialogFile >= 0 ? File::getPath(m_dialogFile) : nullptr;
    return path ? path : "";
}

// Returns the dialog without storing it; the caller keeps the pointer together with the file id,
// because releaseDialog needs both. Null means a missing hierarchy or a failed load, and either is
// logged here.
uiDialog* StateDialog::loadInto(int fileId)
{
    const char* path = fileId >= 0 ? File::getPath(fileId) : nullptr;
    if (!path)
        path = "";
    if (!m_hierarchy) {
        logError("State[^B%s^^]: Failed to find hierarchy.\f", m_name);
        return nullptr;
    }
    uiDialog* dialog = m_hierarchy->loadDialog(path);
    if (!dialog)
        logError("State[^B%s^^]: Failed to load dialog: ^Y%s^^\f", m_name, path);
    return dialog;
}

// The hierarchy unloads by path, so fileId must be the id the dialog was loaded with. The caller's
// pointer is cleared even when nothing could be unloaded, which makes a second call do nothing.
void StateDialog::releaseDialog(uiDialog** dialog, int fileId)
{
    if (!*dialog)
        return;
    if (m_hierarchy && fileId >= 0)
        m_hierarchy->unloadDialog(File::getPath(fileId));
    *dialog = nullptr;
}

// ---- loading ----

StateDialog::ObjectEventType* StateDialog::findOrAddEventType(const char* name)
{
    return stateFindOrAddNamed(&m_objectEvents, &ObjectEventType::name, name);
}

// Only a new target is switched on here; one that already exists is returned with its enabled flag
// as it was.
StateDialog::Target* StateDialog::findOrAddTarget(ObjectEventType* type, const char* path)
{
    bool added = false;
    Target* target = stateFindOrAddNamed(&type->targets, &Target::path, path, &added);
    if (added)
        target->enabled = 1;
    return target;
}

// Seeds both effects with the state's own defaults, so a group that names only one direction
// leaves the other at the default. The entry goes to the head of the list with no check for
// duplicates, so callers that want one entry per state must search first.
StateDialog::Transition* StateDialog::_addTransition(const char* state)
{
    Transition* added = static_cast<Transition*>(memAlloc(MEM_STATE, sizeof(Transition)));
    if (!added)
        return nullptr;
    stateCopyText(added->state, state, sizeof(added->state));
    stateCopyText(added->transTo, m_effectTransOut, sizeof(added->transTo));
    stateCopyText(added->transFrom, m_effectTransIn, sizeof(added->transFrom));
    added->next = m_transitions;
    m_transitions = added;
    return added;
}

// Null means there is no special effect for that state, and init and update then fall back to the
// default effect. A null or empty name, as when there is no previous state, never matches.
const StateDialog::Transition* StateDialog::findTransition(const char* state) const
{
    if (!state || !*state)
        return nullptr;
    for (const Transition* t = m_transitions; t; t = t->next)
        if (compareNames(t->state, state) == 0)
            return t;
    return nullptr;
}

// Logical values are event type, target path, function and optional argument. Returning 0 ends the
// group loop and makes the whole load fail.
int StateDialog::loadObjectEvent(GVFileIter* cursor, int shift, const char* first)
{
    const HeaderValues values {cursor, shift, first};
    char type[TEXT_SIZE];
    char path[TEXT_SIZE];
    values.text(0, type, sizeof(type));
    values.text(1, path, sizeof(path));
    ObjectEventType* eventType = findOrAddEventType(type);
    if (!eventType) {
        logWarning("StateDialog::_loadObjectEvent(^B%s^^): Failed to create event type.\f", type);
        return 0;
    }
    Target* target = findOrAddTarget(eventType, path);
    if (!target) {
        logWarning("StateDialog::_loadObjectEvent(^B%s^^): Failed to create object event target:^B%s^^.\f", type, path);
        return 0;
    }
    StateFunction function = nullptr;
    const StateFunction none = nullptr;
    // The function is required: a missing or unreadable one, or one that resolves to null, rejects
    // the group. The index is shifted by hand because HeaderValues only reads text; with a type
    // word, logical value 2 is cursor value 1.
    if (cursor->indexedCustom(2 - shift, &s_stateEventFuncType, &function, &none) != GVFileIter::READ || !function)
        return 0;
    target->binding.function = function;
    char argument[StateBinding::ARGUMENT_SIZE];
    // Without an argument in the group, a target that already existed keeps the one it had.
    if (values.text(3, argument, sizeof(argument)))
        stateCopyText(target->binding.argument, argument, sizeof(target->binding.argument));
    return 1;
}

int StateDialog::loadTransitionEffect(GVFileIter* cursor, int shift, const char* first, int to)
{
    const HeaderValues values {cursor, shift, first};
    char state[NAME_SIZE];
    char effect[TEXT_SIZE];
    values.text(0, state, sizeof(state));
    values.text(1, effect, sizeof(effect));
    // Reusing the entry lets a TransToEffect and a TransFromEffect group for the same state fill
    // the two halves of one Transition. The const_cast only undoes the const added by the lookup,
    // as the list belongs to this object.
    Transition* entry = const_cast<Transition*>(findTransition(state));
    if (!entry)
        entry = _addTransition(state);
    if (!entry) {
        if (to)
            logWarning("StateDialog::_loadTransToEffect(^B%s^^): Failed to create transition target.\f", state);
        else
            logWarning("StateDialog::_loadTransFromEffect(^B%s^^): Failed to create transition target.\f", state);
        return 0;
    }
    stateCopyText(to ? entry->transTo : entry->transFrom, effect, TEXT_SIZE);
    return 1;
}

// With a null key the event has no parameter list. Otherwise a list with one parameter is
// allocated, which the destructor deletes. The value is copied but the key is stored as a pointer,
// so pass a string literal or something that lives as long as the state.
void StateDialog::appendAnalytic(const char* name, int kind, const char* key, const char* value)
{
    Analytic entry;
    stateCopyText(entry.name, name, sizeof(entry.name));
    entry.kind = kind;
    entry.parameters = nullptr;
    if (key) {
        entry.parameters = memNew(MEM_MAIN, qz3_list<AnalyticParam>)();
        AnalyticParam param;
        param.key = key;
        stateCopyText(param.value, value, sizeof(param.value));
        entry.parameters->append(param);
    }
    m_analytics.append(entry);
}

void StateDialog::loadAnalytic(GVFileIter* cursor, int shift, const char* first)
{
    const HeaderValues values {cursor, shift, first};
    char name[TEXT_SIZE];
    char kindWord[TEXT_SIZE];
    values.text(0, name, sizeof(name));
    values.text(1, kindWord, sizeof(kindWord));
    // A missing or unknown kind word leaves the event Normal.
    int kind = ANALYTIC_NORMAL;
    for (int k = 0; k < 4; ++k)
        if (compareNames(kindWord, ANALYTIC_KINDS[k]) == 0)
            kind = k;
    appendAnalytic(name, kind, nullptr, nullptr);
}

// Dispatches each child group to its loader and stops at the first one that fails. Having no
// groups counts as success, and groups of an unknown kind are ignored.
int StateDialog::loadGroups(GVFileIter* cursor)
{
    if (!cursor->firstGroup())
        return 1;
    int result = 1;
    do {
        const char* name = cursor->groupName();
        const char* kind = cursor->groupType();
        const bool typed = kind != nullptr;
        // A group with a single header word has no type, so its name serves as the kind and its
        // values need no shift.
        if (!typed)
            kind = name;
        // In a do-while loop, continue jumps to the condition, so a skipped group still advances
        // the cursor.
        if (!kind || !name)
            continue;
        const int shift = typed ? 1 : 0;
        const char* first = typed ? name : nullptr;
        if (compareNames(kind, "ObjectEvent") == 0)
            result = loadObjectEvent(cursor, shift, first);
        else if (compareNames(kind, "TransToEffect") == 0)
            result = loadTransitionEffect(cursor, shift, first, 1);
        else if (compareNames(kind, "TransFromEffect") == 0)
            result = loadTransitionEffect(cursor, shift, first, 0);
        else if (compareNames(kind, "Analytic") == 0)
            loadAnalytic(cursor, shift, first);
    } while (result && cursor->nextGroup());
    // Reached after a failed group too, so the cursor always leaves the iteration.
    cursor->endGroupIteration();
    return result;
}

// Each setting passes its present value as the default, so a key that is left out keeps what the
// state already had. The effect names must be read before the groups, because new transition
// entries copy them. The main dialog is not loaded here but in preInit.
int StateDialog::load(StateMachine* machine, GVFileIter* cursor)
{
    if (!StateEvent::load(machine, cursor))
        return 0;
    const int32_t dialogFile = m_dialogFile;
    cursor->valueFile("Dialog", &m_dialogFile, &dialogFile);
    // The flags are stored as uint8_t while the cursor fills a bool, hence the local that carries
    // each one.
    bool flag = m_transIn != 0;
    cursor->valueBool("DialogTransIn", &flag, flag);
    m_transIn = flag ? 1 : 0;
    char text[TEXT_SIZE];
    stateCopyText(text, m_effectTransIn, sizeof(text));
    cursor->valueStringBuffer("EffectTransIn", m_effectTransIn, sizeof(m_effectTransIn), text);
    flag = m_transOut != 0;
    cursor->valueBool("DialogTransOut", &flag, flag);
    m_transOut = flag ? 1 : 0;
    stateCopyText(text, m_effectTransOut, sizeof(text));
    cursor->valueStringBuffer("EffectTransOut", m_effectTransOut, sizeof(m_effectTransOut), text);
    flag = m_effectsOnly != 0;
    cursor->valueBool("EffectsOnly", &flag, flag);
    m_effectsOnly = flag ? 1 : 0;
    cursor->valueCustom("TrTransInBegin", &s_stateFuncType, &m_trTransInBegin, &m_trTransInBegin);
    cursor->valueCustom("TrTransInDone", &s_stateFuncType, &m_trTransInDone, &m_trTransInDone);
    cursor->valueCustom("TrTransOutBegin", &s_stateFuncType, &m_trTransOutBegin, &m_trTransOutBegin);
    cursor->valueCustom("TrTransOutDone", &s_stateFuncType, &m_trTransOutDone, &m_trTransOutDone);

    // Must be set before the progress dialog is loaded below, since loadInto fails without a
    // hierarchy.
    m_hierarchy = s_clientHierarchy(machine ? machine->owner() : nullptr);

    if (cursor->hasGroups() && !loadGroups(cursor))
        return 0;

    const int32_t progressFile = m_progressFile;
    cursor->valueFile("ProgressDialog", &m_progressFile, &progressFile);
    const char* progressPath = m_progressFile >= 0 ? File::getPath(m_progressFile) : nullptr;
    if (progressPath && *progressPath) {
        // Loaded now and kept until the destructor, unlike the main dialog, so that the background
        // hooks have it at hand. A repeated load keeps the existing one.
        if (!m_progressDialog)
            m_progressDialog = loadInto(m_progressFile);
        if (!m_progressDialog)
            return 0;
    }

    // Gives each successfully loaded state a Normal event whose Name parameter is the state's
    // name.
    appendAnalytic(s_typeName, ANALYTIC_NORMAL, "Name", m_name);
    return 1;
}

// Copies settings, event targets and transitions from a base that is also a StateDialog; for any
// other base only the parent class's part applies. The progress dialog and the analytics are not
// taken over.
int StateDialog::derive(State* base, const char* baseName)
{
    if (!StateEvent::derive(base, baseName))
        return 0;
    if (!base || !base->isA(s_typeName))
        return 1;
    const StateDialog* source = static_cast<const StateDialog*>(base);
    m_dialogFile = source->m_dialogFile;
    m_transIn = source->m_transIn;
    m_transOut = source->m_transOut;
    m_effectsOnly = source->m_effectsOnly;
    stateCopyText(m_effectTransIn, source->m_effectTransIn, sizeof(m_effectTransIn));
    stateCopyText(m_effectTransOut, source->m_effectTransOut, sizeof(m_effectTransOut));
    m_trTransInBegin = source->m_trTransInBegin;
    m_trTransInDone = source->m_trTransInDone;
    m_trTransOutBegin = source->m_trTransOutBegin;
    m_trTransOutDone = source->m_trTransOutDone;
    for (const ObjectEventType* t = source->m_objectEvents; t; t = t->next) {
        ObjectEventType* type = findOrAddEventType(t->name);
        if (!type)
            return 0;
        for (const Target* s = t->targets; s; s = s->next) {
            Target* target = findOrAddTarget(type, s->path);
            if (!target)
                return 0;
            target->binding = s->binding;
            target->enabled = 1;
            // The source's object lies in the source's own dialog. preInit finds the matching one
            // in this state's dialog.
            target->object = nullptr;
        }
    }
    for (const Transition* t = source->m_transitions; t; t = t->next) {
        Transition* entry = _addTransition(t->state);
        if (!entry)
            return 0;
        stateCopyText(entry->transTo, t->transTo, sizeof(entry->transTo));
        stateCopyText(entry->transFrom, t->transFrom, sizeof(entry->transFrom));
    }
    return 1;
}

// ---- running ----

int StateDialog::playTransition(const char* effect)
{
    // Returns 0 when there is no dialog or the effect name is empty. init relies on this to tell
    // whether the dialog has an entry effect of its own.
    return (m_dialog && effect && *effect) ? m_dialog->playEffect(effect, TRANSITION_TAG) : 0;
}

int StateDialog::transitionLive() const
{
    // Without a dialog this is 0, so a state with no dialog passes through its transition phases
    // without waiting.
    return m_dialog && m_dialog->countEffectTag(TRANSITION_TAG, 1) > 0;
}

void StateDialog::setValueInitControls(int enabled)
{
    const uiDialog::ControlHooks* hooks = uiDialog::s_controlHooks();
    if (!hooks || !hooks->setEnabled)
        return;
    for (const ObjectEventType* t = m_objectEvents; t; t = t->next) {
        if (compareNames(t->name, VALUE_INIT) != 0)
            continue;
        for (const Target* target = t->targets; target; target = target->next)
            if (isControl(target->object))
                hooks->setEnabled(static_cast<uiWidget*>(target->object), enabled);
    }
}

// Returns 1 only when a dialog is set but cannot be loaded. A state without a dialog path is valid
// and runs with m_dialog null. A dialog that is already loaded is kept, along with its resolved
// targets.
int StateDialog::preInit(StateMachine*, void*, int*)
{
    if (m_dialog)
        return 0;
    const char* path = dialogPath();
    if (!*path)
        return 0;
    m_dialog = loadInto(m_dialogFile);
    if (!m_dialog) {
        logError("StateDialog::init(): ^RFailed to load dialog: ^G%s^^^^\f", path);
        return 1;
    }
    for (ObjectEventType* t = m_objectEvents; t; t = t->next)
        for (Target* target = t->targets; target; target = target->next)
            Object::findObject(m_dialog, &target->object, target->path, 1);
    return 0;
}

int StateDialog::init(StateMachine* machine, void* owner, int* status)
{
    if (m_transIn && m_hierarchy && m_dialogFile >= 0 && m_dialog) {
        const char* path = dialogPath();
        // A dialog that still has a parent is already on show, so it is hidden first and then
        // shown afresh.
        if (m_dialog->getParent())
            m_hierarchy->hideDialog(path);
        m_hierarchy->showDialog(path);
    }
    // The ValueInit functions run after the dialog is shown but before StateSM::init. Targets
    // whose object was not found in the dialog are skipped.
    for (const ObjectEventType* t = m_objectEvents; t; t = t->next) {
        if (compareNames(t->name, VALUE_INIT) != 0)
            continue;
        for (const Target* target = t->targets; target; target = target->next) {
            if (!target->binding.function || !target->object)
                continue;
            // argument is the first member, so its address is also that of the whole struct: a
            // function can read just the text or go on to the object.
            StateObjectEventArg arg {target->binding.argument, target->object};
            target->binding.function(this, machine, owner, status, &arg.argument);
        }
    }
    const int result = StateSM::init(machine, owner, status);

    if (m_hierarchy && m_dialog)
        m_transitionDialog = m_hierarchy->getTransitionDialog();
    if (m_transIn)
        onTransInBegin(machine, owner, status);
    m_phase = PHASE_ENTERING;
    m_pushed = 0;
    if (m_dialog && (m_effectsOnly || m_transIn)) {
        // The previous state picks the entry effect: coming from a state with an entry here plays
        // that entry's transFrom, and from any other state m_effectTransIn.
        const Transition* entry = findTransition(machine ? machine->getPreviousStateName() : nullptr);
        // The dialog's own entry effect replaces the transition dialog's trans-out. Clearing the
        // pointer keeps update from waiting for it.
        if (playTransition(entry ? entry->transFrom : m_effectTransIn))
            m_transitionDialog = nullptr;
    }
    if (m_transitionDialog && g_transitionHooks && g_transitionHooks->playTransOut) {
        logInfo("State[^B%s^^]: Playing the transition dialog's trans-out.\f", name());
        g_transitionHooks->playTransOut(m_transitionDialog);
    }
    _logAnalytics(1);
    return result;
}

// Returns 1 when the state is finished or pushes another, with the reason in *status, and 0 while
// it goes on. Phases fall through, so with no effect playing one call can go from entering to the
// end.
int StateDialog::update(StateMachine* machine, void* owner, int* status)
{
    if (m_transitionDialog) {
        // Without the transition class nothing can be waited for.
        if (!g_transitionHooks || !g_transitionHooks->isTransOutDone ||
            g_transitionHooks->isTransOutDone(m_transitionDialog)) {
            const char* path =
                (g_transitionHooks && g_transitionHooks->path) ? g_transitionHooks->path(m_transitionDialog) : nullptr;
            if (m_hierarchy && path)
                m_hierarchy->hideDialog(path);
            logInfo("State[^B%s^^]: The transition dialog's trans-out is done; hidden.\f", name());
            m_transitionDialog = nullptr;
        }
        // Also returns in the call that hides the transition dialog, so the entering phase is
        // first looked at in the next update.
        return 0;
    }
    if (m_phase == PHASE_ENTERING) {
        if (transitionLive())
            return 0;
        m_phase = PHASE_RUNNING;
        // Runs even without DialogTransIn, since it is what enables the commands; only the bound
        // function below depends on that flag.
        onTransInDone(machine, owner, status);
        if (m_transIn)
            trTransInDone(machine, owner, status);
    }
    if (m_phase == PHASE_RUNNING) {
        if (StateSM::update(machine, owner, status) == 1) {
            // A push is not an exit: the phase stays RUNNING and no trans-out plays. The first
            // later update that does not finish sees m_pushed and calls onPop.
            if (*status == S_PUSH) {
                m_pushed = 1;
                onPush();
                return 1;
            }
            // The next state picks the exit effect in the same way, through transTo.
            const Transition* entry = findTransition(machine ? machine->getNextStateName() : nullptr);
            if (m_dialog && (m_effectsOnly || m_transOut))
                playTransition(entry ? entry->transTo : m_effectTransOut);
            if (m_transOut)
                onTransOutBegin(machine, owner, status);
            m_phase = PHASE_LEAVING;
        } else if (m_pushed) {
            m_pushed = 0;
            onPop();
        }
        if (m_phase != PHASE_LEAVING)
            return 0;
    }
    // Holds the state until the exit effect has ended. The status is then set to S_TERM, replacing
    // what StateSM::update left there.
    if (m_phase != PHASE_LEAVING || transitionLive())
        return 0;
    *status = S_TERM;
    if (m_transOut)
        trTransOutDone(machine, owner, status);
    if (m_hierarchy && m_dialogFile >= 0 && m_transOut) {
        m_hierarchy->hideDialog(dialogPath());
        // Tells term that the dialog is already hidden.
        m_phase = PHASE_HIDDEN;
    }
    return 1;
}

// Handles a state that ends before its trans-out is over as well as one that has no trans-out. In
// the latter case the dialog is hidden explicitly only on a machine reset.
int StateDialog::term(StateMachine* machine, void* owner, int* status)
{
    if (m_hierarchy && m_dialogFile >= 0 && m_phase != PHASE_HIDDEN) {
        if (m_transOut || (machine && machine->getMode() == SM_RESET))
            m_hierarchy->hideDialog(dialogPath());
        m_phase = PHASE_HIDDEN;
    }
    releaseDialog(&m_dialog, m_dialogFile);
    _logAnalytics(0);
    return State::term(machine, owner, status);
}

// The sender is matched by pointer against the objects found in preInit. A matching target settles
// the event, even with no function bound, where the result is 0; only unmatched events go on to
// StateSM.
int StateDialog::onObjectEvent(const char* type, Object* object, StateMachine* machine, void* owner, int* status)
{
    for (const ObjectEventType* t = m_objectEvents; t; t = t->next) {
        if (compareNames(t->name, type) != 0)
            continue;
        for (const Target* target = t->targets; target; target = target->next) {
            if (!target->object || target->object != object)
                continue;
            if (!target->binding.function)
                return 0;
            StateObjectEventArg arg {target->binding.argument, object};
            return target->binding.function(this, machine, owner, status, &arg.argument) ? 1 : 0;
        }
        // findOrAddEventType keeps one entry per name, so no later type can match.
        break;
    }
    return StateSM::onObjectEvent(type, object, machine, owner, status);
}

// ---- commands and hooks ----

void StateDialog::setCommandEnabled(const char* target, int enabled)
{
    // Recorded in the event handlers first, so that _enableCommands respects the choice after the
    // trans-in or a pop, and so that it holds even with no dialog loaded.
    StateEvent::setEventEnabled(COMMAND, target, enabled);
    if (!m_dialog)
        return;
    if (enabled)
        m_dialog->enableControl(target);
    else
        m_dialog->disableControl(target);
}

void StateDialog::setCommandVisible(const char* text, int show)
{
    // Visibility is not recorded, so a call made without a dialog has no effect.
    if (!m_dialog)
        return;
    if (show)
        m_dialog->showCommand(text);
    else
        m_dialog->hideCommand(text);
}

// Undoes disableAllCommands, but only for handlers that are enabled and have a function. A command
// switched off through setCommandEnabled therefore stays off.
void StateDialog::_enableCommands()
{
    if (m_dialog) {
        const EventType* commands = findType(COMMAND);
        for (const Handler* h = commands ? commands->handlers : nullptr; h; h = h->next)
            if (h->enabled && h->binding.function)
                m_dialog->enableControl(h->target);
    }
    setValueInitControls(1);
}

void StateDialog::onTransInDone(StateMachine*, void* owner, int*)
{
    if (owner)
        static_cast<enClient*>(owner)->sendReply();
    _enableCommands();
}

// Shuts off input while another state is on top; onPop turns it back on.
void StateDialog::onPush()
{
    if (m_dialog) {
        m_dialog->disableAllCommands();
        m_dialog->playEffect("TransPush", nullptr);
    }
    setValueInitControls(0);
}

void StateDialog::onPop()
{
    _enableCommands();
    if (m_dialog)
        m_dialog->playEffect("TransPop", nullptr);
}

void StateDialog::onTransInBegin(StateMachine* machine, void* owner, int* status)
{
    // Controls go off before the bound function runs, so the function can still switch some back
    // on.
    if (m_dialog)
        m_dialog->disableAllCommands();
    setValueInitControls(0);
    m_trTransInBegin.call(this, machine, owner, status);
}

void StateDialog::trTransInDone(StateMachine* machine, void* owner, int* status)
{
    m_trTransInDone.call(this, machine, owner, status);
}

void StateDialog::onTransOutBegin(StateMachine* machine, void* owner, int* status)
{
    if (m_dialog)
        m_dialog->disableAllCommands();
    setValueInitControls(0);
    m_trTransOutBegin.call(this, machine, owner, status);
}

void StateDialog::trTransOutDone(StateMachine* machine, void* owner, int* status)
{
    m_trTransOutDone.call(this, machine, owner, status);
}

// Background threads only register with the graphics layer and queue the
// progress dialog's show and hide, which the hierarchy takes from any thread.
void StateDialog::backgroundBegin()
{
    // The thread registers even when there is no progress dialog to show. Each begin needs its
    // matching end on the same thread, which is where the registration is undone.
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        gfx->registerRenderThread();
    if (m_hierarchy && m_progressDialog)
        m_hierarchy->showDialog(File::getPath(m_progressFile));
}

void StateDialog::backgroundEnd()
{
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        gfx->unregisterRenderThread();
    if (m_hierarchy && m_progressDialog)
        m_hierarchy->hideDialog(File::getPath(m_progressFile));
}

// ---- analytics ----

void StateDialog::_logAnalytics(int entry)
{
    Application* application = Application::instance();
    psAnalytics* analytics = application ? application->analytics() : nullptr;
    if (!analytics)
        return;
    for (const qz3_list<Analytic>::Node* n = m_analytics.head(); n; n = n->next) {
        const Analytic& event = n->value;
        psAnalyticsParams params;
        if (event.parameters)
            for (const qz3_list<AnalyticParam>::Node* p = event.parameters->head(); p; p = p->next)
                params.append(psAnalyticsParam {p->value.key, p->value.value});
        const bool hasParams = params.count() > 0;
        // Normal events are sent on entry only. Timed ones start on entry and end on exit, while
        // TimedBegin only starts and TimedEnd only ends, so two states using the same event name
        // can time the span between them.
        if (entry) {
            if (event.kind == ANALYTIC_TIMED || event.kind == ANALYTIC_TIMED_BEGIN)
                analytics->logTimedEvent(event.name);
            else if (event.kind == ANALYTIC_NORMAL && hasParams)
                analytics->logEventWithParameters(event.name, params);
            else if (event.kind == ANALYTIC_NORMAL)
                analytics->logEvent(event.name);
        } else if (event.kind == ANALYTIC_TIMED || event.kind == ANALYTIC_TIMED_END) {
            // Parameters of a timed event are sent when it ends, as the starting call takes only
            // the name.
            if (hasParams)
                analytics->endTimedEventWithParameters(event.name, params);
            else
                analytics->endTimedEvent(event.name);
        }
    }
}
