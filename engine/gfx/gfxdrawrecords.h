#pragma once

#include <cstdint>

#include "engine/gfx/gfxscenenodedesc.h"

class gfxTexture;

// Records of the node types whose own fields only the dynamic geometry
// reads: what their owners fill and the OpenGL ES 1 geometry draws.

// The drawn head of a particle (node type 7), chained through next; the
// simulation keeps its own state behind it.
struct gfxParticleRecord {
    float position[3];
    float rotation[3];  // radians; z turns the quad
    float scale;
    float colour[4];
    int32_t subAnim;  // -1 until chosen
    int32_t frame;
    gfxParticleRecord* next;
    // The drawing's cache.
    int32_t cachedSubAnim;
    int32_t cachedFrame;
    const float* cachedFrameSize;
    gfxTexture* cachedTexture;
    const float* cachedFrameRect;
};

// One segment of a line list: 14 floats.
struct gfxLineSegment {
    float from[3];
    float to[3];
    float fromColour[4];
    float toColour[4];
};

// Type 8.
struct gfxLineListNodeDesc : gfxShadedNodeDesc {
    int32_t count;
    const gfxLineSegment* lines;
    const float* tint;  // multiplies both ends' colours; null is white
};

struct gfxCircle {
    float x, y;
    float unused;
    float radius;
};

// Type 9.
struct gfxCircleListNodeDesc : gfxShadedNodeDesc {
    int32_t count;
    const gfxCircle* circles;
    const float* colour;  // null is white
};
