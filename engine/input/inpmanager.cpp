/*
 * Queues one player's input events and hands them out to the device instances, in posting order,
 * when update runs. Events live in pool slots that are taken on posting and given back after
 * dispatch. The manager also records each bound pair of listener and context and applies it to all
 * its instances. That record is what the instances' entries are rebuilt from when a device is
 * added. Rumble gathers between updates and goes out at the end of each.
 */
#include "engine/input/inpmanager.h"

#include <vector>

#include "engine/common/hashtable.h"
#include "engine/input/inpcontext.h"
#include "engine/input/inpdevice.h"
#include "engine/input/inpsubsystem.h"
#include "engine/platform/log.h"

inpManager::inpManager(int userValue)
    : m_userValue(userValue),
      m_eventPool(EVENT_BLOCK, EVENT_BLOCK),
      m_bindingCount(0),
      m_callbackUser(nullptr),
      m_added(nullptr),
      m_removed(nullptr),
      m_gate(nullptr),
      m_gateUser(nullptr),
      m_rumble {0.0f, 0.0f},
      m_next(nullptr)
{
    m_eventPool._addData(EVENT_BLOCK);
}

inpManager::~inpManager()
{
    // Queued touch events belong to the input system once posted.
    while (m_events.head())
        release(m_events.popFront());
    while (m_bindings.head())
        memFree(MEM_MAIN, m_bindings.popFront());
    // Instances are not deleted here. Those that still point to this manager are detached, so they
    // do not call into it later.
    for (InstanceList::Node* node = m_instances.head(); node; node = node->next)
        if (node->value->manager() == this)
            node->value->setManager(nullptr);
}

// ---- events ----

inpEvent* inpManager::allocEvent(inpDeviceInstance* instance, int input, int type)
{
    // With no context bound there is nobody to handle an event, so none is queued. Callers must
    // expect null here as well as when the pool has no slot.
    if (m_bindingCount == 0)
        return nullptr;
    const int slot = m_eventPool.alloc();
    if (slot < 0)
        return nullptr;
    inpEvent* event = m_eventPool.get(slot);
    // Every field is set, because a reused slot still holds what its last event left there.
    event->instance = instance;
    event->input = input;
    event->poolIndex = slot;
    event->type = type;
    event->source = nullptr;
    event->values[0].i = event->values[1].i = event->values[2].i = 0;
    event->touches = nullptr;
    event->rangeFlag = 0;
    m_events.append(event);
    return event;
}

// The event is already queued when it is returned, and the pointer is good only until update has
// released it.
inpEvent* inpManager::postEvent(inpDeviceInstance* instance, int input, int value)
{
    inpEvent* event = allocEvent(instance, input, INP_BUTTON);
    if (event)
        event->values[0].i = value;
    return event;
}

// Ownership of the touch event passes only on success. After a null result it is still the
// caller's.
inpEvent* inpManager::postTouchEvent(inpDeviceInstance* instance, int input, inpTouchEvent* touches)
{
    inpEvent* event = allocEvent(instance, input, INP_TOUCHES);
    if (event)
        event->touches = touches;
    return event;
}

// Gives the slot back, with the touch event nobody took.
void inpManager::release(inpEvent* event)
{
    memDelete(MEM_MAIN, event->touches);
    event->touches = nullptr;
    m_eventPool.free(event->poolIndex);
}

void inpManager::addRumble(int channel, float amount)
{
    // Amounts add up without a limit here: 0.25 and 0.5 on one channel give 0.75. Only the lowest
    // bit selects, so channel 2 lands on channel 0.
    m_rumble[channel & 1] += amount;
}

// ---- context bindings ----

inpManager::ContextBinding* inpManager::findBinding(
    inpListener* listener, inpContext* context, BindingList::Node** previous) const
{
    // The predecessor is handed out because removal from the list needs it. It is null for a match
    // at the head, and left untouched when nothing matches.
    BindingList::Node* before = nullptr;
    for (BindingList::Node* node = m_bindings.head(); node; before = node, node = node->next) {
        if (node->value->listener == listener && node->value->context == context) {
            if (previous)
                *previous = before;
            return node->value;
        }
    }
    return nullptr;
}

int inpManager::bindContext(inpListener* listener, inpContext* context)
{
    // A pair is held once, so a single unbindContext undoes it however often the bind was tried.
    if (findBinding(listener, context, nullptr)) {
        logWarning("inpManager::bindContext(): Binding already exists for: ^C%s^^\f", context ? context->name() : "");
        return 0;
    }
    int result = 1;
    // Every instance is asked even after one has returned 0, and the pair is recorded in either
    // case.
    for (InstanceList::Node* node = m_instances.head(); node; node = node->next)
        result &= node->value->bindContext(listener, context);
    ++m_bindingCount;
    ContextBinding* binding = static_cast<ContextBinding*>(memAlloc(MEM_MAIN, sizeof(ContextBinding)));
    binding->listener = listener;
    binding->context = context;
    m_bindings.append(binding);
    return result;
}

void inpManager::unbindContext(inpListener* listener, inpContext* context)
{
    BindingList::Node* previous = nullptr;
    ContextBinding* binding = findBinding(listener, context, &previous);
    if (!binding)
        return;
    // findBinding returns the record rather than its node, so the node is reached through the
    // predecessor.
    BindingList::Node* node = previous ? previous->next : m_bindings.head();
    memFree(MEM_MAIN, m_bindings.remove(node, previous));
    for (InstanceList::Node* each = m_instances.head(); each; each = each->next)
        each->value->unbindContext(listener, context);
    --m_bindingCount;
}

// ---- device instances ----

int inpManager::countInstances(const char* deviceName) const
{
    int count = 0;
    for (InstanceList::Node* node = m_instances.head(); node; node = node->next)
        if (compareNames(node->value->device()->name(), deviceName) == 0)
            ++count;
    return count;
}

void inpManager::addDevice(inpDeviceInstance* instance)
{
    // Done before this manager takes the instance, so that an earlier assignment is undone first.
    if (inpSubsystem* input = inpSubsystem::s_running())
        input->unassignInstance(instance);
    instance->setManager(this);
    m_instances.append(instance);
    const char* name = instance->device()->name();
    // The instance is already in the list, so a second keyboard is reported with a count of 2. Its
    // entries for this manager's contexts are not made until the rebinding below.
    if (m_added)
        m_added(m_callbackUser, name, countInstances(name));
    // Rebind everything so the new instance gets its entries and every
    // input's entry order follows the binding order again.
    std::vector<ContextBinding> pairs;
    // Works from a copy because both loops below change the list of pairs. All pairs are unbound
    // before the first is bound again, since an entry's place depends on which entries are already
    // there.
    for (BindingList::Node* node = m_bindings.head(); node; node = node->next)
        pairs.push_back(*node->value);
    for (const ContextBinding& pair : pairs)
        unbindContext(pair.listener, pair.context);
    for (const ContextBinding& pair : pairs)
        bindContext(pair.listener, pair.context);
}

// Only detaches, with no callback and no unbinding, which is why the instance's destructor can use
// it as well.
void inpManager::forgetDevice(inpDeviceInstance* instance)
{
    InstanceList::Node* previous = nullptr;
    for (InstanceList::Node* node = m_instances.head(); node; previous = node, node = node->next) {
        if (node->value == instance) {
            m_instances.remove(node, previous);
            break;
        }
    }
    instance->setManager(nullptr);
}

void inpManager::removeDevice(inpDeviceInstance* instance)
{
    // Comes first so that the count given to the callback no longer includes this instance. The
    // instance must still exist, as its name is read below.
    forgetDevice(instance);
    // Entries of this manager's listeners must not follow the instance elsewhere.
    instance->unbindAll();
    if (m_removed) {
        const char* name = instance->device()->name();
        m_removed(m_callbackUser, name, countInstances(name));
    }
}

void inpManager::setDeviceCallbacks(void* user, DeviceCallback added, DeviceCallback removed)
{
    m_callbackUser = user;
    m_added = added;
    m_removed = removed;
}

void inpManager::setGate(Gate gate, void* user)
{
    m_gate = gate;
    // Without a gate the user pointer is not kept.
    m_gateUser = gate ? user : nullptr;
}

// With several instances of one device, the one added first is found, so modifier checks look at
// that one.
inpDeviceInstance* inpManager::findInstance(int deviceId) const
{
    for (InstanceList::Node* node = m_instances.head(); node; node = node->next)
        if (node->value->device()->id() == deviceId)
            return node->value;
    return nullptr;
}

// ---- frame ----

void inpManager::dropSourcedBy(const inpEvent* source)
{
    // The source is compared by address. That works because update releases the source event only
    // after dispatch, so its slot cannot be reused for another event in the meantime.
    EventList::Node* previous = nullptr;
    for (EventList::Node* node = m_events.head(); node;) {
        EventList::Node* next = node->next;
        if (node->value->source == source)
            release(m_events.remove(node, previous));
        else
            previous = node;
        node = next;
    }
}

void inpManager::dispatch(inpEvent* event)
{
    Iterator<inpDeviceInstance*, MEM_MAIN> it(m_instances);
    for (; it.node(); it.next()) {
        inpDeviceInstance* instance = it.value();
        // The event's instance is looked up by address among the current ones. An event for an
        // instance that has left since posting is handed to nobody, and its pointer is not
        // followed.
        if (instance != event->instance)
            continue;
        const int input = event->input;
        const inpValue* v = event->values;
        switch (event->type) {
        case INP_BUTTON: instance->onButton(m_userValue, input, v[0].i); break;
        case INP_PAIR: instance->onPair(m_userValue, input, v[0].i, v[1].i); break;
        case INP_TRIGGER: instance->onTrigger(m_userValue, input, v[0].f, event->rangeFlag); break;
        case INP_AXIS: instance->onAxis(m_userValue, input, v[0].f, v[1].f, event->rangeFlag); break;
        case INP_CHAR:
            if (instance->onCharacter(m_userValue, input, v[0].i) == 1)
                dropSourcedBy(event);
            break;
        case INP_TOUCHES:
            // The instance frees the touch event; only one may take it.
            instance->onTouches(m_userValue, input, event->touches);
            // Cleared so that release does not delete it a second time.
            event->touches = nullptr;
            break;
        case INP_MOTION: instance->onMotion(m_userValue, input, v[0].f, v[1].f, v[2].f, event->rangeFlag); break;
        case INP_RANGE: instance->setRangeFlag(input, event->rangeFlag); break;
        default: break;
        }
    }
}

int inpManager::update()
{
    // Runs until the queue is empty, so events that handlers post during the update are still
    // handled in it.
    while (m_events.head()) {
        inpEvent* event = m_events.popFront();
        // An event with no instance and input -1 asks for all held buttons of all instances to be
        // released. With only one of the two, it goes through dispatch as usual.
        if (event->instance || event->input != -1) {
            dispatch(event);
        } else {
            Iterator<inpDeviceInstance*, MEM_MAIN> it(m_instances);
            for (; it.node(); it.next())
                it.value()->releaseButtons(m_userValue);
        }
        release(event);
    }
    // Both totals go to every instance, zeros included, and are then cleared. A lasting rumble
    // must therefore be added again before each update.
    for (InstanceList::Node* node = m_instances.head(); node; node = node->next) {
        node->value->output(0, m_rumble[0]);
        node->value->output(1, m_rumble[1]);
    }
    m_rumble[0] = m_rumble[1] = 0.0f;
    return 1;
}
