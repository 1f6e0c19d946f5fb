#pragma once

#include <cstdint>

class gfxBufferIndex;
struct gfxRenderStats;

// Blend modes as render nodes name them.
enum gfxBlendMode : uint32_t { GFX_BLEND_NONE = 0, GFX_BLEND_BLEND = 1, GFX_BLEND_ADD = 2, GFX_BLEND_MUL = 3 };

// Primitive kinds of the indexed draw.
enum oglPrimitive : int {
    OGL_TRIANGLES = 0,
    OGL_TRIANGLE_STRIP = 1,
    OGL_TRIANGLE_FAN = 2,
    OGL_LINES = 3,
    OGL_LINE_STRIP = 4,
    OGL_POINTS = 5
};

// GL state the module last set, so that repeated settings cost no GL call.
// Process-wide and unlocked: the render thread alone touches it.
struct oglStateCache {
    enum { TEXTURE_UNITS = 8 };
    uint32_t blendMode;
    uint32_t boundTextures[TEXTURE_UNITS];
    int32_t textureUnit;
    uint32_t textureMemory;  // bytes uploaded and not yet released
    // Fixed-function switches the draws turn on and off as their material needs.
    bool blending;
    bool alphaTest;
    bool texturing;
    bool replacing;  // the texture environment replaces the colour instead of modulating it
};

oglStateCache& oglGetStateCache();
// A context whose state was just set from scratch: blend BLEND, nothing bound.
void oglResetStateCache();
// Forgets the bound texture of the current unit.
void oglClearBoundTexture();
// Each costs a GL call only when it changes the switch.
void oglEnableBlending(bool on);
// Fragments of alpha 0 are dropped (GL_GREATER 0).
void oglEnableAlphaTest(bool on);
void oglEnableTexturing(bool on);
// GL_REPLACE when on, else GL_MODULATE: the same picture where every colour is white.
void oglReplaceColour(bool on);

// → 1 when glGetError reported an error; known errors are logged with the
// source place and the label.
int oglCheckError(const char* label, const char* file, int line);
#define OGL_CHECK_ERROR(label) oglCheckError((label), __FILE__, __LINE__)

// → 1, or 0 for an unknown mode or a GL error.
int oglSetBlendMode(uint32_t mode);
// One glDrawElements over the index buffer's 16-bit indices, counted in the stats.
void oglDrawIndexed(gfxRenderStats* stats, gfxBufferIndex* indices, int kind, int firstVertex, int lastVertex,
    int count, int byteOffset);

int oglBindTexture(uint32_t name);
void oglUnbindTexture();
// → count names in "Gfx3d Subsystem", or null on a GL error.
uint32_t* oglGenTextures(int count);
// Deletes and frees the names; null does nothing.
void oglDeleteTextures(int count, uint32_t* names);

void oglGetPixelFormat(int32_t format, int32_t* glFormat, int32_t* glType);
// PVRTC kinds 1 RGB 2 bpp, 2 RGBA 2 bpp, 3 RGB 4 bpp, 4 RGBA 4 bpp. A
// non-null texture matrix is flipped so that v becomes 1 - v.
void oglGetCompressedFormat(int kind, float* textureMatrix, int32_t* glFormat, int32_t* glInternalFormat);
int oglHasCompressedFormat(int32_t glFormat);
