/*
 * Binding only records the buffer as current, without any GL call.
 */
#include "engine/gfx_gles1/gfxbufferindex_ogl_es1.h"

gfxBufferIndex* gfxBufferIndex_OGL_ES1::s_currentIndexBuffer = nullptr;

int gfxBufferIndex_OGL_ES1::bind()
{
    s_currentIndexBuffer = this;
    return 1;
}
