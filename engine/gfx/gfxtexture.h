#pragma once

#include <cstdint>

#include "engine/gfx/gfxresource.h"

struct gfxImageData;

enum gfxTextureFlag : uint8_t {
    GFX_TEXTURE_FILTER = 1 << 0,
    GFX_TEXTURE_MIPMAP = 1 << 1,
    GFX_TEXTURE_RENDER_TARGET = 1 << 2
};

struct gfxTextureDesc {
    uint32_t size;  // sizeof(gfxTextureDesc)
    int32_t colourFile;  // registered file id, -1 none
    int32_t alphaFile;  // -1 none
    gfxImageData* image;  // null in descriptions; the texture keeps its image here
    uint8_t flags;  // gfxTextureFlag
    int32_t format;  // 0 RGB, 1 RGBA, 4 compressed
    int32_t width;
    int32_t height;
    int32_t levelCount;
    int32_t firstLevel;
    int32_t endLevel;
    int32_t deviceTextureCount;
    uint8_t flags2;
};

// Base of the textures: loaded once created from a description, uploaded
// once the driver has it (gfxTexture2d does both for image files).
class gfxTexture : public gfxResource {
public:
    int getType() const override { return GFX_RESOURCE_TEXTURE; }
    // The description the texture was created from, its size among it.
    const gfxTextureDesc* textureDesc() const { return static_cast<const gfxTextureDesc*>(getDescription()); }
    // Hands the loaded image to the driver; render thread only. → 1 or 0.
    virtual int uploadPending() = 0;
    // Changes whenever what the texture holds may have: a frame drawing the
    // same textures at the same versions with the same vertices looks the same.
    uint64_t version() const { return m_version; }
    void touch() { m_version = ++s_versions; }

    // Bytes the driver holds for the texture.
    virtual uint32_t uploadedBytes() const { return 0; }
    // Drops the driver's copy of a texture that its files can give again,
    // keeping everything else; → the bytes freed, 0 when it cannot.
    virtual uint32_t evict() { return 0; }
    // Reads and uploads an evicted texture again; render thread only. → 1 or 0.
    virtual int restore() { return evicted ? 0 : 1; }
    // Every draw with the texture calls it first (render thread): marks it
    // drawn this frame and brings it back when evicted. → false when the
    // driver has nothing to draw with.
    bool makeResident();

    bool loaded = false;
    bool uploaded = false;
    // The driver's copy is gone; the next bind brings it back.
    bool evicted = false;
    // Set by each bind; the resource manager counts the frames without one.
    bool drawn = false;
    uint32_t idleFrames = 0;
    // Times it came back; each doubles the idle time before it goes again.
    uint32_t restores = 0;

private:
    // Shared by all textures, so that one made where another was never repeats its version.
    inline static uint64_t s_versions = 0;
    uint64_t m_version = 0;
};
