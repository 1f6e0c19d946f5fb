#pragma once

#include <cstdint>

enum { SCHEDULER_KIND_CANCELLED = -1 };
// Trigger values with a meaning of their own.
enum { SCHEDULER_TRIGGER_EVERY_UPDATE = -1, SCHEDULER_TRIGGER_NEVER = -2 };

struct gameSchedulerEvent {
    int32_t id;
    int32_t kind;
    float elapsed;
    float trigger;
    gameSchedulerEvent* next;  // newer
    gameSchedulerEvent* previous;  // older
};

typedef void (*gameSchedulerCallback)(void* userData, gameSchedulerEvent* event);

// Timed events of one game, kept in the order they were scheduled.
class gameScheduler {
public:
    gameScheduler();
    virtual ~gameScheduler();

    void setCallback(gameSchedulerCallback function, void* data);
    int32_t schedule(int32_t kind, float trigger, float elapsed);
    void cancel(int32_t kind);
    void update(float seconds);
    void clear();

    // Save-game form: count, then kind, trigger, elapsed per event, all
    // 32-bit little-endian. The cursor is left past what was written/read.
    uint32_t getSaveSize() const;
    int save(uint8_t*& cursor) const;
    // Reads no further than end; 0 when the data stops short.
    int load(const uint8_t*& cursor, const uint8_t* end);

    const gameSchedulerEvent* getFirstEvent() const { return m_first; }

private:
    void _unlink(gameSchedulerEvent* event);
    void _process(gameSchedulerEvent* event, float seconds);

    gameSchedulerCallback m_callback;
    void* m_userData;
    gameSchedulerEvent* m_first;
    gameSchedulerEvent* m_last;
    int32_t m_nextId;
    bool m_updating;
};
