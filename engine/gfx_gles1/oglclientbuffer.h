#pragma once

#include <cstdint>

#include "engine/platform/memorymanager.h"

// A buffer in plain system memory, as OpenGL ES 1 draws from client-side
// arrays: the data block is allocated at create and handed out by lock,
// which only marks the buffer locked. current points at the bound buffer of
// the kind, which forgets it when its memory goes.
template <class Base> class oglClientBuffer : public Base {
public:
    explicit oglClientBuffer(Base** current) : m_current(current), m_data(nullptr), m_locked(false) { }
    ~oglClientBuffer() override { freeData(); }

    void release(int force) override
    {
        (void)force;
        freeData();
    }

    int create(const void* description) override
    {
        if (Base::create(description) != 1)
            return 0;
        freeData();
        const uint32_t bytes = Base::desc().byteSize;
        if (bytes == 0)
            return 0;
        m_data = static_cast<uint8_t*>(memAlloc(MEM_GFX3D_VERTEX_BUFFER_DATA, bytes));
        return 1;
    }

    void* lock(uint32_t offset, uint32_t size) override
    {
        if (!m_data || static_cast<uint64_t>(offset) + size > Base::desc().byteSize) {
            lockRefused();
            return nullptr;
        }
        m_locked = true;
        return m_data + offset;
    }

    void unlock() override { m_locked = false; }
    void* getData() override { return m_data; }
    bool isLocked() const { return m_locked; }

protected:
    virtual void lockRefused() { }

private:
    void freeData()
    {
        // A buffer bound while its memory goes would leave GL pointing at freed memory.
        if (*m_current == this)
            *m_current = nullptr;
        if (m_data)
            memFree(MEM_GFX3D_VERTEX_BUFFER_DATA, m_data);
        m_data = nullptr;
        m_locked = false;
    }

    Base** m_current;
    uint8_t* m_data;
    bool m_locked;
};
