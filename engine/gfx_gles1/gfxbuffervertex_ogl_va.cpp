/*
 * Points GL's client-side arrays at a vertex buffer in system memory. bind switches each array on
 * or off by the buffer's format flags and gives the enabled ones their stride and address. It does
 * nothing when s_currentVertexBuffer already names the buffer, which is right only while the GL
 * context keeps its array state.
 */
#include "engine/gfx_gles1/gfxbuffervertex_ogl_va.h"

#include <GLES/gl.h>

#include "engine/platform/log.h"

gfxBufferVertex_OGL* gfxBufferVertex_OGL_VA::s_currentVertexBuffer = nullptr;

namespace {

const uint8_t* elementData(const uint8_t* base, const gfxVertexElement& element)
{
    // A real address, not an offset into a GL buffer object: GL reads the vertices from it at draw
    // time, so the memory must stay in place until then.
    return base + element.offset;
}

// Enables the array and calls set, or disables it.
template <class Set> void clientArray(GLenum array, bool on, Set set)
{
    if (on) {
        glEnableClientState(array);
        set();
    } else {
        // An array left on from the previous buffer would still be read through its old pointer.
        glDisableClientState(array);
    }
}

}  // namespace

int gfxBufferVertex_OGL_VA::bind()
{
    const uint8_t* base = static_cast<const uint8_t*>(getData());
    // A buffer without data is not recorded as current, so a later bind with data still sets the
    // arrays.
    if (s_currentVertexBuffer == this || !base)
        return 1;
    s_currentVertexBuffer = this;
    const gfxVertexBufferDesc& d = desc();
    const uint32_t flags = d.formatFlags;

    const gfxVertexElement& colour = d.elements[GFX_VERTEX_COLOUR];
    const GLenum colourType = (flags & GFX_VF_COLOUR_BYTES) ? GL_UNSIGNED_BYTE : GL_FLOAT;
    clientArray(GL_COLOR_ARRAY, (flags & (GFX_VF_COLOUR_BYTES | GFX_VF_COLOUR_FLOATS)) != 0, [&] {
        glColorPointer(static_cast<GLint>(colour.count), colourType, static_cast<GLsizei>(colour.stride),
            elementData(base, colour));
    });
    const gfxVertexElement& normal = d.elements[GFX_VERTEX_NORMAL];
    clientArray(GL_NORMAL_ARRAY, (flags & GFX_VF_NORMAL) != 0,
        [&] { glNormalPointer(GL_FLOAT, static_cast<GLsizei>(normal.stride), elementData(base, normal)); });
    // Only the first set of texture coordinates is used.
    const gfxVertexElement& texture = d.elements[GFX_VERTEX_TEXCOORD];
    clientArray(GL_TEXTURE_COORD_ARRAY, (flags & GFX_VF_TEXCOORD1) != 0, [&] {
        glTexCoordPointer(static_cast<GLint>(texture.count), GL_FLOAT, static_cast<GLsizei>(texture.stride),
            elementData(base, texture));
    });
    const gfxVertexElement& position = d.elements[GFX_VERTEX_POSITION];
    clientArray(GL_VERTEX_ARRAY, (flags & GFX_VF_POSITION) != 0, [&] {
        glVertexPointer(static_cast<GLint>(position.count), GL_FLOAT, static_cast<GLsizei>(position.stride),
            elementData(base, position));
    });
    return 1;
}

void gfxBufferVertex_OGL_VA::lockRefused()
{
    logError("gfxBufferVertex_OGL_VA::lock(): Buffer size smaller than requested lock size.\f");
}
