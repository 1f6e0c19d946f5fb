#pragma once

#include "engine/gfx_gles1/gfxbuffervertex_ogl.h"
#include "engine/gfx_gles1/oglclientbuffer.h"

// Vertices in system memory, handed to GL as client-side vertex arrays.
class gfxBufferVertex_OGL_VA : public oglClientBuffer<gfxBufferVertex_OGL> {
public:
    gfxBufferVertex_OGL_VA() : oglClientBuffer(&s_currentVertexBuffer) { }

    // Unless it is bound already: makes the buffer current and points the
    // client arrays at its elements. → 1.
    int bind() override;

    // The bound vertex buffer, or null. A new context has no arrays set, so
    // whoever sets its state from scratch forgets the bound buffer.
    static gfxBufferVertex_OGL* s_current() { return s_currentVertexBuffer; }
    static void s_forgetCurrent() { s_currentVertexBuffer = nullptr; }

protected:
    void lockRefused() override;

private:
    static gfxBufferVertex_OGL* s_currentVertexBuffer;
};
