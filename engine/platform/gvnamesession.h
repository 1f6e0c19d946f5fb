#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The names of one text parse. The parse holds the process-wide name lock
// across a run of lines instead of taking it for every name, and lets it go
// every few hundred lines and around anything that takes other locks
// (includes), so another thread waits at most for a short run. Recently
// used short names are remembered by their bytes, skipping the hash, and
// their further uses are counted into the table together.
// Group names, mostly each used once, are interned a few dozen at a time,
// with the index loads of the next names started before each one: a name
// new to a large table is otherwise a wait on memory.
class gvNameSession {
public:
    gvNameSession() = default;
    ~gvNameSession() { pause(); }
    gvNameSession(const gvNameSession&) = delete;
    gvNameSession& operator=(const gvNameSession&) = delete;

    // A short name's bytes are read this many at a time from its start,
    // whatever its length: a caller whose text may end sooner passes a
    // copy.
    static constexpr size_t READ_BYTES = 8;

    // → the id of the name in n bytes, with one reference for the caller.
    // The text is read READ_BYTES from its start, whatever n.
    int intern(const char* text, size_t n)
    {
        if (Recent* r = remembered(text, n)) {
            ++r->uses;
            m_uncounted = true;
            return r->id;
        }
        return internSlow(text, n);
    }
    // The same, written to *id before the name is next needed: the latest
    // when the session pauses. Names still take their spelling in the order
    // the text brings them.
    void internLater(const char* text, size_t n, int32_t* id)
    {
        if (Recent* r = remembered(text, n)) {
            ++r->uses;
            m_uncounted = true;
            *id = r->id;
            return;
        }
        internLaterSlow(text, n, id);
    }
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
        int32_t uses;  // references handed out and not yet added to the table
    };
    struct Pending {
        int32_t* id;
        uint32_t offset;  // in m_text
        uint32_t length;
        uint32_t hash;
    };
    enum { PENDING = 64, PENDING_TEXT = 4096 };
    static_assert(READ_BYTES == sizeof(uint64_t), "a short name is one word");
    // A short name's bytes in one load.
    static uint64_t shortBytes(const char* text, size_t n)
    {
        uint64_t word;
        memcpy(&word, text, sizeof(word));
        return n == sizeof(word) ? word : word & ((uint64_t(1) << (8 * n)) - 1);
    }
    static uint32_t recentIndex(uint64_t bytes, size_t n)
    {
        return static_cast<uint32_t>(((bytes + n) * 0x9E3779B97F4A7C15ull) >> 58);
    }
    // Most names of a text are met again and again: those are found here,
    // without a call.
    Recent* remembered(const char* text, size_t n)
    {
        if (n > READ_BYTES || !m_remembering)
            return nullptr;
        const uint64_t bytes = shortBytes(text, n);
        Recent& r = m_recent[recentIndex(bytes, n)];
        return (r.length == n && r.bytes == bytes) ? &r : nullptr;
    }
    int internSlow(const char* text, size_t n);
    void internLaterSlow(const char* text, size_t n, int32_t* id);
    void lock();
    // Adds the references handed out from remembered names; the caller
    // holds the lock.
    void count();
    Recent* recent(const char* text, size_t n, uint64_t* bytes);
    // Interns every pending name; the caller holds the lock.
    void settle();
    // Interns a name not found among the remembered ones, and remembers it
    // when the table already held it.
    int internNew(const char* text, size_t n, uint32_t hash);
    // Remembers a name the table already held; the caller holds the lock.
    void remember(const char* text, size_t n, int id);

    Recent m_recent[RECENT] = {};
    bool m_locked = false;
    bool m_remembering = false;  // m_recent holds entries
    bool m_uncounted = false;  // some entry holds uses
    uint32_t m_lines = 0;
    Pending m_pending[PENDING];
    uint32_t m_pendingCount = 0;
    uint32_t m_textUsed = 0;
    char m_text[PENDING_TEXT + READ_BYTES];
};
