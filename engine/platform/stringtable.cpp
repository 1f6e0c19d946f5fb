/*
 * Maps UTF-8 keys to UTF-32 texts through chained hash buckets, with the entries held in a pool.
 * Keys may arrive in either encoding; both are hashed by code point, so they reach the same chain.
 * A key that is not found is added with itself as its text. Operations nest under the lock:
 * translateVariable calls translate, which can reach add, and each takes m_mutex, so the mutex
 * must let its owning thread lock it again.
 */
#include "engine/platform/stringtable.h"

#include <cstring>

#include "engine/common/str.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"

namespace {

const uint32_t kEmpty[1] = {0};
const int kMaxHashedCharacters = 256;

// Must agree with hashUtf8 for the same text: "ab" gives 97 * 33 + 98 = 3299 in both. Only the
// first 256 code points count; longer keys that share them land in one chain and are told apart by
// the full comparison.
uint32_t hashWide(const uint32_t* key)
{
    uint32_t h = 0;
    for (int i = 0; i < kMaxHashedCharacters && key[i]; ++i)
        h = h * 33 + key[i];
    return h;
}

uint32_t hashUtf8(const char* key)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
    uint32_t h = 0;
    for (int i = 0; i < kMaxHashedCharacters && *p; ++i) {
        uint32_t c;
        p += strDecodeUtf8(p, &c);
        h = h * 33 + c;
    }
    return h;
}

// A UTF-32 key against a stored UTF-8 one, a code point at a time.
bool sameKey(const uint32_t* key, const char* stored)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(stored);
    for (;; ++key) {
        // Stays 0 at the end of the stored key, so when one key is a prefix of the other, 0 meets
        // a character and the match fails.
        uint32_t c = 0;
        if (*p)
            p += strDecodeUtf8(p, &c);
        if (c != *key)
            return false;
        if (!c)
            return true;
    }
}

}  // namespace

StringEntry::~StringEntry()
{
    memFree(MEM_OBJECT, key);
    memFree(MEM_OBJECT, value);
}

StringTable::StringTable(int bucketCount, int poolSize)
    : m_warnings(true),
      m_bucketCount(bucketCount > 0 ? static_cast<uint32_t>(bucketCount) : 1u),
      m_buckets(nullptr),
      m_count(0),
      m_entries(poolSize, poolSize / 4 > 0 ? poolSize / 4 : 1),
      m_variables(nullptr)
{
    m_buckets = static_cast<StringEntry**>(memAlloc(MEM_MAIN, m_bucketCount * sizeof(StringEntry*)));
    std::memset(m_buckets, 0, m_bucketCount * sizeof(StringEntry*));
    m_entries._addData(poolSize);
}

StringTable::~StringTable()
{
    memDelete(MEM_GVF, m_variables);
    // Only the bucket array is freed here; the entries in the chains belong to m_entries, which is
    // destroyed after this body.
    memFree(MEM_MAIN, m_buckets);
}

StringEntry* StringTable::find(const uint32_t* key, uint32_t hash) const
{
    for (StringEntry* e = m_buckets[bucketOf(hash)]; e; e = e->next)
        if (sameKey(key, e->key))
            return e;
    return nullptr;
}

StringEntry* StringTable::findUtf8(const char* key, uint32_t hash) const
{
    for (StringEntry* e = m_buckets[bucketOf(hash)]; e; e = e->next)
        if (std::strcmp(key, e->key) == 0)
            return e;
    return nullptr;
}

int StringTable::add(const char* key, const char* value)
{
    if (!key)
        return -1;
    MutexLock lock(m_mutex);
    const uint32_t hash = hashUtf8(key);
    if (StringEntry* existing = findUtf8(key, hash))
        return existing->index;
    const int index = m_entries.alloc();
    if (index < 0)
        return -1;
    StringEntry* e = m_entries.get(index);
    e->index = index;
    e->key = strCopy(key, MEM_OBJECT);
    strToUtf32In(&e->value, value ? value : key, MEM_OBJECT);
    e->next = m_buckets[bucketOf(hash)];
    m_buckets[bucketOf(hash)] = e;
    ++m_count;
    // With 10 buckets, the 21st entry triggers growth to 21 buckets.
    if (static_cast<uint32_t>(m_count) > 2 * m_bucketCount)
        grow();
    return index;
}

// A language's strings can number in the thousands: past two per bucket the
// buckets double, so lookups stay short.
void StringTable::grow()
{
    // Keeps the new count at or below 0x7fffffff, so doubling cannot wrap.
    if (m_bucketCount > 0x3fffffffu)
        return;
    const uint32_t count = 2 * m_bucketCount + 1;
    StringEntry** buckets = static_cast<StringEntry**>(memAlloc(MEM_MAIN, count * sizeof(StringEntry*)));
    // The old buckets are still in place, so the table goes on working with longer chains.
    if (!buckets)
        return;
    std::memset(buckets, 0, count * sizeof(StringEntry*));
    for (uint32_t b = 0; b < m_bucketCount; ++b) {
        for (StringEntry* e = m_buckets[b]; e;) {
            // Read before relinking, which overwrites e->next.
            StringEntry* next = e->next;
            // Entries do not store their hash, so it is computed again. Only the links change;
            // entries stay where they are, and texts already handed out remain valid.
            StringEntry*& head = buckets[hashUtf8(e->key) % count];
            e->next = head;
            head = e;
            e = next;
        }
    }
    memFree(MEM_MAIN, m_buckets);
    m_buckets = buckets;
    m_bucketCount = count;
}

// Called with m_mutex held. The added entry makes the next lookup of this key succeed, hence one
// warning per key. If the pool cannot grow, the caller gets the empty text and the key stays
// missing.
const uint32_t* StringTable::addMissing(const char* key)
{
    if (m_warnings)
        logWarning("StringTable::translate( %s ): Value not found.\f", key);
    const int index = add(key, nullptr);
    const StringEntry* e = index >= 0 ? m_entries.get(index) : nullptr;
    return e && e->value ? e->value : kEmpty;
}

const uint32_t* StringTable::translate(const uint32_t* key)
{
    if (!key || !key[0])
        return kEmpty;
    MutexLock lock(m_mutex);
    if (StringEntry* e = find(key, hashWide(key)))
        return e->value ? e->value : kEmpty;
    char* utf8 = strToUtf8In(key, MEM_TEMPORARY);
    const uint32_t* text = addMissing(utf8);
    // The entry has its own copy of the key and owns the returned text, so the temporary can go.
    memFree(MEM_TEMPORARY, utf8);
    return text;
}

const uint32_t* StringTable::translate(const char* key)
{
    if (!key || !key[0])
        return kEmpty;
    MutexLock lock(m_mutex);
    if (StringEntry* e = findUtf8(key, hashUtf8(key)))
        return e->value ? e->value : kEmpty;
    return addMissing(key);
}

const uint32_t* StringTable::translateVariable(const char* name)
{
    MutexLock lock(m_mutex);
    if (!m_variables || !name)
        return kEmpty;
    uint32_t* key = nullptr;
    const int found = m_variables->valueText(name, &key, nullptr);
    if ((found != 1 || !key || !key[0]) && m_warnings)
        logWarning("StringTable::translateVariable( %s ): Variable not found.\f", name);
    // A key that was read is translated even if the warning above was logged; an empty one gives
    // the empty text.
    const uint32_t* text = key ? translate(key) : kEmpty;
    memFree(MEM_MAIN, key);
    return text;
}

void StringTable::setVariables(GVFileIter* cursor)
{
    MutexLock lock(m_mutex);
    memDelete(MEM_GVF, m_variables);
    m_variables = cursor;
    if (m_variables)
        m_variables->load(1);
}

// Existing keys keep their text, so the first file to define a key wins. Load before translating:
// a key already added as missing keeps itself as its text.
int StringTable::load(const char* path)
{
    GVFileIter cursor(path, GVFileIter::READ);
    if (cursor.load(1) != 1) {
        logError("StringTable::load( ^B%s^^ ): File not found.\f", path ? path : "");
        return 0;
    }
    for (int more = cursor.firstGroup(); more; more = cursor.nextGroup()) {
        char* key = nullptr;
        char* text = nullptr;
        cursor.indexedString(0, &key, nullptr, MEM_TEMPORARY);
        cursor.indexedString(1, &text, nullptr, MEM_TEMPORARY);
        // A group lacking either string is skipped; both temporaries are freed in either case.
        if (key && text)
            add(key, text);
        memFree(MEM_TEMPORARY, key);
        memFree(MEM_TEMPORARY, text);
    }
    return 1;
}
