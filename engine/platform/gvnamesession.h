#pragma once

#include <cstddef>
#include <cstdint>

// The names of one text parse. The parse holds the process-wide name lock
// across a run of lines instead of taking it for every name, and lets it go
// every few hundred lines and around anything that takes other locks
// (includes), so another thread waits at most for a short run. Recently
// used short names are remembered by their bytes, skipping the hash.
class gvNameSession {
public:
    gvNameSession() = default;
    ~gvNameSession() { pause(); }
    gvNameSession(const gvNameSession&) = delete;
    gvNameSession& operator=(const gvNameSession&) = delete;

    // → the id of the name in n bytes, with one reference for the caller.
    int intern(const char* text, size_t n);
    // Gives back a reference intern() handed out.
    void release(int id);
    // A name may have gone elsewhere (a value was dropped): nothing
    // remembered can be trusted.
    void forget();
    // Lets other threads at the names.
    void pause();
    // One line parsed.
    void tick()
    {
        if (++m_lines >= LINES)
            pause();
    }

private:
    enum { RECENT = 64, LINES = 256 };
    // Ids held by references of this parse's own values, so they stay
    // valid while the lock is let go.
    struct Recent {
        uint64_t bytes;
        uint32_t length;  // UINT32_MAX: empty
        int32_t id;
    };
    void lock();

    Recent m_recent[RECENT] = {};
    bool m_locked = false;
    bool m_remembering = false;  // m_recent holds entries
    uint32_t m_lines = 0;
};
