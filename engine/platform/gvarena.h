#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/platform/memorymanager.h"

// A document's own store: groups, nodes, values and their texts are carved
// from a few large GVF Memory blocks and given back all at once when the
// document is cleared, so parsing costs no allocation per item.
class gvArena {
public:
    gvArena() = default;
    ~gvArena() { release(); }

    gvArena(const gvArena&) = delete;
    gvArena& operator=(const gvArena&) = delete;

    // n bytes aligned for any value record; never null.
    void* take(size_t n)
    {
        n = (n + ALIGN - 1) & ~(ALIGN - 1);
        if (static_cast<size_t>(m_end - m_cursor) < n)
            grow(n);
        void* p = m_cursor;
        m_cursor += n;
        // Every record is written as it is taken: have the lines a little
        // further on ready for writing by then (an address that may lie
        // past the chunk, never dereferenced).
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(m_cursor) + WRITE_AHEAD), 1);
        return p;
    }

    void* takeZeroed(size_t n)
    {
        void* p = take(n);
        memset(p, 0, n);
        return p;
    }

    // A terminated copy of n bytes.
    char* text(const char* p, size_t n)
    {
        char* t = static_cast<char*>(take(n + 1));
        if (n)
            memcpy(t, p, n);
        t[n] = 0;
        return t;
    }

    void release()
    {
        while (Chunk* c = m_chunks) {
            m_chunks = c->next;
            memFree(MEM_GVF, c);
        }
        m_cursor = m_end = nullptr;
        m_nextSize = FIRST_CHUNK;
    }

private:
    enum : size_t { ALIGN = 8, FIRST_CHUNK = 2048, LARGEST_CHUNK = 256 * 1024, WRITE_AHEAD = 512 };
    struct Chunk {
        Chunk* next;
        size_t size;
    };

    // Chunks double up to a cap, so a small document takes one small block
    // and a large one a few dozen.
    void grow(size_t n)
    {
        size_t size = m_nextSize;
        if (m_nextSize < LARGEST_CHUNK)
            m_nextSize *= 2;
        const size_t header = (sizeof(Chunk) + ALIGN - 1) & ~(ALIGN - 1);
        if (size < n + header)
            size = n + header;
        Chunk* c = static_cast<Chunk*>(memAlloc(MEM_GVF, size));
        c->next = m_chunks;
        c->size = size;
        m_chunks = c;
        m_cursor = reinterpret_cast<unsigned char*>(c) + header;
        m_end = reinterpret_cast<unsigned char*>(c) + size;
    }

    Chunk* m_chunks = nullptr;
    unsigned char* m_cursor = nullptr;
    unsigned char* m_end = nullptr;
    size_t m_nextSize = FIRST_CHUNK;
};
