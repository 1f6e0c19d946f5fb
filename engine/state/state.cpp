/*
 * Maps the names written in state-machine files to C++ code and implements the base state. Static
 * registrars link class and function nodes into two global lists before main; s_initialize() turns
 * those lists into hash tables, and s_createClass(), s_findFunction() and _bindFunction() look
 * names up there. So s_initialize() must run before a machine file is loaded, and a node
 * registered later is not found until it runs again. A State takes its three bindings from its
 * base or its file group, and runBinding() runs them for the machine and watches the status for
 * errors.
 */
#include "engine/state/state.h"

#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/state/stateevent.h"
#include "engine/state/statemachine.h"
#include "engine/state/stateserver.h"
#include "engine/state/statesm.h"

const char State::s_typeName[] = "State";

namespace {

typedef HashTable<StateClassNode*, MEM_MAIN> ClassTable;
typedef HashTable<StateFunctionNode*, MEM_MAIN> FunctionTable;

// Filled before main by static initialisers, so both heads are zero-initialised.
StateClassNode* g_classList;
StateFunctionNode* g_functionList;
// Both tables are null before s_initialize() and after s_terminate(). The lookups test for that
// and report the name as not found.
ClassTable* g_classTable;
FunctionTable* g_functionTable;
State::TableBuildHook g_objectStateBuild;
State::TableDestroyHook g_objectStateDestroy;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// ---- converters ----

int funcRead(void* value, const char* text)
{
    return State::_bindFunction(static_cast<StateBinding*>(value), text);
}

void funcCopy(void* target, const void* source)
{
    // A binding is plain data with the argument text held inside it, so a byte copy gives the
    // target a text of its own.
    memcpy(target, source, sizeof(StateBinding));
}

void* funcAlloc(MemoryCategory category)
{
    StateBinding* binding = static_cast<StateBinding*>(memAlloc(category, sizeof(StateBinding)));
    // Zeroing gives a null function and an empty argument, which StateBinding::call() treats as
    // nothing bound.
    memset(binding, 0, sizeof(StateBinding));
    return binding;
}

// Serves both converter types, because both allocate one plain block with memAlloc() and have
// nothing to destroy.
void funcFree(MemoryCategory category, void* value)
{
    memFree(category, value);
}

int eventFuncRead(void* value, const char* text)
{
    return State::s_findFunction(static_cast<StateFunction*>(value), text);
}

void eventFuncCopy(void* target, const void* source)
{
    *static_cast<StateFunction*>(target) = *static_cast<const StateFunction*>(source);
}

void* eventFuncAlloc(MemoryCategory category)
{
    StateFunction* function = static_cast<StateFunction*>(memAlloc(category, sizeof(StateFunction)));
    *function = nullptr;
    return function;
}

// ---- the library's own classes and functions ----

State* createState()
{
    return memNew(MEM_STATE, State)();
}
State* createStateSM()
{
    return memNew(MEM_STATE, StateSM)();
}
State* createStateEvent()
{
    return memNew(MEM_STATE, StateEvent)();
}
State* createStateServer()
{
    return memNew(MEM_STATE, StateServer)();
}

const StateClassRegistrar g_registerState(State::s_typeName, createState);
const StateClassRegistrar g_registerStateSM(StateSM::s_typeName, createStateSM);
const StateClassRegistrar g_registerStateEvent(StateEvent::s_typeName, createStateEvent);
const StateClassRegistrar g_registerStateServer(StateServer::s_typeName, createStateServer);

// Each element is built in place and links the node inside itself, so the array must stay where it
// is until its destructors unlink the nodes.
const StateFunctionRegistrar g_functions[] = {
    {"State::update_defaultCb", State::update_defaultCb},
    {"StateEvent::event_defaultCb", StateEvent::event_defaultCb},
    {"StateMachine::pushState", StateMachine::pushState},
    {"StateMachine::popState", StateMachine::popState},
    {"StateMachine::setState", StateMachine::setState},
    {"StateMachine::csPushState", StateMachine::csPushState},
    {"StateMachine::csNextState", StateMachine::csNextState},
    {"StateMachine::csPopState", StateMachine::csPopState},
    {"StateMachine::csPopPushState", StateMachine::csPopPushState},
    {"StateMachine::termState", StateMachine::termState},
};

template <class Node> bool onList(Node* head, const Node* node)
{
    for (; head; head = head->next)
        if (head == node)
            return true;
    return false;
}

// Walks the links rather than the nodes, so removing the head needs no special case. A node that
// is not on the list is left as it is.
template <class Node> void unlink(Node** head, Node* node)
{
    for (Node** at = head; *at; at = &(*at)->next)
        if (*at == node) {
            *at = node->next;
            node->next = nullptr;
            return;
        }
}

}  // namespace

const gvCustomType State::s_stateFuncType = {"StateFunc", funcRead, nullptr, funcCopy, funcAlloc, funcFree};
const gvCustomType State::s_stateEventFuncType = {
    "StateEventFunc", eventFuncRead, nullptr, eventFuncCopy, eventFuncAlloc, funcFree};

int State::s_compareEventFunction(const void* a, const void* b)
{
    const StateFunction fa = *static_cast<const StateFunction*>(a);
    const StateFunction fb = *static_cast<const StateFunction*>(b);
    if (fa == fb)
        return 0;
    if (!fa)
        return -1;
    if (!fb)
        return 1;
    // Goes through integers because the language does not define an order for function pointers
    // under <.
    return reinterpret_cast<uintptr_t>(fa) < reinterpret_cast<uintptr_t>(fb) ? -1 : 1;
}

int StateBinding::call(State* state, StateMachine* machine, void* owner, int* status) const
{
    if (!function)
        return 0;
    // The function gets the address of this local pointer. It may move the pointer along the text
    // while parsing, and the binding still starts at its first character on the next call.
    const char* text = argument;
    return function(state, machine, owner, status, &text);
}

StateClassRegistrar::StateClassRegistrar(const char* name, StateFactory factory)
{
    // The list keeps the address of m_node and of the name text, not copies, so both must live
    // until the destructor unlinks the node.
    State::s_registerClass(&m_node, name, factory);
}

StateClassRegistrar::~StateClassRegistrar()
{
    State::s_unregisterClass(&m_node);
}

StateFunctionRegistrar::StateFunctionRegistrar(const char* name, StateFunction function)
{
    State::s_registerFunction(&m_node, name, function);
}

StateFunctionRegistrar::~StateFunctionRegistrar()
{
    State::s_unregisterFunction(&m_node);
}

// ---- registries ----

// A node already on its list is not pushed again: that would close the list into a loop.
template <class Node> static bool push(Node** head, Node* node)
{
    if (!node || onList(*head, node))
        return false;
    node->next = *head;
    *head = node;
    return true;
}

void State::s_registerClass(StateClassNode* node, const char* name, StateFactory factory)
{
    // Registering a listed node a second time changes nothing: its first name and factory stay.
    if (push(&g_classList, node)) {
        node->name = name;
        node->factory = factory;
    }
}

void State::s_unregisterClass(StateClassNode* node)
{
    // Changes the list alone. A table built earlier keeps its pointer to the node until
    // s_terminate() deletes the table.
    unlink(&g_classList, node);
}

void State::s_registerFunction(StateFunctionNode* node, const char* name, StateFunction function)
{
    if (push(&g_functionList, node)) {
        node->name = name;
        node->function = function;
    }
}

void State::s_unregisterFunction(StateFunctionNode* node)
{
    unlink(&g_functionList, node);
}

void State::s_setObjectStateTableHooks(TableBuildHook build, TableDestroyHook destroy)
{
    g_objectStateBuild = build;
    g_objectStateDestroy = destroy;
}

bool State::s_hasObjectStateTableHooks()
{
    return g_objectStateBuild && g_objectStateDestroy;
}

void State::s_initialize()
{
    // Dropping the old tables first lets a second call rebuild them from the current lists instead
    // of leaking them.
    s_terminate();
    g_classTable = memNew(MEM_MAIN, ClassTable)(17, 32);
    for (StateClassNode* n = g_classList; n; n = n->next)
        if (n->name)
            g_classTable->insert(n->name, n);
    g_functionTable = memNew(MEM_MAIN, FunctionTable)(197, 256);
    for (StateFunctionNode* n = g_functionList; n; n = n->next)
        if (n->name)
            g_functionTable->insert(n->name, n);
    // Comes last and passes the same two sizes as the function table. A hook handed over after
    // this point builds nothing until the next s_initialize().
    if (g_objectStateBuild)
        g_objectStateBuild(197, 256);
}

// The function list is kept (its nodes are static), so the library can start again.
void State::s_terminate()
{
    // Runs the hook only while at least one table exists, so calling s_terminate() twice, or
    // before the first s_initialize(), does not destroy the object-state table again.
    if (g_objectStateDestroy && (g_classTable || g_functionTable))
        g_objectStateDestroy();
    memDelete(MEM_MAIN, g_functionTable);
    g_functionTable = nullptr;
    memDelete(MEM_MAIN, g_classTable);
    g_classTable = nullptr;
}

State* State::s_createClass(const char* className)
{
    // A null name, an unknown name and a missing table all end in the same warning and a null
    // result. The caller owns a state that is returned and gives it back through s_destroy().
    StateClassNode* node = (g_classTable && className) ? g_classTable->find(className) : nullptr;
    if (!node || !node->factory) {
        logWarning("State::s_createClass(): [^BState^^] Type ^Y%s^^ not found.\f", className ? className : "");
        return nullptr;
    }
    return node->factory();
}

int State::s_findFunction(StateFunction* out, const char* name)
{
    StateFunctionNode* node = (g_functionTable && name) ? g_functionTable->find(name) : nullptr;
    if (!node || !node->function) {
        logWarning("State::s_findFunction(): State function \"^Y%s^^\" not found.\f", name ? name : "");
        return 0;
    }
    // With a null out the call just tests whether the name exists. On failure *out keeps its old
    // value, which loadHandler() in the event state relies on.
    if (out)
        *out = node->function;
    return 1;
}

// "name argument": the argument is one word, or a double-quoted text that
// may hold blanks; further words are ignored.
int State::_bindFunction(StateBinding* binding, const char* text)
{
    // Works on a local copy that it cuts up with zeros. For the text  StateMachine::setState "Main
    // Menu" now  the name becomes StateMachine::setState and the argument Main Menu; the last word
    // is dropped. Name and argument share the copy, so together they are cut at 255 characters.
    if (!binding)
        return 0;
    char copy[NAME_SIZE];
    stateCopyText(copy, text, sizeof(copy));
    char* name = copy;
    while (isBlank(*name))
        ++name;
    char* rest = name;
    while (*rest && !isBlank(*rest))
        ++rest;
    // Without a blank after the name, argument points at the terminating zero and so reads as an
    // empty text.
    char* argument = rest;
    if (*rest) {
        *rest = 0;
        // Stays inside the copy: the character just replaced was not the terminator, so at least
        // that terminator follows it.
        argument = rest + 1;
        while (isSpace(*argument))
            ++argument;
        if (*argument == '"') {
            ++argument;
            // Without a closing quote the argument runs to the end of the text.
            if (char* close = strchr(argument, '"'))
                *close = 0;
        } else {
            char* end = argument;
            while (*end && !isBlank(*end))
                ++end;
            *end = 0;
        }
        // The word scan stops at a space or tab only, so a line end can still hang on the
        // argument; it is trimmed here. Blanks just before a closing quote go too.
        size_t length = strlen(argument);
        while (length > 0 && isSpace(argument[length - 1]))
            argument[--length] = 0;
    }
    StateFunctionNode* node = g_functionTable ? g_functionTable->find(name) : nullptr;
    if (!node || !node->function) {
        logWarning("State::_bindFunction(): State function \"^Y%s( ^B%s^^ )^^\" not found.\f", name, argument);
        return 0;
    }
    // The binding is written only after the lookup succeeded, so a failed one leaves the earlier
    // function and argument together.
    binding->function = node->function;
    stateCopyText(binding->argument, argument, sizeof(binding->argument));
    return 1;
}

// ---- State ----

State::State() : m_init(), m_update(), m_term(), m_base(nullptr), m_next(nullptr), m_entry(0)
{
    m_name[0] = 0;
}

State::~State() { }

void State::s_destroy(State* state)
{
    // The nested machine's background work is stopped while the object is still whole, before the
    // delete begins to take it apart.
    if (StateSM* sm = StateSM::s_cast(state))
        sm->stopBackground();
    memDelete(MEM_STATE, state);
}

const char* State::machinePath(const StateMachine* machine)
{
    return machine ? machine->getPath() : "";
}

int State::deriveByName(StateMachine* machine, const char* baseName)
{
    // findState() sees the states already on the machine's list, and _loadStates() adds a state
    // only after its load succeeded. A base must therefore stand before the states that derive
    // from it.
    State* base = machine ? machine->findState(baseName) : nullptr;
    return derive(base, baseName);
}

int State::load(StateMachine* machine, GVFileIter* cursor)
{
    // A result of 0 makes _loadStates() destroy this state and go on with the next group.
    if (!cursor)
        return 0;
    stateCopyText(m_name, cursor->groupName(), sizeof(m_name));
    const char* path = machinePath(machine);

    char marker[NAME_SIZE];
    char baseName[NAME_SIZE];
    // For a header such as "Type Name : Base" value 0 is the colon and value 1 the base name.
    // Deriving comes before the keys below are read, so what the group says itself replaces what
    // it inherited.
    if (cursor->indexedStringBuffer(0, marker, sizeof(marker), "") == GVFileIter::READ && strcmp(marker, ":") == 0 &&
        cursor->indexedStringBuffer(1, baseName, sizeof(baseName), "") == GVFileIter::READ) {
        if (deriveByName(machine, baseName) != 1)
            return 0;
    }
    // Read only when the header named no base, so the header form wins if a group has both.
    if (!m_base && cursor->hasValue("Parent")) {
        logWarning("StateMachine[^B%s^^]: State[^B%s^^]: state uses old '^YParent=\"name\"^^' derivation method. Use "
                   "'^YType Name : Base^^' instead.\f",
            path, m_name);
        cursor->valueStringBuffer("Parent", baseName, sizeof(baseName), "");
        if (deriveByName(machine, baseName) != 1)
            return 0;
    }

    cursor->valueCustom("Init", &s_stateFuncType, &m_init, &m_init);
    cursor->valueCustom("Update", &s_stateFuncType, &m_update, &m_update);
    cursor->valueCustom("Term", &s_stateFuncType, &m_term, &m_term);
    // The state is kept all the same. With nothing bound, update() returns 0 until it is shown a
    // transition status, so a request from outside can still move the machine on.
    if (!m_update.function)
        logWarning("StateMachine[^B%s^^]: State[^B%s^^]: missing update function.\f", path, m_name);

    // The warning does not change the result. StateMachine::update() searches from the newest
    // state, so among several entry states the one loaded last starts the machine.
    if (cursor->hasValue("EntryState")) {
        for (State* s = machine ? machine->firstState() : nullptr; s; s = s->next())
            if (s->isEntry()) {
                logWarning("StateMachine[^B%s^^]: State[^B%s^^]: multiple entry states defined for state machine.\f",
                    path, m_name);
                break;
            }
        bool entry = m_entry != 0;
        cursor->valueBool("EntryState", &entry, entry);
        m_entry = entry ? 1 : 0;
    }
    return 1;
}

int State::derive(State* base, const char* baseName)
{
    if (!base) {
        logWarning("State[^B%s^^]: base state [^R%s^^] does not exist.\f", m_name, baseName ? baseName : "");
        return 0;
    }
    m_base = base;
    m_init = base->m_init;
    m_update = base->m_update;
    m_term = base->m_term;
    // The entry flag is inherited too. A state derived from the entry state is loaded later and
    // found first, so it becomes the start unless its own EntryState turns the flag off.
    m_entry = base->m_entry;
    return 1;
}

int State::preInit(StateMachine*, void*, int*)
{
    return 0;
}

int State::runBinding(const StateBinding& binding, StateMachine* machine, void* owner, int* status, const char* stage)
{
    // Needs a valid status pointer, as it is read right after the call. S_ERROR gives 1 whatever
    // the function returned; otherwise the function's own result is passed on.
    const int result = binding.call(this, machine, owner, status);
    if (*status == S_ERROR) {
        logError("StateMachine[^B%s^^]: State[^B%s^^]: ^RS_ERROR^^ on %s()\f", machinePath(machine), m_name, stage);
        return 1;
    }
    return result;
}

int State::init(StateMachine* machine, void* owner, int* status)
{
    // A function may return 1 just to say it acted, but here 1 stops the machine. So 1 with status
    // S_ENTER becomes 0, and S_ERROR alone gives 1.
    return runBinding(m_init, machine, owner, status, "init") == 1 && *status == S_ERROR ? 1 : 0;
}

int State::update(StateMachine* machine, void* owner, int* status)
{
    const int result = runBinding(m_update, machine, owner, status, "update");
    // The machine takes its queue only when update() returns 1. If it passes in S_PUSH (7) and the
    // function ignores it and returns 0, the status is still 7, so the result becomes 1 and the
    // push goes ahead.
    if (stateIsTransition(*status))
        return 1;
    return result;
}

int State::term(StateMachine* machine, void* owner, int* status)
{
    return runBinding(m_term, machine, owner, status, "term") == 1 && *status == S_ERROR ? 1 : 0;
}

int State::update_defaultCb(State*, StateMachine*, void*, int* status, const char**)
{
    // Lets a state wait: 0 while nothing is asked of it, 1 once the status shows a transition.
    return status && stateIsTransition(*status) ? 1 : 0;
}
