#pragma once

#include <cstdint>

#include "engine/gfx/gfxtexture.h"

struct gfxImagePart;

// Formats a texture reports in its description once loaded; the float
// formats are render targets' only.
enum gfxTextureFormat : int32_t {
    GFX_TEXTURE_FORMAT_RGB = 0,
    GFX_TEXTURE_FORMAT_RGBA = 1,
    GFX_TEXTURE_FORMAT_RGBA_FLOAT16 = 2,
    GFX_TEXTURE_FORMAT_RGBA_FLOAT32 = 3,
    GFX_TEXTURE_FORMAT_COMPRESSED = 4
};

// The driver-independent half of a two-dimensional texture. It loads its
// image files on whichever thread acquires it and keeps the prepared levels
// until the render thread hands them to the driver (createGL, then write
// per level). Textures with alpha keep a one-bit mask of level 0 for
// pixel-exact hit tests. create, load and uploadPending run under the
// resource manager's mutex; the driver's calls run on the render thread.
class gfxTexture2d : public gfxTexture {
public:
    gfxTexture2d();
    ~gfxTexture2d() override;

    void release(int force) override;
    int create(const void* description) override;
    const void* getDescription() const override { return &m_desc; }
    int uploadPending() override;

    virtual void bind(int textureIndex) = 0;
    virtual int load();
    // rect: x0, y0, x1, y1 inclusive. The base step builds the alpha mask
    // of level 0; drivers call it from their own write. → 1 or 0.
    virtual int write(int textureIndex, int level, const int32_t* rect, const void* pixels);
    // Makes the device textures and sets the device size and end level; → 1 or 0.
    virtual int createGL() = 0;
    // Deletes the device textures; → the bytes they held.
    virtual uint32_t releaseDevice() { return 0; }

    // → 1 when texel (x, y) is opaque enough to be hit, or the texture has no mask.
    int testAlphaMask(int x, int y) const;
    void buildAlphaMask(int textureIndex, int level, const int32_t* rect, const void* pixels);

    uint32_t evict() override;
    int restore() override;

    const gfxTextureDesc& desc() const { return m_desc; }
    int32_t deviceWidth() const { return m_deviceWidth; }
    int32_t deviceHeight() const { return m_deviceHeight; }

protected:
    gfxTextureDesc m_desc;
    gfxTextureDesc m_source;  // as create was given it, to load again after an eviction
    int32_t m_deviceWidth;  // powers of two, set by createGL
    int32_t m_deviceHeight;
    uint8_t** m_alphaMasks;  // one per device texture, with alpha only

private:
    int loadCompressed();
    int loadPixels();
    int writeLevels();
    void freeImage();
    void freeAlphaMasks();

    int32_t m_maskWidth;  // the texels one mask row holds
    int32_t m_maskHeight;
    bool m_deviceCreated;  // a retried upload does not make the device textures twice
};
