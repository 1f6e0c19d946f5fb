#pragma once

#include <atomic>
#include <cstdint>

// Runs the play-field visual classes' resource initialisers in their fixed
// order on the client's loader thread. The main thread may cancel; the
// loader looks at the request between classes, never inside one.
class geClassLoader {
public:
    typedef bool (*InitFunc)();
    typedef void (*ShutdownFunc)();

    enum { MAX_CLASSES = 16 };
    enum State { PENDING = 0, RUNNING = 1, DONE = 2, FAILED = 3, CANCELLED = 4 };

    // The order the client's cached-data loader uses.
    static const char* const s_order[];
    static const int s_orderCount;

    geClassLoader();

    // Registers a class's pair; its place in the run is its place in
    // s_order (names outside it run after those in it, in call order).
    // → 0 when the table is full, the name is already registered or
    // the loader has started.
    int add(const char* className, InitFunc init, ShutdownFunc shutdown);

    // Initialises the next class, logging "Name::s_init(): " and its
    // outcome. → the state after the step.
    State step();
    // Steps until done, failed or cancelled.
    State run();
    // Any thread.
    void cancel() { m_cancel.store(1); }
    State state() const { return m_state; }
    int loadedCount() const { return m_next; }

    // Every registered class's s_shutdown, in reverse order; leaves the
    // loader ready to run again.
    void shutdownAll();

private:
    State finish();

    struct Entry {
        const char* name;
        InitFunc init;
        ShutdownFunc shutdown;
        int rank;
    };

    Entry m_entries[MAX_CLASSES];
    int m_count;
    int m_next;
    State m_state;
    std::atomic<int> m_cancel;
};
