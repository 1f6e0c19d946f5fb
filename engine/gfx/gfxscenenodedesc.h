#pragma once

#include <cstdint>

class gfxResource;
class gfxSprite;
class gfxTexture;
struct gfxSceneVariableDesc;
namespace gfx {
struct FontTable;
}

enum gfxSceneNodeType : uint32_t {
    GFX_NODE_NONE = 0,
    GFX_NODE_LAYER = 1,
    GFX_NODE_VIEWPORT = 2,
    GFX_NODE_SPRITE = 3,
    GFX_NODE_SPRITE_ALT = 4,
    GFX_NODE_FRAME_LIST = 5,
    GFX_NODE_TEXT = 6,
    GFX_NODE_PARTICLES = 7,
    GFX_NODE_LINES = 8,
    GFX_NODE_CIRCLES = 9,
    GFX_NODE_RENDER_TARGET = 10
};

enum gfxSceneNodeFlag : int32_t {
    GFX_NODE_VISIBLE = 1 << 0,
    GFX_NODE_SORT_CHILDREN = 1 << 1,
    GFX_NODE_OPENS_PASS = 1 << 2,  // set and cleared within one render
    GFX_NODE_DRAW_IN_PASS = 1 << 3  // same
};

// Art named by a render node: sprite factory handle and indices, -1 unset.
struct gfxSpriteRef {
    int32_t sprite;
    int32_t anim;
    int32_t subAnim;
    int32_t frame;
};

struct gfxFontRef {
    int32_t font;
    int32_t anim;
};

struct gfxShaderRef {
    int32_t resource;  // -1: the subsystem's default shader
    gfxResource* shader;
    gfxSceneVariableDesc** bindings;  // one per shader constant
    uint8_t samplerMarks[4];
};

// Every description starts with these; the node keeps a pointer, never a copy.
struct gfxSceneNodeDesc {
    uint32_t type;
    float* transform;  // 4x4 world matrix; element 14 is the sort depth
};

struct gfxViewportNodeDesc : gfxSceneNodeDesc {
    const float* size;  // width, height of the coordinate space; null pushes nothing
    const float* rect;  // left, top, right, bottom
};

// Types 3 to 10 continue with their shader references.
struct gfxShadedNodeDesc : gfxSceneNodeDesc {
    gfxShaderRef vertexShader;
    gfxShaderRef pixelShader;
};

// Types 3 and 4.
struct gfxSpriteNodeDesc : gfxShadedNodeDesc {
    const gfxSpriteRef* ref;
    const uint32_t* blendMode;
    const float* colour;
    const float* clipRect;
    // Scene-graph cache: the reference last resolved and what it gave.
    int32_t cachedRef[4];
    gfxSprite* cachedSprite;
    const float* framePixelSize;
    gfxTexture* texture;
    const float* frameRect;
};

// Type 5. The entries' layout belongs to the driver and the owner.
struct gfxFrameListNodeDesc : gfxShadedNodeDesc {
    int32_t sprite;
    int32_t anim;
    int32_t frame;
    const uint32_t* blendMode;
    const float* colour;
    const float* clipRect;
    int32_t entryCount;
    const void* entries;
    int32_t cachedSprite;
    int32_t cachedAnim;
    int32_t cachedFrame;
    gfxSprite* resolvedSprite;
};

// One cell of a frame-list node (type 5): the node's frame of one
// sub-animation of the node's animation, placed at x, y, z and scaled, so
// every cell shares the node's frame clock. Sub-animation -1 hides the
// cell; the last four fields are the drawing's cache.
struct gfxFrameListEntry {
    float x, y, z;
    float scaleX, scaleY;
    int32_t subAnim;
    int32_t cachedSubAnim;
    const float* frameSize;  // pixel width, height
    gfxTexture* texture;
    const float* frameRect;  // s0, t0, s1, t1
};

struct gfxGlyphRecord {
    float x, y;
    float colour[4];
    int32_t frameIndex;
    int32_t glyphSubAnim;  // -1 until resolved
    uint32_t flags;  // bit 0 slanted
    float scale;
    int32_t groupCount;  // on the first record of a run: the run's length
    gfxTexture* texture;
    const float* framePixelSize;
    const float* frameRect;
    gfxGlyphRecord* groupLink;  // runs follow each other on this chain
};

// Type 6. The text is drawn passCount times; pass p uses records
// p * charCount onwards.
struct gfxTextNodeDesc : gfxShadedNodeDesc {
    const gfxFontRef* fontRef;
    const uint32_t* blendMode;
    int32_t charCount;
    int32_t passCount;
    const uint32_t* chars;  // UTF-32, 0 ends the text
    const float* colour;
    const float* clipRect;
    uint8_t relayout;
    // Scene-graph cache.
    const gfx::FontTable* fontTable;
    int32_t cachedFont;
    int32_t cachedAnim;
    gfxSprite* font;
    gfxGlyphRecord* glyphs;  // charCount * passCount records, owned by the owner
    gfxGlyphRecord* groups;
    int32_t glyphCount;
    int32_t lineCount;
};

// Type 7; the particle system's own state follows.
struct gfxParticleNodeDesc : gfxShadedNodeDesc {
    int32_t sprite;
    uint32_t relative;
    int32_t anim;
    int32_t particleCount;
    uint32_t blendMode;
    const float* clipRect;
    void* firstParticle;
    void* lastParticle;
    float position[3];
    int32_t cachedSprite;
    int32_t cachedAnim;
    gfxSprite* resolvedSprite;
};

enum gfxRenderTargetFlag : uint8_t {
    GFX_TARGET_CLEAR_ONCE = 1 << 0,
    GFX_TARGET_DRAW_OWNER = 1 << 1,
    GFX_TARGET_RECREATE = 1 << 2,
    GFX_TARGET_CLEAR_COLOUR = 1 << 3,
    GFX_TARGET_CLEAR_DEPTH = 1 << 4,
    GFX_TARGET_CLEAR_STENCIL = 1 << 5
};

// Type 10.
struct gfxRenderTargetDesc : gfxShadedNodeDesc {
    const char* name;
    int32_t format;
    float targetRect[4];
    int32_t quadParameter;
    const float* clearColour;
    float clearDepth;
    int32_t clearStencil;
    uint8_t flags;
    const float* viewportRect;
    int32_t texture;  // resource index, -1 none
    gfxTexture* textureObject;
};
