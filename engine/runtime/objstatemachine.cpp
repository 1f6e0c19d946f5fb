#include "engine/runtime/objstatemachine.h"

#include "engine/common/hashtable.h"
#include "engine/platform/log.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/objstatefunc.h"
#include "engine/runtime/objstatefuncparam.h"

namespace {

void objStateMachineDeclare(objType* type)
{
    type->setFlags(objType::NOT_CREATABLE);
}

bool isState(const Object* object)
{
    return object && object->getType()->isA(&objState::s_type);
}

// Runs a chain builder with the function's "State" argument; 0 without one.
int buildWithArgument(objStateFunc* function, objStateMachine* machine, int (objStateMachine::*build)(const char*))
{
    Object* found = Object::find(function, &objStateFuncParam::s_type, "State", 1);
    if (!found || !machine)
        return 0;
    const char* value = static_cast<objStateFuncParam*>(found)->value();
    return (machine->*build)(value ? value : "");
}

const objStateFunctionRegistrar g_functions[] = {
    {"objStateMachine::navigate", objStateMachine::navigate},
    {"objStateMachine::setState", objStateMachine::setState},
    {"objStateMachine::pushState", objStateMachine::pushState},
    {"objStateMachine::popState", objStateMachine::popState},
};

}  // namespace

objType objStateMachine::s_type("objStateMachine", &Object::s_type, objCreate<objStateMachine>, objStateMachineDeclare);

objStateMachine::objStateMachine() : m_user(nullptr), m_current(nullptr), m_chain(), m_client(-1) { }

objStateMachine::~objStateMachine()
{
    clearChain();
    m_current = nullptr;
    // Here, not in Object's destructor: the states forget themselves in this
    // machine while it still is one.
    deleteChildren();
}

int objStateMachine::addChild(Object* child, Object* after)
{
    if (!Object::addChild(child, after))
        return 0;
    if (isState(child))
        objState::setMachine(static_cast<objState*>(child), this);
    return 1;
}

const char* objStateMachine::displayName() const
{
    return getName()[0] ? getName() : "Untitled";
}

int objStateMachine::chainPending(const char* verb, const char* name) const
{
    if (!m_chain.count())
        return 0;
    logError("StateMachine[ %s ]: Failed to %s state '^Y%s^^'. A navigation chain already exists.\f", displayName(),
        verb, name);
    return 1;
}

enClientLocal* objStateMachine::getClient() const
{
    Engine* engine = Engine::s_instance();
    return (m_client >= 0 && engine) ? engine->getClient(m_client) : nullptr;
}

void objStateMachine::setCurrentState(objState* state)
{
    m_current = state;
    if (!state)
        return;
    if (state->m_phase == objState::ENDED)
        state->m_phase = objState::NOT_ENTERED;
    state->m_next = state;
}

// ---- files ----

int objStateMachine::loadStates(const char* path)
{
    // Read aside first, so a refused file leaves nothing behind.
    Object holder;
    int status = 0;
    Object::load(path, &holder, 0, &status);
    const char* shown = path ? path : "";
    if (status < 0) {
        logError("objStateMachine::loadStates( ^Y%s^^ ): Failed to read file.\f", shown);
        return 0;
    }
    if (status > 0) {
        logError("objStateMachine::loadStates( ^Y%s^^ ): %d objects could not be made.\f", shown, status);
        return 0;
    }
    int states = 0;
    for (const ObjectNode* n = holder.firstChildNode(); n; n = n->next)
        states += isState(n->child) ? 1 : 0;
    if (!states) {
        logError("objStateMachine::loadStates( ^Y%s^^ ): File holds no states.\f", shown);
        return 0;
    }
    while (const ObjectNode* n = holder.firstChildNode())
        if (!addChild(n->child, nullptr))
            delete n->child;
    return 1;
}

// ---- stepping ----

void objStateMachine::clearChain()
{
    while (m_chain.head())
        memFree(MEM_OBJECT, m_chain.popFront());
}

void objStateMachine::removeHead()
{
    if (m_chain.head())
        memFree(MEM_OBJECT, m_chain.popFront());
}

void objStateMachine::append(objState* target)
{
    ChainEntry* entry = static_cast<ChainEntry*>(memAlloc(MEM_OBJECT, sizeof(ChainEntry)));
    entry->target = target;
    entry->started = false;
    m_chain.append(entry);
}

void objStateMachine::_forgetState(const objState* state)
{
    // A chain is built from the current state, and a navigation through a
    // state that is gone cannot be carried out: either way it is dropped.
    bool drop = m_current == state;
    if (drop)
        m_current = nullptr;
    for (const Chain::Node* n = m_chain.head(); n && !drop; n = n->next)
        drop = n->value->target == state;
    if (drop)
        clearChain();
}

int objStateMachine::_advance()
{
    // Without a current state an entry without target has nothing left to end.
    while (!m_current && m_chain.head() && !m_chain.head()->value->target)
        removeHead();
    const Chain::Node* head = m_chain.head();
    if (!head || head->value->started)
        return 0;
    ChainEntry* entry = head->value;
    entry->started = true;
    if (!m_current) {
        // Becoming current is the whole step, so it is done at once: left
        // for the tick to finish, an entry whose first tick failed would
        // stay at the head for ever and block every later request.
        setCurrentState(entry->target);
        removeHead();
        return 1;
    }
    // With a current state whose parent is the target, or without a
    // target, the current state ends and the machine returns to its parent.
    m_current->m_next = (!entry->target || m_current->getParent() == entry->target) ? nullptr : entry->target;
    return 0;
}

int objStateMachine::update()
{
    objState* before = m_current;
    if (_advance())
        before = m_current;
    if (!m_current || m_current->tick() != 1)
        return 0;
    if (m_current == before)
        return 1;
    // The head entry has been carried out.
    removeHead();
    if (!m_current)
        _advance();
    return 1;
}

// ---- chain builders ----

objState* objStateMachine::findChildState(Object* parent, const char* name) const
{
    if (!parent || !name)
        return nullptr;
    for (const ObjectNode* n = parent->firstChildNode(); n; n = n->next)
        if (isState(n->child) && compareNames(n->child->getName(), name) == 0)
            return static_cast<objState*>(n->child);
    return nullptr;
}

int objStateMachine::_navigate(const char* path)
{
    const char* shown = path ? path : "";
    if (chainPending("set", shown))
        return 0;
    Object* found = Object::find(this, &objState::s_type, shown, 1);
    if (!found) {
        logError("StateMachine[ %s ]: Failed to set state '^Y%s^^'. State does not exist.\f", displayName(), shown);
        return 0;
    }
    objState* target = static_cast<objState*>(found);
    if (target == m_current)
        return 1;
    objState* common = nullptr;
    for (objState* s = m_current; s && !common; s = s->parentState())
        for (objState* t = target; t && !common; t = t->parentState())
            if (s == t)
                common = s;
    // Into a descendant of the current state the machine hands over directly:
    // ending the states above it first would leave the target below a state
    // that has ended.
    if (m_current && common != m_current) {
        for (objState* s = m_current->parentState(); s; s = s->parentState()) {
            append(s);
            if (s == common)
                break;
        }
        if (!common)
            append(nullptr);
    }
    // The states below the common ancestor, outermost first. A target that is
    // the common ancestor itself is reached by the exits alone: naming it once
    // more would leave an entry that never completes.
    int depth = 0;
    for (objState* t = target; t != common; t = t->parentState())
        ++depth;
    for (int level = depth - 1; level >= 0; --level) {
        objState* t = target;
        for (int i = 0; i < level; ++i)
            t = t->parentState();
        append(t);
    }
    return 1;
}

int objStateMachine::_pushState(const char* name)
{
    const char* shown = name ? name : "";
    if (chainPending("push", shown))
        return 0;
    objState* found = findChildState(m_current ? static_cast<Object*>(m_current) : this, shown);
    if (!found) {
        if (m_current)
            logError("StateMachine[ %s ]: Failed to push state '^Y%s^^'. State not found in state '^Y%s^^'.\f",
                displayName(), shown, m_current->getName());
        else
            logError("StateMachine[ %s ]: Failed to push state '^Y%s^^'. State not found.\f", displayName(), shown);
        return 0;
    }
    append(found);
    return 1;
}

int objStateMachine::_setState(const char* name)
{
    const char* shown = name ? name : "";
    if (chainPending("set", shown))
        return 0;
    if (!m_current)
        return _pushState(name);
    objState* found = findChildState(m_current->getParent(), shown);
    if (!found) {
        logError("StateMachine[ %s ]: Failed to set state '^Y%s^^'. State not found.\f", displayName(), shown);
        return 0;
    }
    if (found == m_current)
        return 1;
    append(m_current->parentState());
    append(found);
    return 1;
}

int objStateMachine::_popState()
{
    if (!m_current) {
        logError("StateMachine[ %s ]: Failed to pop state. There is no current state.\f", displayName());
        return 0;
    }
    if (m_chain.count()) {
        logError("StateMachine[ %s ]: Failed to pop state '^Y%s^^'. A navigation chain already exists.\f",
            displayName(), m_current->getName());
        return 0;
    }
    append(m_current->parentState());
    return 1;
}

// ---- registered functions ----

int objStateMachine::navigate(objStateFunc* function, objState*, objStateMachine* machine, void*)
{
    return buildWithArgument(function, machine, &objStateMachine::_navigate);
}

int objStateMachine::setState(objStateFunc* function, objState*, objStateMachine* machine, void*)
{
    return buildWithArgument(function, machine, &objStateMachine::_setState);
}

int objStateMachine::pushState(objStateFunc* function, objState*, objStateMachine* machine, void*)
{
    return buildWithArgument(function, machine, &objStateMachine::_pushState);
}

int objStateMachine::popState(objStateFunc*, objState*, objStateMachine* machine, void*)
{
    return machine ? machine->_popState() : 0;
}
