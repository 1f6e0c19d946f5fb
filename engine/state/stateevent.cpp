/*
 * Gives a nested-machine state handlers that are looked up by event type and target. They live in
 * a two-level list, types holding handlers, and commands are stored there too under the type
 * "Command". load() adds handlers from the child groups after the base class has loaded, derive()
 * copies those of a base state, and _dispatchEvent() finds one and runs its binding. The state
 * owns both levels and frees them in its destructor.
 */
#include "engine/state/stateevent.h"

#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"

const char StateEvent::s_typeName[] = "StateEvent";

namespace {

// Serves both as the group keyword and as the type name commands are filed under, so an event
// whose type is "Command" lands in the same list.
const char* const COMMAND = "Command";

}  // namespace

StateEvent::StateEvent() : m_types(nullptr) { }

StateEvent::~StateEvent()
{
    freeTypes();
}

void StateEvent::freeTypes()
{
    // Each entry is unlinked before it is freed, and a type's handlers go before the type, since
    // the type holds the only pointer to them.
    while (m_types) {
        EventType* type = m_types;
        m_types = type->next;
        while (type->handlers) {
            Handler* handler = type->handlers;
            type->handlers = handler->next;
            memFree(MEM_STATE, handler);
        }
        memFree(MEM_STATE, type);
    }
}

const StateEvent::EventType* StateEvent::findType(const char* type) const
{
    // Null in gives null out, and findHandler() accepts a null type, so the two calls can be
    // chained without a check between them.
    if (!type)
        return nullptr;
    for (const EventType* t = m_types; t; t = t->next)
        if (compareNames(t->name, type) == 0)
            return t;
    return nullptr;
}

const StateEvent::Handler* StateEvent::findHandler(const EventType* type, const char* target)
{
    if (!type || !target)
        return nullptr;
    for (const Handler* h = type->handlers; h; h = h->next)
        if (compareNames(h->target, target) == 0)
            return h;
    return nullptr;
}

StateEvent::EventType* StateEvent::findOrAddType(const char* type)
{
    return stateFindOrAddNamed(&m_types, &EventType::name, type);
}

StateEvent::Handler* StateEvent::findOrAddHandler(EventType* type, const char* target)
{
    bool added = false;
    Handler* handler = stateFindOrAddNamed(&type->handlers, &Handler::target, target, &added);
    // New entries arrive zeroed, so the flag has to be raised here. A handler that already existed
    // keeps the flag it had.
    if (added)
        handler->enabled = 1;
    return handler;
}

// The function and the optional argument are header values from functionIndex on.
int StateEvent::loadHandler(GVFileIter* cursor, const char* type, const char* target, int functionIndex)
{
    // The flag only picks the wording of the errors; commands and events are stored the same way.
    const bool command = compareNames(type, COMMAND) == 0;
    EventType* eventType = findOrAddType(type);
    if (!eventType) {
        if (command)
            logError("StateEvent::_loadCommand(): Failed to create command handler.\f");
        else
            logError("StateEvent::_loadEvent(^B%s^^): Failed to create event type.\f", type);
        return 0;
    }
    Handler* handler = findOrAddHandler(eventType, target);
    if (!handler) {
        if (command)
            logError("StateEvent::_loadCommand(^B%s^^): Failed to create command:^B%s^^.\f", m_name, target);
        else
            logError("StateEvent::_loadEvent(^B%s^^): Failed to create event target:^B%s^^.\f", type, target);
        return 0;
    }
    // Stays null when the name is missing or unknown. The handler is still stored, replacing an
    // inherited function, and _dispatchEvent() then treats the event as not handled.
    StateFunction function = nullptr;
    const StateFunction none = nullptr;
    cursor->indexedCustom(functionIndex, &s_stateEventFuncType, &function, &none);
    handler->binding.function = function;
    char argument[StateBinding::ARGUMENT_SIZE];
    // When no argument is read, the handler keeps its text: empty for a new one, the inherited
    // text for one that derive() copied.
    if (cursor->indexedStringBuffer(functionIndex + 1, argument, sizeof(argument), nullptr) == GVFileIter::READ)
        stateCopyText(handler->binding.argument, argument, sizeof(handler->binding.argument));
    return 1;
}

// Child groups "Event" (type, target, function, argument) and "Command"
// (target, function, argument) carry their values on the header line. Written
// without quotes ("Command Play fn arg") the parser takes the first word as
// the group's type and the second as its name; that form is read too.
int StateEvent::load(StateMachine* machine, GVFileIter* cursor)
{
    // The base class goes first, so handlers derived during its load are already on the list and a
    // group with the same type and target overwrites them.
    if (!StateSM::load(machine, cursor))
        return 0;
    if (!cursor->firstGroup())
        return 1;
    do {
        const char* name = cursor->groupName();
        const char* kind = cursor->groupType();
        // Decides where the header values start. Untyped, an event has type 0, target 1, function
        // 2 and argument 3. For "Event Hit Door fn arg" the type Hit is the group name, so Door is
        // value 0, fn 1 and arg 2. "Command Play fn arg" starts with fn at 0.
        const bool typed = kind != nullptr;
        if (!typed)
            kind = name;
        // In a do-while loop continue jumps to the condition, so nextGroup() still moves on and
        // the loop cannot stick on a skipped group.
        if (!kind || !name)
            continue;
        const bool command = compareNames(kind, COMMAND) == 0;
        if (!command && compareNames(kind, "Event") != 0)
            continue;
        char type[NAME_SIZE];
        char target[NAME_SIZE];
        int index = 0;
        if (command) {
            stateCopyText(type, COMMAND, sizeof(type));
        } else if (typed) {
            stateCopyText(type, name, sizeof(type));
        } else {
            cursor->indexedStringBuffer(index++, type, sizeof(type), "");
        }
        if (typed && command)
            stateCopyText(target, name, sizeof(target));
        else
            cursor->indexedStringBuffer(index++, target, sizeof(target), "");
        // The result is not used: a handler that cannot be created is logged and the remaining
        // groups are still read.
        loadHandler(cursor, type, target, index);
    } while (cursor->nextGroup());
    cursor->endGroupIteration();
    return 1;
}

int StateEvent::derive(State* base, const char* baseName)
{
    if (!StateSM::derive(base, baseName))
        return 0;
    // A base of another class is allowed and simply brings no handlers. The test also has to
    // precede the cast below.
    if (!base || !base->isA(s_typeName))
        return 1;
    const StateEvent* source = static_cast<const StateEvent*>(base);
    for (const EventType* t = source->m_types; t; t = t->next) {
        // Names and bindings are copied into entries of this state, so the two states share no
        // memory. Adding at the head reverses the order, which does not matter because lookup goes
        // by name.
        EventType* type = findOrAddType(t->name);
        if (!type)
            continue;
        for (const Handler* h = t->handlers; h; h = h->next) {
            Handler* handler = findOrAddHandler(type, h->target);
            if (!handler)
                continue;
            handler->binding = h->binding;
            handler->enabled = 1;
        }
    }
    return 1;
}

void StateEvent::setEventEnabled(const char* type, const char* target, int enabled)
{
    // The cast only removes the const that the shared lookup adds; the handler belongs to this
    // state. An unknown type or target changes nothing.
    Handler* handler = const_cast<Handler*>(findHandler(findType(type), target));
    if (handler)
        handler->enabled = enabled ? 1 : 0;
}

void StateEvent::setCommandEnabled(const char* target, int enabled)
{
    setEventEnabled(COMMAND, target, enabled);
}

int StateEvent::_dispatchEvent(
    StateEvent* state, const char* type, const char* target, StateMachine* machine, void* owner, int* status)
{
    if (!state)
        return 0;
    const Handler* handler = findHandler(state->findType(type), target);
    // Returning 0 for an unknown target or a null function lets StateMachine::sendEvent() offer
    // the event to the nested machine.
    if (!handler || !handler->binding.function)
        return 0;
    return handler->binding.call(state, machine, owner, status) ? 1 : 0;
}

int StateEvent::event_defaultCb(State*, StateMachine*, void*, int*, const char**)
{
    // Reports the event as handled without doing anything, which keeps sendEvent() from passing it
    // on to the nested machine.
    return 1;
}
