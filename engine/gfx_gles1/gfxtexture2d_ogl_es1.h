#pragma once

#include <cstdint>

#include "engine/gfx/gfxtexture2d.h"

// The OpenGL ES 1 texture: one GL texture per device texture. Sizes that are
// not powers of two live in the next power-of-two texture and are addressed
// through a texture-matrix scale; PVRTC data is flipped through the same
// matrix. Render-target textures get empty storage of their size and a
// framebuffer object to draw into. The driver's createResource(2) makes
// it; every GL call runs on the render thread.
class gfxTexture2d_OGL_ES1 : public gfxTexture2d {
public:
    gfxTexture2d_OGL_ES1();
    ~gfxTexture2d_OGL_ES1() override;

    void release(int force) override;
    void bind(int textureIndex) override;
    int write(int textureIndex, int level, const int32_t* rect, const void* pixels) override;
    int createGL() override;
    uint32_t releaseDevice() override;
    uint32_t uploadedBytes() const override { return m_uploadedBytes; }

    const uint32_t* glNames() const { return m_names; }
    int32_t glFormat() const { return m_glFormat; }
    int32_t glType() const { return m_glType; }
    // Null is the identity.
    const float* textureMatrix() const { return m_textureMatrix; }
    bool compressed() const { return m_compressed; }
    // The framebuffer object a render-target texture is drawn through; 0
    // for image textures and where the driver has no framebuffer objects.
    uint32_t framebuffer() const { return m_framebuffer; }
    // Texels drawn one to one onto pixels read the same through the nearest
    // filter as through the linear one, at a fraction of the cost: on
    // switches a filtered texture to nearest, off back. It must be bound.
    void useExactFilter(bool on);

private:
    int writeCompressed(int level);
    int writePixels(int level, const int32_t* rect, const void* pixels);
    void countUpload(uint32_t bytes);
    float* ensureTextureMatrix();
    void setParameters(bool mipmapped) const;
    void createTargetStorage();

    uint32_t* m_names;
    int32_t m_glFormat;
    int32_t m_glType;
    float* m_textureMatrix;
    uint32_t m_uploadedBytes;
    bool m_compressed;
    uint32_t m_framebuffer;
    bool m_exactFilter;
};
