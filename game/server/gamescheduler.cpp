/*
 * Keeps timed events in a doubly linked list and calls one callback when their time is reached.
 * schedule appends at the tail, update walks from the oldest event and frees those that have fired
 * or been cancelled, and save and load carry the list through a byte buffer. Cancelling only marks
 * an event, so callbacks can cancel or clear while update is walking the list.
 */
#include "game/server/gamescheduler.h"

#include "engine/platform/memorymanager.h"

#include <cstring>

namespace {

void putWord(uint8_t*& cursor, uint32_t value)
{
    // Written byte by byte, so the saved form does not depend on the byte order of the machine.
    for (int i = 0; i < 4; ++i)
        *cursor++ = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getWord(const uint8_t*& cursor)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(*cursor++) << (8 * i);
    return value;
}

uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

}  // namespace

gameScheduler::gameScheduler()
    : m_callback(nullptr), m_userData(nullptr), m_first(nullptr), m_last(nullptr), m_nextId(0), m_updating(false)
{
}

gameScheduler::~gameScheduler()
{
    // Makes clear free the events instead of only marking them.
    m_updating = false;
    clear();
}

void gameScheduler::setCallback(gameSchedulerCallback function, void* data)
{
    m_callback = function;
    m_userData = data;
}

int32_t gameScheduler::schedule(int32_t kind, float trigger, float elapsed)
{
    gameSchedulerEvent* event = static_cast<gameSchedulerEvent*>(memAlloc(MEM_GAME, sizeof(gameSchedulerEvent)));
    *event = {m_nextId++, kind, elapsed, trigger, nullptr, m_last};
    if (m_last)
        m_last->next = event;
    else
        m_first = event;
    m_last = event;
    return event->id;
}

// Marked events stay in the list until the next update, and until then getSaveSize and save still
// count them.
void gameScheduler::cancel(int32_t kind)
{
    for (gameSchedulerEvent* e = m_first; e; e = e->next)
        if (e->kind == kind)
            e->kind = SCHEDULER_KIND_CANCELLED;
}

// Where a neighbour is missing, the list's own end pointer is moved instead. The event is freed,
// so its next pointer must be read beforehand.
void gameScheduler::_unlink(gameSchedulerEvent* event)
{
    (event->previous ? event->previous->next : m_first) = event->next;
    (event->next ? event->next->previous : m_last) = event->previous;
    memFree(MEM_GAME, event);
}

void gameScheduler::clear()
{
    // Inside update the walk holds a pointer to the next event: cancel
    // instead, so the walk frees them.
    if (m_updating) {
        for (gameSchedulerEvent* e = m_first; e; e = e->next)
            e->kind = SCHEDULER_KIND_CANCELLED;
        return;
    }
    while (m_first)
        _unlink(m_first);
}

void gameScheduler::_process(gameSchedulerEvent* event, float seconds)
{
    if (event->kind == SCHEDULER_KIND_CANCELLED) {
        _unlink(event);
        return;
    }
    if (event->trigger == SCHEDULER_TRIGGER_NEVER)
        return;
    event->elapsed += seconds;
    // With trigger 2.0 and elapsed 1.9, an update of 0.25 reaches 2.15 and fires.
    if (event->elapsed < event->trigger)
        return;
    if (m_callback)
        m_callback(m_userData, event);
    if (event->trigger == SCHEDULER_TRIGGER_EVERY_UPDATE)
        event->elapsed += 1.0f;
    else
        _unlink(event);
}

void gameScheduler::update(float seconds)
{
    m_updating = true;
    for (gameSchedulerEvent* e = m_first; e;) {
        // Read before _process, which may free e. An event scheduled by the last event's callback
        // therefore waits for the next update.
        gameSchedulerEvent* following = e->next;
        _process(e, seconds);
        e = following;
    }
    m_updating = false;
}

uint32_t gameScheduler::getSaveSize() const
{
    uint32_t count = 0;
    for (const gameSchedulerEvent* e = m_first; e; e = e->next)
        ++count;
    return 4 + 12 * count;
}

// Writes getSaveSize() bytes without a bound, so the caller must provide that much room. Ids are
// not saved; load hands out new ones.
int gameScheduler::save(uint8_t*& cursor) const
{
    putWord(cursor, (getSaveSize() - 4) / 12);
    for (const gameSchedulerEvent* e = m_first; e; e = e->next) {
        putWord(cursor, static_cast<uint32_t>(e->kind));
        putWord(cursor, floatBits(e->trigger));
        putWord(cursor, floatBits(e->elapsed));
    }
    return 1;
}

// Adds to the events already present, and those read before the data ran short stay scheduled.
int gameScheduler::load(const uint8_t*& cursor, const uint8_t* end)
{
    if (end - cursor < 4)
        return 0;
    const int32_t count = static_cast<int32_t>(getWord(cursor));
    for (int32_t i = 0; i < count; ++i) {
        if (end - cursor < 12)
            return 0;
        // Separate statements keep the reads in file order; as arguments of one call their order
        // would be unspecified.
        const int32_t kind = static_cast<int32_t>(getWord(cursor));
        const float trigger = bitsFloat(getWord(cursor));
        const float elapsed = bitsFloat(getWord(cursor));
        schedule(kind, trigger, elapsed);
    }
    return 1;
}
