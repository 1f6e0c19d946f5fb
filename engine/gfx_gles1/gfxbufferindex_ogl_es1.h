#pragma once

#include "engine/gfx/gfxbuffer.h"
#include "engine/gfx_gles1/oglclientbuffer.h"

// 16-bit indices in system memory, drawn by glDrawElements from there.
class gfxBufferIndex_OGL_ES1 : public oglClientBuffer<gfxBufferIndex> {
public:
    gfxBufferIndex_OGL_ES1() : oglClientBuffer(&s_currentIndexBuffer) { }

    // Makes the buffer the current index buffer; → 1.
    int bind() override;

    // The bound index buffer, or null.
    static gfxBufferIndex* s_current() { return s_currentIndexBuffer; }
    static void s_forgetCurrent() { s_currentIndexBuffer = nullptr; }

private:
    static gfxBufferIndex* s_currentIndexBuffer;
};
