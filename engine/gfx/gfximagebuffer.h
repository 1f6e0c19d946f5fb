#pragma once

#include <cstddef>

// Scratch buffer of decoded pixels ("Gfx3d Image Loader"). Growing does not
// keep the contents: callers size it first and fill it after.
class gfxImageBuffer {
public:
    gfxImageBuffer() : m_data(nullptr), m_capacity(0) { }
    ~gfxImageBuffer() { release(); }

    gfxImageBuffer(const gfxImageBuffer&) = delete;
    gfxImageBuffer& operator=(const gfxImageBuffer&) = delete;

    // → a block of at least size bytes, or null (capacity 0) for size 0.
    // A size at least as large as the capacity takes a new block.
    unsigned char* reserve(size_t size);
    void release();
    // Hands the block over without copying it.
    void swap(gfxImageBuffer& other);

    unsigned char* data() const { return m_data; }
    size_t capacity() const { return m_capacity; }

private:
    unsigned char* m_data;
    size_t m_capacity;
};
