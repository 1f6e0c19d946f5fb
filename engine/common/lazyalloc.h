/*
 * Hands out one block from memory category CAT, owned by the object and freed with it or on
 * replacement.
 */
#pragma once

#include <cstddef>

#include "engine/platform/memorymanager.h"

// Reusable scratch buffer; contents are not kept when it grows.
template <int CAT> class LazyAlloc {
public:
    LazyAlloc() : m_buffer(nullptr), m_capacity(0) { }
    ~LazyAlloc() { release(); }

    LazyAlloc(const LazyAlloc&) = delete;
    LazyAlloc& operator=(const LazyAlloc&) = delete;

    void* get(size_t size)
    {
        // An equal size also replaces the block: after get(64), get(63) reuses it, while another
        // get(64) frees it and allocates anew.
        if (size >= m_capacity) {
            release();
            m_buffer = memAlloc(static_cast<MemoryCategory>(CAT), size);
            // Capacity 0 after a failed allocation makes the next call try again.
            m_capacity = m_buffer ? size : 0;
        }
        return m_buffer;
    }

    size_t capacity() const { return m_capacity; }

private:
    void release()
    {
        if (m_buffer)
            memFree(static_cast<MemoryCategory>(CAT), m_buffer);
        m_buffer = nullptr;
        m_capacity = 0;
    }

    void* m_buffer;
    size_t m_capacity;
};
