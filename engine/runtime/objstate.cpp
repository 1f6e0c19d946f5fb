/*
 * Keeps the registry of named state functions and runs single states step by step. Registrars link
 * their entries into a list, from which the state library's start-up hook builds the table used
 * for lookups by name. A state caches its Init, Update and Term children as they are added. Its
 * tick then enters, updates and ends it, steered by m_next, and hands control to another state
 * through the machine's setCurrentState.
 */
#include "engine/runtime/objstate.h"

#include "engine/common/hashtable.h"
#include "engine/platform/log.h"
#include "engine/runtime/objstatecommand.h"
#include "engine/runtime/objstateevent.h"
#include "engine/runtime/objstatefunc.h"
#include "engine/runtime/objstatefuncparam.h"
#include "engine/runtime/objstatemachine.h"
#include "engine/state/state.h"

namespace {

typedef HashTable<objStateFunctionEntry*, MEM_MAIN> FunctionTable;

// Filled before main by static initialisers, so both are zero-initialised.
objStateFunctionEntry* g_functionList;
FunctionTable* g_functionTable;

bool isStateFunc(const Object* object)
{
    return object && object->getType()->isA(&objStateFunc::s_type);
}

bool isState(const Object* object)
{
    return object && object->getType()->isA(&objState::s_type);
}

}  // namespace

objType objState::s_type("objState", &Object::s_type, objCreate<objState>);

objStateFunctionRegistrar::objStateFunctionRegistrar(const char* name, objStateFunction function) : m_entry()
{
    objState::s_registerFunction(&m_entry, name, function);
}

objStateFunctionRegistrar::~objStateFunctionRegistrar()
{
    objState::s_unregisterFunction(&m_entry);
}

// ---- registry ----

void objState::s_registerFunction(objStateFunctionEntry* entry, const char* name, objStateFunction function)
{
    if (!entry)
        return;
    // An entry already on the list is not pushed again: that would close it into a loop.
    for (const objStateFunctionEntry* e = g_functionList; e; e = e->next)
        if (e == entry)
            return;
    // Only the pointer is kept, so the name must live as long as the registration.
    entry->name = name;
    entry->function = function;
    entry->next = g_functionList;
    g_functionList = entry;
}

void objState::s_unregisterFunction(objStateFunctionEntry* entry)
{
    // Walking the addresses of the links lets the head and later entries be unlinked in the same
    // way.
    for (objStateFunctionEntry** at = &g_functionList; *at; at = &(*at)->next)
        if (*at == entry) {
            *at = entry->next;
            entry->next = nullptr;
            break;
        }
    if (g_functionTable && entry && entry->name) {
        // Leave no table entry pointing at a dead registration.
        FunctionTable::Node* n = g_functionTable->findNode(entry->name);
        // The table slot may belong to another entry registered under the same name, which has to
        // stay.
        if (n && n->value == entry)
            g_functionTable->remove(entry->name);
    }
}

void objState::s_buildFunctionTable(int bucketCount, int nodeCount)
{
    // Dropping the old table first allows a repeated build without leaking it.
    s_destroyFunctionTable();
    g_functionTable = memNew(MEM_MAIN, FunctionTable)(bucketCount, nodeCount);
    for (objStateFunctionEntry* e = g_functionList; e; e = e->next)
        if (e->name && e->name[0] && g_functionTable->insert(e->name, e) < 0)
            logError("objState::s_buildFunctionTable(): No room for function '%s'.\f", e->name);
}

// The list is kept (its entries are static), so the state library can start again.
void objState::s_destroyFunctionTable()
{
    memDelete(MEM_MAIN, g_functionTable);
    g_functionTable = nullptr;
}

// Yields null for every name until the table is built and again after it is destroyed.
objStateFunctionEntry* objState::s_findFunction(const char* name)
{
    return (g_functionTable && name) ? g_functionTable->find(name) : nullptr;
}

void objState::s_link()
{
    // Referenced here so the linker keeps the classes and their registrations.
    objType::s_keepLinked(
        {&objStateFuncParam::s_type, &objStateEvent::s_type, &objStateCommand::s_type, &objStateMachine::s_type});
    State::s_setObjectStateTableHooks(s_buildFunctionTable, s_destroyFunctionTable);
}

// ---- objState ----

objState::objState()
    : m_init(nullptr), m_update(nullptr), m_term(nullptr), m_phase(NOT_ENTERED), m_machine(nullptr), m_next(this)
{
}

objState::~objState()
{
    // Only a machine whose tree still holds the state can point at it; a
    // state taken out of the tree may outlive its machine.
    for (const Object* o = getParent(); o && m_machine; o = o->getParent())
        if (o == m_machine) {
            m_machine->_forgetState(this);
            break;
        }
}

objState* objState::parentState() const
{
    Object* parent = getParent();
    return isState(parent) ? static_cast<objState*>(parent) : nullptr;
}

int objState::addChild(Object* child, Object* after)
{
    if (!Object::addChild(child, after))
        return 0;
    // The name is compared only at this moment, so it must be set before the child is added. A
    // later child with the same name takes over the slot.
    if (isStateFunc(child)) {
        objStateFunc* function = static_cast<objStateFunc*>(child);
        const char* name = child->getName();
        if (compareNames(name, "Init") == 0)
            m_init = function;
        else if (compareNames(name, "Update") == 0)
            m_update = function;
        else if (compareNames(name, "Term") == 0)
            m_term = function;
    } else if (m_machine && isState(child)) {
        // Covers a subtree attached after this state already got its machine.
        setMachine(static_cast<objState*>(child), m_machine);
    }
    return 1;
}

void objState::removeChild(Object* child)
{
    Object::removeChild(child);
    // Clearing the slot keeps a function that has left the state from being called through it.
    if (child == m_init)
        m_init = nullptr;
    if (child == m_update)
        m_update = nullptr;
    if (child == m_term)
        m_term = nullptr;
}

void objState::setMachine(objState* state, objStateMachine* machine)
{
    if (!state)
        return;
    // Set before the hook runs, so an onMachineSet override can already use machine(). Parents are
    // handled before their children.
    state->m_machine = machine;
    state->onMachineSet();
    for (const ObjectNode* n = state->firstChildNode(); n; n = n->next)
        if (isState(n->child))
            setMachine(static_cast<objState*>(n->child), machine);
}

// A missing function counts as success, but any answer other than 1 is a failure: 2 gives 0.
int objState::runEdgeFunction(objStateFunc* function)
{
    if (!function || !function->function())
        return 1;
    return function->call(this, m_machine, m_machine ? m_machine->user() : nullptr) == 1 ? 1 : 0;
}

int objState::init()
{
    return runEdgeFunction(m_init);
}

int objState::term()
{
    return runEdgeFunction(m_term);
}

int objState::update()
{
    // While m_next is the state itself, the Update function runs, and only an answer of 0 counts
    // as failure, unlike Init and Term, which must answer 1.
    if (m_next == this) {
        if (m_update && m_update->function() &&
            m_update->call(this, m_machine, m_machine ? m_machine->user() : nullptr) == 0)
            return 0;
    } else if (m_next) {
        // This state stays running below its new current descendant and
        // resumes when that one ends.
        if (m_machine)
            m_machine->setCurrentState(m_next);
    } else {
        // A null m_next asks for the end. The Update function is not run, and tick goes on to Term
        // in the same step.
        m_phase = ENDED;
    }
    return 1;
}

// One call can pass through several phases: a fresh state runs Init and Update in its first tick.
int objState::tick()
{
    if (m_phase == NOT_ENTERED) {
        // Init is tried again at the next tick.
        if (init() != 1)
            return 0;
        m_phase = RUNNING;
    }
    if ((m_phase == NOT_ENTERED || m_phase == RUNNING) && update() != 1)
        return 0;
    if (m_phase != ENDED)
        return 1;
    // On failure the phase stays ENDED, so the next tick skips Init and Update and tries Term
    // again.
    if (term() != 1)
        return 0;
    // The parent becomes current again, and setCurrentState points its m_next back at itself, so a
    // parent still RUNNING resumes updating without a new Init. For a state directly below the
    // machine this passes null, leaving no current state.
    if (m_machine)
        m_machine->setCurrentState(parentState());
    return 1;
}
