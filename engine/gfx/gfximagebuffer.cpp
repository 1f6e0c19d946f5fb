/*
 * Owns one block of pixel memory, which is replaced rather than extended and changes owner by
 * exchanging pointers.
 */
#include "engine/gfx/gfximagebuffer.h"

#include "engine/platform/memorymanager.h"

unsigned char* gfxImageBuffer::reserve(size_t size)
{
    if (size >= m_capacity) {
        // The old block goes first, so both never take up memory at once.
        release();
        m_data = static_cast<unsigned char*>(memAlloc(MEM_GFX3D_IMAGE_LOADER, size));
        m_capacity = m_data ? size : 0;
    }
    return m_data;
}

void gfxImageBuffer::release()
{
    if (m_data)
        memFree(MEM_GFX3D_IMAGE_LOADER, m_data);
    m_data = nullptr;
    m_capacity = 0;
}

void gfxImageBuffer::swap(gfxImageBuffer& other)
{
    unsigned char* data = m_data;
    const size_t capacity = m_capacity;
    m_data = other.m_data;
    m_capacity = other.m_capacity;
    other.m_data = data;
    other.m_capacity = capacity;
}
