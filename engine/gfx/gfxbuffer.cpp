#include "engine/gfx/gfxbuffer.h"

#include <cstring>

// A description is taken only whole: its leading size field must be ours.
template <class Desc, int TYPE> int gfxBufferOf<Desc, TYPE>::create(const void* description)
{
    if (!description)
        return 0;
    uint32_t size;
    std::memcpy(&size, description, sizeof(size));
    if (size != sizeof(Desc))
        return 0;
    std::memcpy(&m_desc, description, sizeof(Desc));
    return 1;
}

template class gfxBufferOf<gfxIndexBufferDesc, GFX_RESOURCE_INDEX_BUFFER>;
template class gfxBufferOf<gfxVertexBufferDesc, GFX_RESOURCE_VERTEX_BUFFER>;
