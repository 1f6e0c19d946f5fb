#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The process-wide GVF names: each distinct name (ASCII case ignored) has a
// small id and a reference count, and keeps the spelling it was first
// interned with while it lives. A document of many distinct names interns
// and drops each of them on every load, so both stay a probe or two in a
// compact index, and a name's entry never moves (its text is handed out).
// The caller holds the name lock.
class gvNameTable {
public:
    static constexpr size_t LONGEST = 255;  // longer names are cut to this many bytes

    gvNameTable() = default;
    ~gvNameTable();
    gvNameTable(const gvNameTable&) = delete;
    gvNameTable& operator=(const gvNameTable&) = delete;

    static uint32_t hash(const char* text, size_t n);
    // The same for a name of n <= 8 bytes given as one little-endian word,
    // its bytes past n zero.
    static uint32_t hashShort(uint64_t bytes, size_t n);
    static bool sameName(const char* a, const char* b, size_t n);

    // → the id of the name in n bytes, with one reference added; hash is
    // hash(text, n). -1 when memory runs out. *created tells whether the
    // name is new to the table.
    int intern(const char* text, size_t n, uint32_t hash, bool* created = nullptr);
    // Many names at once, each as intern() does, in order: the index loads
    // of the next ones are under way while one is interned, since a name
    // new to a large table is otherwise a wait on memory.
    struct Request {
        const char* text;
        uint32_t length;
        uint32_t hash;
        int32_t id;  // out
        bool created;  // out
    };
    void internMany(Request* requests, uint32_t count);
    // → the id, or -1 when no such name lives; adds no reference.
    int find(const char* text, size_t n, uint32_t hash) const;
    void retain(int id, int32_t count);
    // The last reference removes the name.
    void drop(int id, int32_t count);
    // The same for one of many drops in a row (a document's clear): the
    // name is gone at once (no text, lookups pass it by), but its index slot
    // and its id wait for purge(), where one pass over the index costs less
    // than a probe into it for each name when many go.
    void dropLater(int id, int32_t count);
    void purge();
    // → the name's text, or null when no name has this id.
    const char* text(int id) const
    {
        return (id >= 0 && static_cast<uint32_t>(id) < m_entries) ? entry(id)->spelling() : nullptr;
    }
    // Many drops in a row miss the cache on each name: this starts the
    // load of a name's entry.
    void prefetchEntry(int id) const;

private:
    enum { CHUNK_BITS = 10, CHUNK = 1 << CHUNK_BITS, LINE = 64 };
    // Two entries a cache line, never one across two: a new name writes one
    // line. A longer name keeps its text in a block of its own, the block's
    // address where the inline text would be.
    struct Entry {
        uint32_t hash;
        int32_t refs;  // 0: the id is free
        uint8_t length;
        uint8_t onHeap;
        char inlineText[22];

        const char* spelling() const
        {
            if (!refs)
                return nullptr;
            return onHeap ? heapText() : inlineText;
        }
        char* heapText() const
        {
            char* p;
            memcpy(&p, inlineText, sizeof(p));
            return p;
        }
    };
    static_assert(sizeof(Entry) == 32 && LINE % sizeof(Entry) == 0, "entries share no line");
    static_assert(LONGEST <= UINT8_MAX, "a name's length fits its byte");
    // Slot of the index: the name's hash beside its id, so a probe reads an
    // entry only when the hashes agree.
    struct Slot {
        uint32_t hash;
        uint32_t idPlusOne;  // 0: empty
    };

    Entry* entry(int id) const
    {
        return &m_chunks[static_cast<uint32_t>(id) >> CHUNK_BITS][static_cast<uint32_t>(id) & (CHUNK - 1)];
    }
    static uint32_t finish(uint64_t h);
    int internOne(const char* text, size_t n, uint32_t hash, bool* created);
    void prefetchHash(uint32_t hash) const;
    // Puts a slot at the first free place from its hash's.
    static void place(Slot* index, uint32_t capacity, const Slot& slot);
    uint32_t slotOf(int id) const;
    void removeSlot(int id);
    // Drops count references; → whether they were the last, when the
    // name's text goes with them.
    bool release(int id, int32_t count);
    bool growIndex();
    int takeId();

    Entry** m_chunks = nullptr;  // each on a line boundary within its block
    void** m_blocks = nullptr;  // as allocated
    uint32_t m_chunkCount = 0;
    uint32_t m_entries = 0;  // ids handed out so far, free or not
    // Free ids, the last freed on top. A stack of its own rather than a
    // chain through the entries: the next ids are known ahead, so their
    // entries' loads start before they are needed. Room for every entry.
    uint32_t* m_free = nullptr;
    uint32_t m_freeCount = 0;
    // Ids gone by dropLater whose slots the index still holds; room for
    // every entry.
    uint32_t* m_dead = nullptr;
    uint32_t m_deadCount = 0;
    Slot* m_index = nullptr;
    uint32_t m_capacity = 0;  // a power of two
    uint32_t m_count = 0;  // slots in use, those of m_dead among them
};
