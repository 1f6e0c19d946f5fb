#pragma once

#include "engine/gfx/gfxbuffer.h"

// The OpenGL layer of vertex buffers; the vertex-array form derives from it.
class gfxBufferVertex_OGL : public gfxBufferVertex { };
