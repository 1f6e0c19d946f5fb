#pragma once

#include "engine/gfx/gfxscenenodedesc.h"

class gfxRenderer;

// The batcher every renderer draws its scene nodes through. The driver
// supplies the drawing; the shared vertex and index buffers and batch
// records come with the resource manager's buffers.
class gfxGeometryDynamic {
public:
    explicit gfxGeometryDynamic(gfxRenderer* renderer) : m_renderer(renderer) {}
    virtual ~gfxGeometryDynamic() {}

    gfxGeometryDynamic(const gfxGeometryDynamic&) = delete;
    gfxGeometryDynamic& operator=(const gfxGeometryDynamic&) = delete;

    virtual int initialize() { return 1; }
    virtual int shutdown() { return 1; }
    virtual void reset() {}
    // Draws the recorded batches in order and starts the other buffer.
    virtual int flush() = 0;
    virtual void drawSprite(gfxSpriteNodeDesc* desc) = 0;
    virtual void drawSpriteAlt(gfxSpriteNodeDesc* desc) = 0;
    virtual void drawFrameList(gfxFrameListNodeDesc* desc) = 0;
    virtual void drawText(gfxTextNodeDesc* desc) = 0;
    virtual void drawParticles(gfxParticleNodeDesc* desc) = 0;
    virtual void drawLines(gfxShadedNodeDesc* desc) = 0;
    virtual void drawCircles(gfxShadedNodeDesc* desc) = 0;
    virtual void drawRenderTarget(const float* transform, const float* viewportRect, int quadParameter,
                                  gfxShaderRef* vertexShader, gfxShaderRef* pixelShader)
    {
        (void)transform, (void)viewportRect, (void)quadParameter, (void)vertexShader, (void)pixelShader;
    }
    virtual void setWriteCursor(void* cursor) = 0;

    gfxRenderer* renderer() const { return m_renderer; }

private:
    gfxRenderer* m_renderer;
};
