/*
 * Keeps, for one player's copy of a device, a state per input with a linked list of the context
 * items bound to it. Binding a context adds entries to those lists and unbinding frees them. An
 * event arrives through the on... method for its type, which walks the input's list in order,
 * passes over entries of another kind or behind a closed gate, and calls handlers until one
 * consumes the event. A handler may change the list it is called from, so a walk goes on only
 * after checking that its entry is still there. Most methods then store the new value, which later
 * events and modifier checks read.
 */
#include "engine/input/inpdeviceinstance.h"

#include "engine/input/inpcontext.h"
#include "engine/input/inpdevice.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inpsubsystem.h"

namespace {

void freeEntries(inpBindEntry* entry)
{
    while (entry) {
        // The link is read first because the entry is gone after memFree.
        inpBindEntry* next = entry->next;
        memFree(MEM_MAIN, entry);
        entry = next;
    }
}

bool hasModifier(const inpBinding* binding)
{
    return binding->modifierDevice != -1;
}

}  // namespace

// The state owns its entries, but not the items, bindings and listeners they point to.
inpInputState::~inpInputState()
{
    freeEntries(entries);
}

inpDeviceInstance::inpDeviceInstance(inpDevice* device)
    : m_output(nullptr),
      m_outputUser(nullptr),
      m_states(STATE_BLOCK, STATE_BLOCK),
      m_device(device),
      m_manager(nullptr),
      m_registered(0)
{
    m_states._addData(STATE_BLOCK);
}

inpDeviceInstance::~inpDeviceInstance()
{
    // Inside a destructor this virtual call resolves to this class's version, so an override in a
    // derived class does not run.
    unbindAll();
    // Neither the manager nor the subsystem may keep a deleted instance.
    if (m_manager)
        m_manager->forgetDevice(this);
    if (inpSubsystem* input = inpSubsystem::s_running())
        input->unassignInstance(this);
}

void inpDeviceInstance::addState(const inpInput* input)
{
    // The state sits at the input's own index, so events and bindings find it by number. When
    // allocAt reports failure nothing is written.
    if (m_states.allocAt(input->index) < 0)
        return;
    inpInputState* state = m_states.get(input->index);
    // Only the pointer is kept, and releaseButtons reads the kind through it, so the device's
    // record must outlive this state.
    state->input = input;
    state->rangeFlag = input->rangeFlag & 1;
    state->entries = nullptr;
    state->values[0].i = state->values[1].i = state->values[2].i = 0;
}

void inpDeviceInstance::setOutput(OutputCallback callback, void* user)
{
    m_output = callback;
    m_outputUser = user;
}

void inpDeviceInstance::output(int channel, float value)
{
    if (m_output)
        m_output(m_outputUser, channel, value);
}

// ---- binding ----

inpInputState* inpDeviceInstance::stateFor(const inpBinding* binding)
{
    // Null for a binding to another device or to no input, which lets the bind and unbind loops
    // run over a whole context and pick out this device's part.
    if (binding->device != m_device->id() || binding->input == -1)
        return nullptr;
    return m_states.get(binding->input);
}

void inpDeviceInstance::insertEntry(inpInputState* state, inpItem* item, inpBinding* binding, inpListener* listener)
{
    inpBindEntry* entry = static_cast<inpBindEntry*>(memAlloc(MEM_MAIN, sizeof(inpBindEntry)));
    entry->item = item;
    entry->binding = binding;
    entry->listener = listener;
    entry->pressed = 0;
    // Modifier bindings stand first; among one listener's entries the lower
    // priorities come first; a new entry goes before equal ones.
    inpBindEntry** link = &state->entries;
    // Walking the links rather than the entries makes insertion at the head no special case. With
    // plain entries of one listener at priorities 1 and 5, a new 3 passes the 1 and stops at the
    // 5, while a new 5 lands before the old one. An entry of another listener does not hold a
    // plain entry back, so the listener bound last comes before other listeners' plain entries.
    for (; *link; link = &(*link)->next) {
        const inpBindEntry* at = *link;
        const bool afterModifier = !hasModifier(binding) && hasModifier(at->binding);
        const bool afterLower = at->listener == listener && at->item->context->priority() < item->context->priority();
        if (!afterModifier && !afterLower)
            break;
    }
    entry->next = *link;
    *link = entry;
}

int inpDeviceInstance::bindContext(inpListener* listener, inpContext* context)
{
    if (!context)
        return 1;
    // With the parent's items inserted first, the context's own items land ahead of them where
    // priority and modifier use are equal.
    if (context->parent())
        bindContext(listener, context->parent());
    // An item carries its first binding inside it and chains the others. Each one that fits this
    // device gets its own entry, so an item can stand twice in one input's list.
    for (inpItem* item = context->items(); item; item = item->next)
        for (inpBinding* binding = &item->binding; binding; binding = binding->next)
            if (inpInputState* state = stateFor(binding))
                insertEntry(state, item, binding, listener);
    return 1;
}

void inpDeviceInstance::removeEntries(inpInputState* state, const inpItem* item, const inpListener* listener)
{
    // All entries of the item and listener go at once, whichever binding made them. The link moves
    // on only past an entry that stays, because after a removal it already points to the next one.
    for (inpBindEntry** link = &state->entries; *link;) {
        inpBindEntry* entry = *link;
        if (entry->item == item && entry->listener == listener) {
            *link = entry->next;
            memFree(MEM_MAIN, entry);
        } else {
            link = &entry->next;
        }
    }
}

void inpDeviceInstance::unbindContext(inpListener* listener, inpContext* context)
{
    // Covers the same chain of parents as bindContext. The order is free here, since removal does
    // not depend on it.
    for (; context; context = context->parent())
        for (inpItem* item = context->items(); item; item = item->next)
            for (inpBinding* binding = &item->binding; binding; binding = binding->next)
                if (inpInputState* state = stateFor(binding))
                    removeEntries(state, item, listener);
}

void inpDeviceInstance::unbindAll()
{
    for (int index = 0; index < m_states.total(); ++index) {
        if (inpInputState* state = m_states.get(index)) {
            freeEntries(state->entries);
            // The state lives on and can be bound again, so it must not keep a pointer to freed
            // entries.
            state->entries = nullptr;
        }
    }
}

// ---- dispatch ----

bool inpDeviceInstance::serves(const inpBindEntry* entry, int kind) const
{
    // Without a manager there is no gate to ask, and each listener is let through.
    return entry->item->kind == kind && entry->item->handler.button != nullptr &&
        (!m_manager || m_manager->admits(entry->listener));
}

// Passes when the binding has no modifier, when its device has no instance in
// this manager, or when the modifier is held.
bool inpDeviceInstance::modifierHeld(const inpBindEntry* entry) const
{
    const inpBinding* binding = entry->binding;
    if (!hasModifier(binding) || !m_manager)
        return true;
    // The modifier may belong to another device, so its state is read from that device's instance
    // in the same manager.
    inpDeviceInstance* other = m_manager->findInstance(binding->modifierDevice);
    if (!other)
        return true;
    // A modifier device without a resolved input can never count as held, so such an entry gets no
    // new press.
    if (binding->modifierInput == -1)
        return false;
    const inpInputState* modifier = other->m_states.get(binding->modifierInput);
    // onButton stores a value after its walk, so while a modifier's own press is being delivered
    // it still reads as not held.
    return modifier && modifier->values[0].i != 0;
}

bool inpDeviceInstance::listed(const inpInputState* state, const inpBindEntry* entry)
{
    // Compares addresses and never reads through the entry asked about, because that one may
    // already be freed.
    for (const inpBindEntry* e = state->entries; e; e = e->next)
        if (e == entry)
            return true;
    return false;
}

// Each entry remembers whether it got the press. When the first of two entries consumes a press of
// 1, only that one is marked, and the release of 0 skips the second.
int inpDeviceInstance::onButton(int user, int input, int value)
{
    inpInputState* state = m_states.get(input);
    if (!state)
        return 0;
    int consumed = 0;
    for (inpBindEntry* entry = state->entries; entry; entry = entry->next) {
        // A press let through before a gate closed still gets its release.
        const bool releasing =
            value == 0 && entry->pressed && entry->item->kind == INP_BUTTON && entry->item->handler.button != nullptr;
        if (!releasing && !serves(entry, INP_BUTTON))
            continue;
        // A repeated press, such as a second 1 without a 0 between, ends the whole walk at a
        // pressed entry without REPEAT, so the entries behind it do not see it either.
        if (value == state->values[0].i && entry->pressed) {
            if (!(entry->item->flags & inpItem::REPEAT))
                break;
        }
        // A release goes only to the entries that had the press, even when
        // their modifier was let go first.
        if (value == 0 && !entry->pressed)
            continue;
        // The modifier matters only for the first press. An entry already pressed keeps getting
        // values after its modifier is let go.
        if (!modifierHeld(entry) && !entry->pressed)
            continue;
        // Set before the call, because the handler may free the entry.
        entry->pressed = value != 0;
        consumed = entry->item->handler.button(user, entry->listener, entry->item, value) != 0;
        // A handler may unbind its own context (a dialog that closes on the
        // press): the entry is freed then, and the walk ends with it.
        if (consumed || !listed(state, entry))
            break;
    }
    // Stored whether or not a handler took the value, since modifierHeld and releaseButtons rely
    // on the button's real state.
    state->values[0].i = value;
    return consumed;
}

// Stores no values, so a pair equal to the last one is delivered again. The return on consumption
// comes before the entry is touched again.
int inpDeviceInstance::onPair(int user, int input, int a, int b)
{
    inpInputState* state = m_states.get(input);
    if (!state)
        return 0;
    for (inpBindEntry* entry = state->entries; entry; entry = entry->next) {
        if (!serves(entry, INP_PAIR) || !modifierHeld(entry))
            continue;
        if (entry->item->handler.pair(user, entry->listener, entry->item, a, b))
            return 1;
        if (!listed(state, entry))
            break;
    }
    return 0;
}

// A result of 1 makes the manager drop the waiting events that name this one as their source.
int inpDeviceInstance::onCharacter(int user, int input, int value)
{
    inpInputState* state = m_states.get(input);
    if (!state)
        return 0;
    for (inpBindEntry* entry = state->entries; entry; entry = entry->next) {
        if (!serves(entry, INP_CHAR) || !modifierHeld(entry))
            continue;
        if (entry->item->handler.character(user, entry->listener, entry->item, value))
            return 1;
        if (!listed(state, entry))
            break;
    }
    return 0;
}

// Flag 0 means 0 to 1, flag 1 means -1 to 1; values are moved into the input's range.
void inpDeviceInstance::convertRange(float* values, int count, int eventFlag, int inputFlag)
{
    // Only the lowest bit of each flag counts. An event value of -0.5 with flag 1 becomes 0.25 for
    // an input with flag 0, and 0.25 goes back to -0.5 the other way.
    if ((eventFlag & 1) == (inputFlag & 1))
        return;
    for (int i = 0; i < count; ++i)
        values[i] = (eventFlag & 1) ? (values[i] + 1.0f) * 0.5f : values[i] * 2.0f - 1.0f;
}

int inpDeviceInstance::onTrigger(int user, int input, float x, int rangeFlag)
{
    inpInputState* state = m_states.get(input);
    if (!state)
        return 0;
    // Converted before the comparison below, because the stored value is in the input's range too.
    convertRange(&x, 1, rangeFlag, state->rangeFlag);
    int consumed = 0;
    for (inpBindEntry* entry = state->entries; entry; entry = entry->next) {
        if (!serves(entry, INP_TRIGGER))
            continue;
        // An unchanged value stops the walk at the first serving entry without REPEAT, even if
        // REPEAT entries follow. A new state holds 0, so a first event of 0 counts as unchanged.
        if (x == state->values[0].f && !(entry->item->flags & inpItem::REPEAT))
            break;
        if (!modifierHeld(entry))
            continue;
        consumed = entry->item->handler.trigger(user, entry->listener, entry->item, x) != 0;
        if (consumed || !listed(state, entry))
            break;
    }
    state->values[0].f = x;
    return consumed;
}

int inpDeviceInstance::onAxis(int user, int input, float x, float y, int rangeFlag)
{
    inpInputState* state = m_states.get(input);
    if (!state)
        return 0;
    float v[2] = {x, y};
    convertRange(v, 2, rangeFlag, state->rangeFlag);
    int consumed = 0;
    for (inpBindEntry* entry = state->entries; entry; entry = entry->next) {
        if (!serves(entry, INP_AXIS))
            continue;
        // Both parts must match to count as unchanged: going from (0.5, 0) to (0.5, 0.1) is
        // delivered.
        if (v[0] == state->values[0].f && v[1] == state->values[1].f && !(entry->item->flags & inpItem::REPEAT))
            break;
        if (!modifierHeld(entry))
            continue;
        consumed = entry->item->handler.axis(user, entry->listener, entry->item, v[0], v[1]) != 0;
        if (consumed || !listed(state, entry))
            break;
    }
    state->values[0].f = v[0];
    state->values[1].f = v[1];
    return consumed;
}

// Makes no comparison with the stored values, so entries are offered every event, even one equal
// to the last.
int inpDeviceInstance::onMotion(int user, int input, float x, float y, float z, int rangeFlag)
{
    inpInputState* state = m_states.get(input);
    if (!state)
        return 0;
    float v[3] = {x, y, z};
    convertRange(v, 3, rangeFlag, state->rangeFlag);
    int consumed = 0;
    for (inpBindEntry* entry = state->entries; entry; entry = entry->next) {
        if (!serves(entry, INP_MOTION))
            continue;
        consumed = entry->item->handler.motion(user, entry->listener, entry->item, v[0], v[1], v[2]) != 0;
        if (consumed || !listed(state, entry))
            break;
    }
    for (int i = 0; i < 3; ++i)
        state->values[i].f = v[i];
    return consumed;
}

// Sets the range that later events are converted into. Values already stored are not converted.
void inpDeviceInstance::setRangeFlag(int input, int rangeFlag)
{
    if (inpInputState* state = m_states.get(input))
        state->rangeFlag = rangeFlag & 1;
}

void inpDeviceInstance::releaseButtons(int user)
{
    for (int index = 0; index < m_states.total(); ++index) {
        const inpInputState* state = m_states.get(index);
        // Goes through onButton so that handlers see an ordinary release. That also stores 0, so a
        // second call finds nothing held. The kind is tested first because other inputs may keep
        // floats in the same union.
        if (state && state->input->kind == INP_BUTTON && state->values[0].i != 0)
            onButton(user, index, 0);
    }
}

// ---- touches ----

void inpDeviceInstance::deliverTouches(int user, inpInputState* state)
{
    for (inpBindEntry* entry = state->entries; entry; entry = entry->next) {
        if (!serves(entry, INP_TOUCHES) || !modifierHeld(entry))
            continue;
        if (entry->item->handler.touches(user, entry->listener, entry->item, &state->touchEvent) ||
            !listed(state, entry))
            break;
    }
    inpTouchEvent::PointList& tracked = state->touchEvent.touches;
    // Ended fingers are freed only after the walk, so handlers see the ENDED phase once. The next
    // node is read before removal, and previous moves only past nodes that stay, as the list needs
    // the true predecessor.
    for (inpTouchEvent::PointList::Node *node = tracked.head(), *previous = nullptr; node;) {
        inpTouchEvent::PointList::Node* next = node->next;
        if (node->value->phase == inpTouchPoint::ENDED)
            memFree(MEM_MAIN, tracked.remove(node, previous));
        else
            previous = node;
        node = next;
    }
}

namespace {

inpTouchPoint* findTouch(const inpTouchEvent& event, const void* identity)
{
    // Identities are compared as plain addresses and never read through.
    for (inpTouchEvent::PointList::Node* node = event.touches.head(); node; node = node->next)
        if (node->value->identity == identity)
            return node->value;
    return nullptr;
}

}  // namespace

// Merges the posted fingers into the tracked ones. With A and B tracked and B and C posted, A is
// marked ENDED and delivered along with B's old data, then freed. After that B is updated, C is
// added, and both go out with the posted action.
int inpDeviceInstance::onTouches(int user, int input, inpTouchEvent* posted)
{
    inpInputState* state = m_states.get(input);
    if (!state || !posted) {
        // The posted event is taken over on this path too, so the caller must not free it.
        memDelete(MEM_MAIN, posted);
        return 0;
    }
    inpTouchEvent& tracked = state->touchEvent;
    // A finger the platform no longer reports (a lost end) ends in a delivery of its own.
    bool lost = false;
    for (inpTouchEvent::PointList::Node* node = tracked.touches.head(); node; node = node->next) {
        if (!findTouch(*posted, node->value->identity)) {
            node->value->phase = inpTouchPoint::ENDED;
            lost = true;
        }
    }
    if (lost) {
        tracked.action = inpTouchEvent::ENDED;
        deliverTouches(user, state);
    }
    for (inpTouchEvent::PointList::Node* node = posted->touches.head(); node; node = node->next) {
        const inpTouchPoint* point = node->value;
        if (inpTouchPoint* known = findTouch(tracked, point->identity)) {
            known->phase = point->phase;
            known->tapCount = point->tapCount;
            known->x = point->x;
            known->y = point->y;
            known->previousX = point->previousX;
            known->previousY = point->previousY;
            known->identity = point->identity;
            known->flag = 0;
            continue;
        }
        // Read before addPoint changes the list. A finger is primary only if no other is tracked
        // when it arrives: if A comes first and B second, B stays non-primary after A is lifted.
        const bool first = tracked.touches.count() == 0;
        inpTouchPoint* copy = tracked.addPoint();
        *copy = *point;
        copy->primary = first ? 1 : 0;
    }
    tracked.action = posted->action;
    deliverTouches(user, state);
    memDelete(MEM_MAIN, posted);
    return 0;
}
