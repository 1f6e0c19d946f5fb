#pragma once

#include <cstdint>

class GVFileIter;
class gfxTexture;

struct gfxSpriteFrame {
    int32_t texture;  // index into the sprite's textures
    float rect[4];  // left, top, right, bottom in texture coordinates
    float extent[2];
    float pixelSize[2];  // 0, 0 when the texture failed to load
};

struct gfxSpriteSubAnim {
    enum { NAME_SIZE = 32 };
    char name[NAME_SIZE];
    int32_t frameCount;
    gfxSpriteFrame* frames;
};

struct gfxFontChar {
    int32_t codePoint;
    int32_t subAnim;
    float width;
    float height;
    gfxFontChar* next;
};

namespace gfx {

// Characters of one font animation, chained per low byte of the code point.
struct FontTable {
    enum { BUCKETS = 256 };
    gfxFontChar* buckets[BUCKETS];

    const gfxFontChar* find(uint32_t codePoint) const
    {
        for (const gfxFontChar* c = buckets[codePoint & 0xFF]; c; c = c->next)
            if (static_cast<uint32_t>(c->codePoint) == codePoint)
                return c;
        return nullptr;
    }
};

}  // namespace gfx

struct gfxSpriteAnim {
    enum { NAME_SIZE = 32 };
    char name[NAME_SIZE];
    int32_t subAnimCount;
    gfx::FontTable* fontTable;  // fonts only
    gfxSpriteSubAnim* subAnims;
};

// One sprite or font asset of the sprite factory: textures and a tree of
// animations, sub-animations and frames, read from a ".spr" or ".font" GVF
// file, or one frame covering any other image file. Loaded under the
// factory's mutex on whichever thread acquires it.
class gfxSprite {
public:
    gfxSprite() { }
    // The factory unloads its sprites before it deletes them.
    virtual ~gfxSprite() { }

    gfxSprite(const gfxSprite&) = delete;
    gfxSprite& operator=(const gfxSprite&) = delete;

    virtual void onCreated() { }
    // → 1 when loaded; a damaged file is refused and leaves nothing loaded.
    virtual int load(const char* name);
    // Releases the textures and frees the animations; back to as constructed.
    virtual void unload();

    // → frame f of sub-animation s of animation a, or null when any index is out of range.
    const gfxSpriteFrame* frame(int a, int s, int f) const;
    // → the texture object a frame names, or null.
    gfxTexture* frameTexture(const gfxSpriteFrame* frame) const;
    // → the sub-animation of animation a named so ("Default": the first), or -1.
    int findSubAnim(int a, const char* name, int32_t* frameCount) const;

    bool loaded = false;
    int32_t pixelShader = -1;
    int32_t textureCount = 0;
    int32_t* textureIds = nullptr;
    gfxTexture** textures = nullptr;
    int32_t animCount = 0;
    gfxSpriteAnim* anims = nullptr;
    bool filter = true;
    bool mipmap = false;

private:
    int _loadFile(const char* name);
    int _loadSingleImage(const char* name);
    int _allocateTextures(GVFileIter& cursor);
    int _allocateTextureArrays(int32_t count);
    void _loadTexture(int index, const char* path);
    int _loadAnimations(GVFileIter& cursor);
    int _loadSubAnims(GVFileIter& cursor, gfxSpriteAnim& anim);
    gfxFontChar* _readFontChar(GVFileIter& cursor, gfxSpriteAnim& anim, int slot);
    int _loadFrames(GVFileIter& cursor, gfxSpriteSubAnim& sub, gfxFontChar* character);
    void _setFrame(gfxSpriteFrame& frame, int32_t texture, const float* rect) const;

    const char* m_name = "";  // the asset being loaded, for messages
};
