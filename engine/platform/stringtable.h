#pragma once

#include <cstdint>

#include "engine/common/pool.h"
#include "engine/platform/mutex.h"

class GVFileIter;

// One key and its text; freed with the table.
struct StringEntry {
    StringEntry() : index(-1), key(nullptr), value(nullptr), next(nullptr) { }
    ~StringEntry();

    int32_t index;
    char* key;  // UTF-8, Object Memory
    uint32_t* value;  // UTF-32, Object Memory
    StringEntry* next;
};

// UTF-8 keys to UTF-32 texts of the current language. Loader threads
// translate while the main thread does, so every operation holds the
// table's lock. Texts handed out live as long as the table.
class StringTable {
public:
    StringTable(int bucketCount, int poolSize);
    virtual ~StringTable();

    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // → the entry index; an existing key keeps its first value. A null
    // value stores the key itself. -1 when the pool cannot grow.
    int add(const char* key, const char* value);
    // A missing key is added as its own text and reported once. Never null.
    const uint32_t* translate(const uint32_t* key);
    const uint32_t* translate(const char* key);
    // The translation of the key held by a named text of the variables document.
    const uint32_t* translateVariable(const char* name);
    // Adds the key and text (header values 0 and 1) of every top-level group.
    int load(const char* path);

    // Takes ownership of the cursor (GVF Memory) and loads it; the old one is deleted.
    void setVariables(GVFileIter* cursor);
    void setWarnings(bool on) { m_warnings = on; }
    int count() const { return m_count; }

private:
    StringEntry* find(const uint32_t* key, uint32_t hash) const;
    StringEntry* findUtf8(const char* key, uint32_t hash) const;
    uint32_t bucketOf(uint32_t hash) const { return hash % m_bucketCount; }
    void grow();
    const uint32_t* addMissing(const char* key);

    bool m_warnings;
    uint32_t m_bucketCount;
    StringEntry** m_buckets;
    int32_t m_count;
    Pool<StringEntry, MEM_MAIN> m_entries;
    GVFileIter* m_variables;
    Mutex m_mutex;
};
