#pragma once

#include <cstdint>

#include "engine/gfx/gfxresource.h"

struct gfxIndexBufferDesc {
    uint32_t size;  // sizeof(gfxIndexBufferDesc)
    uint32_t byteSize;
    uint8_t usage;
    uint32_t indexFormat;  // 1: 16-bit, 2: 32-bit
    uint32_t indexCount;
    uint32_t indexSize;  // bytes per index
    uint32_t further[3];  // 1, 0 and the index size for the dynamic index buffer
};

// One vertex element: component count, byte offset in the vertex, stride.
struct gfxVertexElement {
    uint32_t count;
    uint32_t offset;
    uint32_t stride;
};

enum gfxVertexSlot { GFX_VERTEX_POSITION = 0, GFX_VERTEX_NORMAL = 1, GFX_VERTEX_COLOUR = 2, GFX_VERTEX_TEXCOORD = 4 };

enum gfxVertexFormat : uint32_t {
    GFX_VF_POSITION = 0x1,
    GFX_VF_NORMAL = 0x2,
    GFX_VF_COLOUR_BYTES = 0x4,
    GFX_VF_COLOUR_FLOATS = 0x8,
    GFX_VF_TEXCOORD1 = 0x10000
};

struct gfxVertexBufferDesc {
    enum { ELEMENTS = 8 };
    uint32_t size;  // sizeof(gfxVertexBufferDesc)
    uint32_t byteSize;
    uint8_t usage;
    uint32_t formatFlags;
    uint32_t vertexCount;
    uint32_t stride;
    uint32_t reserved;
    gfxVertexElement elements[ELEMENTS];
};

// Base of vertex and index buffers; the driver supplies their memory.
class gfxBuffer : public gfxResource {
public:
    // → writable memory for the byte range, or null when it lies outside the buffer.
    virtual void* lock(uint32_t offset, uint32_t size) = 0;
    virtual void unlock() = 0;
    virtual int bind() = 0;
    // The buffer's system-memory block, for drivers that draw from client memory.
    virtual void* getData() { return nullptr; }
};

// A buffer kind: its type and the description it keeps, zero until create
// copies one whose size field is ours.
template <class Desc, int TYPE> class gfxBufferOf : public gfxBuffer {
public:
    gfxBufferOf() : m_desc() { }

    int getType() const override { return TYPE; }
    int create(const void* description) override;
    const void* getDescription() const override { return &m_desc; }
    const Desc& desc() const { return m_desc; }

private:
    Desc m_desc;
};

class gfxBufferIndex : public gfxBufferOf<gfxIndexBufferDesc, GFX_RESOURCE_INDEX_BUFFER> { };

class gfxBufferVertex : public gfxBufferOf<gfxVertexBufferDesc, GFX_RESOURCE_VERTEX_BUFFER> { };
