#pragma once

#include "engine/common/pool.h"
#include "engine/platform/memorymanager.h"

// The engine's tables of clients and windows: owned pointers by id. Ids are
// handed out in ascending order at first, and a freed id is taken again only
// after the ids freed before it. The table grows by BLOCK slots at a time.
template <class T> class enSlotTable {
public:
    enum { BLOCK = 3 };

    enSlotTable() : m_pool(nullptr) { }
    ~enSlotTable() { release(); }

    enSlotTable(const enSlotTable&) = delete;
    enSlotTable& operator=(const enSlotTable&) = delete;

    // Drops every slot (not the objects) and makes the first block. → 1 or 0.
    int reset()
    {
        release();
        m_pool = memNew(MEM_MAIN, SlotPool)(BLOCK, BLOCK);
        return grow();
    }

    void release()
    {
        memDelete(MEM_MAIN, m_pool);
        m_pool = nullptr;
    }

    // → a free id holding null, or -1 when the table cannot grow.
    int take()
    {
        if (!m_pool && !reset())
            return -1;
        if (m_pool->freeHeadIndex() == -1 && !grow())
            return -1;
        const int id = m_pool->alloc();
        if (id != -1)
            *m_pool->get(id) = nullptr;
        return id;
    }

    void give(int id)
    {
        if (m_pool && m_pool->get(id)) {
            *m_pool->get(id) = nullptr;
            m_pool->free(id);
        }
    }

    void set(int id, T* item)
    {
        if (T** slot = m_pool ? m_pool->get(id) : nullptr)
            *slot = item;
    }

    // → null for -1, a free id, an id past the table, or an empty slot.
    T* get(int id) const
    {
        T** slot = m_pool ? m_pool->get(id) : nullptr;
        return slot ? *slot : nullptr;
    }

    // Ids run from 0 to capacity() - 1.
    int capacity() const { return m_pool ? m_pool->total() : 0; }

private:
    typedef Pool<T*, MEM_MAIN> SlotPool;

    // A new chunk's slots sit on the free list last one first; taking them
    // and giving them back in ascending order queues them in id order.
    int grow()
    {
        const int first = m_pool->total();
        if (!m_pool->_addData(BLOCK))
            return 0;
        for (int id = first; id < first + BLOCK; ++id)
            m_pool->allocAt(id);
        for (int id = first; id < first + BLOCK; ++id)
            m_pool->free(id);
        return 1;
    }

    SlotPool* m_pool;
};
