#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/gvarena.h"

// The names one parse uses: each distinct name is interned once, and the
// references of its further uses are added to the table together by flush().
class gvNameCache {
public:
    gvNameCache() = default;
    ~gvNameCache();
    gvNameCache(const gvNameCache&) = delete;
    gvNameCache& operator=(const gvNameCache&) = delete;

    // → the id of the name in n bytes, holding one reference for the caller.
    int intern(const char* text, size_t n);
    // Gives back a reference intern() handed out for the same name as id.
    void release(const char* text, size_t n, int id);
    // Adds the counted references to the table under one lock.
    void flush();

private:
    struct Entry {
        const char* text;  // a copy in m_texts
        uint32_t length;
        uint32_t hash;
        int32_t id;
        int32_t extra;  // references not yet added to the table
    };
    // Short names met lately, by their exact bytes: most uses repeat one.
    struct Recent {
        uint64_t bytes;
        uint32_t length;
        uint32_t entry;  // index + 1, 0 for none
    };
    // Past this many names the cache starts afresh, so it stays small
    // however many names a document brings once each.
    enum { RECENT = 64, MOST = 4096 };

    Entry* find(const char* text, size_t n, uint32_t hash);
    void grow();
    // Counts what it holds into the table, gives back its own references
    // and forgets every name.
    void empty();

    Entry* m_entries = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    Recent m_recent[RECENT] = {};
    gvArena m_texts;
};
