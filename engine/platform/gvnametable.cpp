/*
 * Keeps names in a reference-counted table: an open-addressed index maps a case-folded hash to an
 * id, and the id leads to an entry in fixed chunks that holds the spelling. Interning purges or
 * grows the index when it is half full, probes it, and writes a new entry only on a miss. Dropping
 * the last reference frees the text at once, while the slot and id are reclaimed right then or by
 * a later purge. An id reaches the free stack only as its slot leaves the index, so two slots
 * never name one id.
 */
#include "engine/platform/gvnametable.h"

#include <cstring>

#include "engine/platform/memorymanager.h"

namespace {

unsigned char folded(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

gvNameTable::~gvNameTable()
{
    // Released entries have refs 0 and their heap text is already gone, so only live ones still
    // own a block.
    for (uint32_t id = 0; id < m_entries; ++id) {
        const Entry* e = entry(static_cast<int>(id));
        if (e->refs && e->onHeap)
            memFree(MEM_SYSTEM, e->heapText());
    }
    // The blocks are freed by their allocated addresses; m_chunks holds the rounded-up ones, which
    // may differ.
    for (uint32_t c = 0; c < m_chunkCount; ++c)
        memFree(MEM_SYSTEM, m_blocks[c]);
    memFree(MEM_SYSTEM, m_chunks);
    memFree(MEM_SYSTEM, m_blocks);
    memFree(MEM_SYSTEM, m_free);
    memFree(MEM_SYSTEM, m_dead);
    memFree(MEM_SYSTEM, m_index);
}

namespace {

uint64_t load64(const char* p)
{
    uint64_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

uint32_t load32(const char* p)
{
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

// ASCII capitals of eight bytes at once made small, as folded() does.
uint64_t foldedWord(uint64_t w)
{
    // Each byte is tested by its top bit: 'A' (0x41) + 0x3F gives 0x80 and sets it, while 'Z'
    // (0x5A) + 0x25 gives 0x7F and does not, but '[' does. Bytes of 0x80 and above are excluded by
    // ~w. The flag 0x80 shifted right by 2 is 0x20, the bit between the cases.
    const uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t low = w & ~high;  // a byte's top bit cannot carry into the next
    const uint64_t fromA = low + (0x80 - 'A') * ones;
    const uint64_t pastZ = low + (0x80 - 'Z' - 1) * ones;
    const uint64_t capital = fromA & ~pastZ & ~w & high;
    return w | (capital >> 2);
}

uint64_t mixWord(uint64_t h, uint64_t w)
{
    return (h ^ foldedWord(w)) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

uint32_t gvNameTable::hashShort(uint64_t bytes, size_t n)
{
    // The length seeds the hash, as in hash() for longer names, so zero padding alone does not
    // make two names' inputs equal.
    return finish(mixWord(n, bytes));
}

uint32_t gvNameTable::finish(uint64_t h)
{
    // Linear probing takes the low bits: mix the high ones down.
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// A word at a time, never a byte outside the name: a short name's word is
// put together from loads within it.
uint32_t gvNameTable::hash(const char* text, size_t n)
{
    if (n <= 8) {
        uint64_t w = 0;
        // The two loads may overlap: for n = 6 they cover bytes 0-3 and 2-5, the second shifted by
        // 16 bits, and the shared bytes agree, so OR is harmless. For n = 1 to 3, the first,
        // middle and last byte cover the name, some of them twice.
        if (n >= 4)
            w = load32(text) | (uint64_t(load32(text + n - 4)) << (8 * (n - 4)));
        else if (n)
            w = uint64_t(uint8_t(text[0])) | (uint64_t(uint8_t(text[n / 2])) << (8 * (n / 2))) |
                (uint64_t(uint8_t(text[n - 1])) << (8 * (n - 1)));
        return hashShort(w, n);
    }
    uint64_t h = n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        h = mixWord(h, load64(text + i));
    // The tail is the last eight bytes with those already mixed shifted out: for n = 11, i is 8,
    // the load starts at byte 3, and a shift by 40 leaves bytes 8 to 10.
    if (i < n)
        h = mixWord(h, load64(text + n - 8) >> (8 * (8 - (n - i))));
    return finish(h);
}

bool gvNameTable::sameName(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

int gvNameTable::find(const char* text, size_t n, uint32_t hash) const
{
    if (!m_capacity)
        return -1;
    // The same cut as in internOne(); the caller's hash covers the full length and would not match
    // the stored one.
    if (n > LONGEST) {
        n = LONGEST;
        hash = gvNameTable::hash(text, n);
    }
    const uint32_t mask = m_capacity - 1;
    // The probe ends because internOne() keeps at least half of the slots empty.
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = m_index[i];
        if (!s.idPlusOne)
            return -1;
        if (s.hash != hash)
            continue;
        const int id = static_cast<int>(s.idPlusOne - 1);
        const Entry* e = entry(id);
        // A name gone by dropLater() still has its slot but refs 0; it must be skipped before its
        // spelling is read, as that is null.
        if (e->refs && e->length == n && sameName(e->spelling(), text, n))
            return id;
    }
}

void gvNameTable::place(Slot* index, uint32_t capacity, const Slot& slot)
{
    // Neither duplicates nor room are checked: the caller passes a name not yet in this index and
    // an index with an empty slot.
    uint32_t i = slot.hash & (capacity - 1);
    while (index[i].idPlusOne)
        i = (i + 1) & (capacity - 1);
    index[i] = slot;
}

bool gvNameTable::growIndex()
{
    // Doubling from 512 keeps the capacity a power of two, which the masks rely on.
    const uint32_t capacity = m_capacity ? 2 * m_capacity : 512;
    Slot* index = static_cast<Slot*>(memAlloc(MEM_SYSTEM, sizeof(Slot) * capacity));
    if (!index)
        return false;
    memset(static_cast<void*>(index), 0, sizeof(Slot) * capacity);
    // The stored hashes are enough to place the slots again, so no entry is read. The old index
    // stays in use until the new one is complete, and a failed allocation changes nothing.
    for (uint32_t i = 0; i < m_capacity; ++i)
        if (m_index[i].idPlusOne)
            place(index, capacity, m_index[i]);
    memFree(MEM_SYSTEM, m_index);
    m_index = index;
    m_capacity = capacity;
    return true;
}

int gvNameTable::takeId()
{
    if (m_freeCount) {
        enum { AHEAD = 8 };
        if (m_freeCount > AHEAD)
            __builtin_prefetch(entry(static_cast<int>(m_free[m_freeCount - 1 - AHEAD])), 1);
        return static_cast<int>(m_free[--m_freeCount]);
    }
    // Ids are dense, so a chunk is due when the next id falls past the last one: with one chunk,
    // id 1024 gives 1024 >> 10 = 1.
    if ((m_entries >> CHUNK_BITS) >= m_chunkCount) {
        const uint32_t chunkCount = m_chunkCount + 1;
        Entry** chunks = static_cast<Entry**>(memAlloc(MEM_SYSTEM, sizeof(Entry*) * chunkCount));
        void** blocks = static_cast<void**>(memAlloc(MEM_SYSTEM, sizeof(void*) * chunkCount));
        void* block = memAlloc(MEM_SYSTEM, sizeof(Entry) * CHUNK + LINE);
        uint32_t* freeIds = static_cast<uint32_t*>(memAlloc(MEM_SYSTEM, sizeof(uint32_t) * CHUNK * chunkCount));
        uint32_t* deadIds = static_cast<uint32_t*>(memAlloc(MEM_SYSTEM, sizeof(uint32_t) * CHUNK * chunkCount));
        // All five blocks are obtained before any member changes, so a failure leaves the table as
        // it was.
        if (!chunks || !blocks || !block || !freeIds || !deadIds) {
            memFree(MEM_SYSTEM, chunks);
            memFree(MEM_SYSTEM, blocks);
            memFree(MEM_SYSTEM, block);
            memFree(MEM_SYSTEM, freeIds);
            memFree(MEM_SYSTEM, deadIds);
            return -1;
        }
        // Dead ids may still wait for purge() here, so they are carried over, unlike the free
        // stack.
        if (m_deadCount)
            memcpy(deadIds, m_dead, sizeof(uint32_t) * m_deadCount);
        memFree(MEM_SYSTEM, m_dead);
        m_dead = deadIds;
        // Only the pointers move to the larger arrays; the entries stay put, so texts handed out
        // remain valid.
        if (m_chunkCount) {
            memcpy(static_cast<void*>(chunks), m_chunks, sizeof(Entry*) * m_chunkCount);
            memcpy(static_cast<void*>(blocks), m_blocks, sizeof(void*) * m_chunkCount);
        }
        // Rounds up to a line boundary, for which the block has LINE spare bytes: 0x1010 becomes
        // 0x1040.
        const uintptr_t line = (reinterpret_cast<uintptr_t>(block) + LINE - 1) & ~uintptr_t(LINE - 1);
        chunks[m_chunkCount] = reinterpret_cast<Entry*>(line);
        blocks[m_chunkCount] = block;
        memFree(MEM_SYSTEM, m_chunks);
        memFree(MEM_SYSTEM, m_blocks);
        m_chunks = chunks;
        m_blocks = blocks;
        memFree(MEM_SYSTEM, m_free);  // empty: no id is free here
        m_free = freeIds;
        m_chunkCount = chunkCount;
    }
    return static_cast<int>(m_entries++);
}

inline __attribute__((always_inline)) int gvNameTable::internOne(
    const char* text, size_t n, uint32_t hash, bool* created)
{
    if (created)
        *created = false;
    if (n > LONGEST) {
        n = LONGEST;
        hash = gvNameTable::hash(text, n);
    }
    // Room first, so the probe that misses ends on the slot the name takes.
    if (2 * (m_count + 1) > m_capacity)
        purge();
    // Purging comes first since it may free enough slots to avoid growing. 512 slots take 256
    // names, and the next one doubles them. If growth fails, a name already present still gets its
    // reference; a new one yields -1.
    if (2 * (m_count + 1) > m_capacity && !growIndex()) {
        const int found = find(text, n, hash);
        if (found >= 0)
            ++entry(found)->refs;
        return found;
    }
    const uint32_t mask = m_capacity - 1;
    uint32_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        const Slot& s = m_index[i];
        if (!s.idPlusOne)
            break;
        if (s.hash != hash)
            continue;
        Entry* e = entry(static_cast<int>(s.idPlusOne - 1));
        if (e->refs && e->length == n && sameName(e->spelling(), text, n)) {
            ++e->refs;
            return static_cast<int>(s.idPlusOne - 1);
        }
    }
    char* copy = nullptr;
    // Up to 21 bytes fit inline with their terminator. The copy is made before an id is taken, so
    // running out of memory here loses no id.
    if (n >= sizeof(Entry::inlineText) && !(copy = static_cast<char*>(memAlloc(MEM_SYSTEM, n + 1))))
        return -1;
    const int id = takeId();
    if (id < 0) {
        memFree(MEM_SYSTEM, copy);
        return -1;
    }
    Entry* e = entry(id);
    char* spelling = e->inlineText;
    if (copy) {
        // The pointer is copied bytewise because inlineText is not aligned for one; heapText()
        // reads it back the same way.
        memcpy(e->inlineText, &copy, sizeof(copy));
        spelling = copy;
    }
    memcpy(spelling, text, n);
    spelling[n] = 0;
    e->hash = hash;
    e->refs = 1;
    e->length = static_cast<uint8_t>(n);
    e->onHeap = copy != nullptr;
    // The slot i found by the probe is still the right one, as takeId() does not touch the index.
    m_index[i] = Slot {hash, static_cast<uint32_t>(id) + 1};
    ++m_count;
    if (created)
        *created = true;
    return id;
}

inline void gvNameTable::prefetchHash(uint32_t hash) const
{
    if (m_capacity)
        __builtin_prefetch(&m_index[hash & (m_capacity - 1)]);
}

int gvNameTable::intern(const char* text, size_t n, uint32_t hash, bool* created)
{
    return internOne(text, n, hash, created);
}

void gvNameTable::internMany(Request* requests, uint32_t count)
{
    enum { AHEAD = 8 };
    // Starts the first eight loads; the loop then keeps eight ahead. If the index grows midway,
    // the earlier loads are merely wasted.
    for (uint32_t i = 0; i < count && i < AHEAD; ++i)
        prefetchHash(requests[i].hash);
    for (uint32_t i = 0; i < count; ++i) {
        if (i + AHEAD < count)
            prefetchHash(requests[i + AHEAD].hash);
        Request& r = requests[i];
        r.id = internOne(r.text, r.length, r.hash, &r.created);
    }
}

void gvNameTable::prefetchEntry(int id) const
{
    if (id >= 0 && static_cast<uint32_t>(id) < m_entries)
        __builtin_prefetch(entry(id));
}

void gvNameTable::retain(int id, int32_t count)
{
    // Null for an id out of range or without references, so a dead name is not revived.
    if (text(id))
        entry(id)->refs += count;
}

uint32_t gvNameTable::slotOf(int id) const
{
    const uint32_t mask = m_capacity - 1;
    uint32_t i = entry(id)->hash & mask;
    // Compares ids, not names, so it also finds a dead entry, whose hash is kept. The id must have
    // a slot, or the loop would not find its end.
    while (m_index[i].idPlusOne != static_cast<uint32_t>(id) + 1)
        i = (i + 1) & mask;
    return i;
}

void gvNameTable::removeSlot(int id)
{
    // Backward-shift removal keeps every later name of the run reachable
    // without tombstones.
    const uint32_t mask = m_capacity - 1;
    uint32_t hole = slotOf(id);
    for (uint32_t i = (hole + 1) & mask; m_index[i].idPlusOne; i = (i + 1) & mask) {
        // With the hole at 10, an entry at 11 whose home is 11 stays (0 < 1), while one at 12
        // whose home is 10 moves into the hole (2 >= 2) and leaves a new hole at 12.
        const uint32_t home = m_index[i].hash & mask;
        // The entry at i may fill the hole when its home is not in (hole, i].
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            m_index[hole] = m_index[i];
            hole = i;
        }
    }
    m_index[hole] = Slot {0, 0};
    --m_count;
}

bool gvNameTable::release(int id, int32_t count)
{
    if (!text(id))
        return false;
    Entry* e = entry(id);
    if ((e->refs -= count) > 0)
        return false;
    if (e->onHeap)
        memFree(MEM_SYSTEM, e->heapText());
    // Zero even when count exceeded the references; the hash stays, since slotOf() needs it
    // afterwards.
    e->refs = 0;
    return true;
}

void gvNameTable::drop(int id, int32_t count)
{
    if (!release(id, count))
        return;
    removeSlot(id);
    m_free[m_freeCount++] = static_cast<uint32_t>(id);
}

void gvNameTable::dropLater(int id, int32_t count)
{
    // The slot still counts in m_count until purge(), so dead names fill the index too.
    if (release(id, count))
        m_dead[m_deadCount++] = static_cast<uint32_t>(id);
}

void gvNameTable::purge()
{
    if (!m_deadCount)
        return;
    // A pass writes the index and reads every entry once; a single removal
    // is a probe and a shift at a scattered place, worth a few hundred bytes
    // of such reading.
    if (uint64_t(m_deadCount) * 32 >= uint64_t(m_capacity) + 4 * uint64_t(m_entries)) {
        // With 4096 slots and 2000 entries, this pass is chosen from 378 dead names on (378 * 32 =
        // 12096). Skipping refs 0 leaves out both dead and free ids.
        memset(static_cast<void*>(m_index), 0, sizeof(Slot) * m_capacity);
        uint32_t count = 0;
        for (uint32_t id = 0; id < m_entries; ++id) {
            const Entry* e = entry(static_cast<int>(id));
            if (!e->refs)
                continue;
            place(m_index, m_capacity, Slot {e->hash, id + 1});
            ++count;
        }
        m_count = count;
    } else {
        for (uint32_t k = 0; k < m_deadCount; ++k)
            removeSlot(static_cast<int>(m_dead[k]));
    }
    // Only now, with their slots gone, may the ids be handed out again.
    for (uint32_t k = 0; k < m_deadCount; ++k)
        m_free[m_freeCount++] = m_dead[k];
    m_deadCount = 0;
}
