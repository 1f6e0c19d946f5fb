#pragma once

#include <cstdint>
#include <new>

#include "engine/platform/memorymanager.h"

// One slot of a pool.
template <class T> struct PoolData {
    uint8_t flags;  // bit 0: free
    int32_t index;
    T* item;
    PoolData* next;  // free list
};

// One chunk of slots; records and items follow the node in the same block.
template <class T> struct PoolNode {
    uint32_t count;
    PoolData<T>* data;
    T* items;
    PoolNode* next;
};

// Chunked store that hands out items by a stable pool-wide index. Items are
// built once with their chunk and live as long as the pool.
template <class T, int CAT> class Pool {
public:
    enum { SLOT_FREE = 1 };

    Pool(int initialSize, int growth)
        : m_initialSize(initialSize),
          m_growth(growth),
          m_total(0),
          m_used(0),
          m_firstChunk(nullptr),
          m_lastChunk(nullptr),
          m_freeHead(nullptr),
          m_freeTail(nullptr)
    {
    }

    ~Pool()
    {
        PoolNode<T>* chunk = m_firstChunk;
        while (chunk) {
            PoolNode<T>* next = chunk->next;
            for (uint32_t i = 0; i < chunk->count; ++i)
                chunk->items[i].~T();
            memFree(category(), chunk);
            chunk = next;
        }
        m_firstChunk = m_lastChunk = nullptr;
        m_freeHead = m_freeTail = nullptr;
        m_initialSize = m_growth = m_total = m_used = 0;
        if (m_chunks)
            memFree(category(), m_chunks);
        m_chunks = nullptr;
        m_chunkCount = m_chunkCapacity = 0;
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // → 1, or 0 for a count of 0.
    int _addData(int count)
    {
        if (count <= 0)
            return 0;
        if (!recordChunkSlot())
            return 0;
        PoolNode<T>* chunk = newChunk(static_cast<uint32_t>(count));
        if (m_chunkCount > 0 && count != m_growth)
            m_evenChunks = false;
        m_chunks[m_chunkCount++] = chunk;
        if (m_lastChunk)
            m_lastChunk->next = chunk;
        else
            m_firstChunk = chunk;
        m_lastChunk = chunk;
        m_total += count;
        // Pushed at the front one by one: the chunk's last slot is handed out first.
        for (int i = 0; i < count; ++i) {
            PoolData<T>* slot = &chunk->data[i];
            slot->next = m_freeHead;
            if (!m_freeHead)
                m_freeTail = slot;
            m_freeHead = slot;
        }
        return 1;
    }

    // → a free slot's index, or -1 when the pool cannot grow.
    int alloc()
    {
        if (!m_freeHead && !_addData(m_growth))
            return -1;
        PoolData<T>* slot = m_freeHead;
        m_freeHead = slot->next;
        if (!m_freeHead)
            m_freeTail = nullptr;
        take(slot);
        return slot->index;
    }

    // → the slot with exactly this index, or -1 when it is taken or cannot exist.
    int allocAt(int index)
    {
        if (index < 0)
            return -1;
        while (index >= m_total)
            if (!_addData(m_growth))
                return -1;
        PoolData<T>* slot = slotAt(index);
        if (!(slot->flags & SLOT_FREE))
            return -1;
        PoolData<T>* prev = nullptr;
        PoolData<T>* cur = m_freeHead;
        while (cur && cur != slot) {
            prev = cur;
            cur = cur->next;
        }
        if (!cur)
            return -1;
        if (prev)
            prev->next = cur->next;
        else
            m_freeHead = cur->next;
        if (m_freeTail == cur)
            m_freeTail = prev;
        take(slot);
        return index;
    }

    // → the item of a slot in use, or null.
    T* get(int index) const
    {
        PoolData<T>* slot = slotAt(index);
        if (!slot || (slot->flags & SLOT_FREE))
            return nullptr;
        return slot->item;
    }

    // Queues the slot at the tail of the free list. A free or unknown index is ignored.
    void free(int index)
    {
        PoolData<T>* slot = slotAt(index);
        if (!slot || (slot->flags & SLOT_FREE))
            return;
        slot->flags |= SLOT_FREE;
        slot->next = nullptr;
        if (m_freeTail)
            m_freeTail->next = slot;
        else
            m_freeHead = slot;
        m_freeTail = slot;
        --m_used;
    }

    int total() const { return m_total; }
    int used() const { return m_used; }
    int growth() const { return m_growth; }
    int initialSize() const { return m_initialSize; }
    // Index of the next slot alloc() hands out without growing, or -1.
    int freeHeadIndex() const { return m_freeHead ? m_freeHead->index : -1; }
    int freeTailIndex() const { return m_freeTail ? m_freeTail->index : -1; }

private:
    static MemoryCategory category() { return static_cast<MemoryCategory>(CAT); }

    static size_t alignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }

    PoolNode<T>* newChunk(uint32_t count)
    {
        const size_t dataOffset = alignUp(sizeof(PoolNode<T>), alignof(PoolData<T>));
        const size_t itemOffset = alignUp(dataOffset + count * sizeof(PoolData<T>), alignof(T));
        unsigned char* block = static_cast<unsigned char*>(memAlloc(category(), itemOffset + count * sizeof(T)));
        PoolNode<T>* chunk = reinterpret_cast<PoolNode<T>*>(block);
        chunk->count = count;
        chunk->data = reinterpret_cast<PoolData<T>*>(block + dataOffset);
        chunk->items = reinterpret_cast<T*>(block + itemOffset);
        chunk->next = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            T* item = new (&chunk->items[i]) T();
            PoolData<T>* slot = &chunk->data[i];
            slot->flags = SLOT_FREE;
            slot->index = m_total + static_cast<int32_t>(i);
            slot->item = item;
            slot->next = nullptr;
        }
        return chunk;
    }

    // Room for one more chunk in the directory that indexes find by
    // binary search; a pool of many chunks would otherwise walk them all.
    bool recordChunkSlot()
    {
        if (m_chunkCount < m_chunkCapacity)
            return true;
        const int32_t capacity = m_chunkCapacity ? 2 * m_chunkCapacity : 8;
        PoolNode<T>** chunks = static_cast<PoolNode<T>**>(memAlloc(category(), capacity * sizeof(PoolNode<T>*)));
        if (!chunks)
            return false;
        for (int32_t i = 0; i < m_chunkCount; ++i)
            chunks[i] = m_chunks[i];
        if (m_chunks)
            memFree(category(), m_chunks);
        m_chunks = chunks;
        m_chunkCapacity = capacity;
        return true;
    }

    // The chunk holding index. Chunks after the first that all came from
    // growth are found by arithmetic: a search would read a cold chunk
    // header at every step, on every get and free of a large pool.
    int32_t chunkOf(int index) const
    {
        const int32_t first = static_cast<int32_t>(m_chunks[0]->count);
        if (index < first)
            return 0;
        if (m_evenChunks)
            return 1 + (index - first) / m_growth;
        // The last chunk whose first index is at most index.
        int32_t lo = 1, hi = m_chunkCount - 1;
        while (lo < hi) {
            const int32_t mid = (lo + hi + 1) / 2;
            if (m_chunks[mid]->data[0].index <= index)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }

    PoolData<T>* slotAt(int index) const
    {
        if (index < 0 || index >= m_total)
            return nullptr;
        PoolNode<T>* chunk = m_chunks[chunkOf(index)];
        return &chunk->data[index - chunk->data[0].index];
    }

    void take(PoolData<T>* slot)
    {
        slot->flags &= static_cast<uint8_t>(~SLOT_FREE);
        slot->next = nullptr;
        ++m_used;
    }

    int32_t m_initialSize;
    int32_t m_growth;
    int32_t m_total;
    int32_t m_used;
    PoolNode<T>* m_firstChunk;
    PoolNode<T>* m_lastChunk;
    PoolData<T>* m_freeHead;
    PoolData<T>* m_freeTail;
    PoolNode<T>** m_chunks = nullptr;  // in order, for index lookups
    int32_t m_chunkCount = 0;
    int32_t m_chunkCapacity = 0;
    bool m_evenChunks = true;  // every chunk after the first holds m_growth slots
};
