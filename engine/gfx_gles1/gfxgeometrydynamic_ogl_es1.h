#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx_gles1/ogldamage.h"

struct oglDrawPlan;

// The OpenGL ES 1 batcher: writes each node's quads (one triangle strip per
// batch, quads joined by degenerate triangles), lines or circles into the
// dynamic vertex stream and draws the batches on flush with their texture,
// clip rectangle, matrix and blend mode. Render thread only.
class gfxGeometryDynamic_OGL_ES1 : public gfxGeometryDynamic {
public:
    // Vertex layout of the stream: position, float colour, texture coordinates.
    enum { VERTEX_FLOATS = 9, VERTEX_BYTES = 36 };

    explicit gfxGeometryDynamic_OGL_ES1(gfxRenderer* renderer);

    int flush() override;
    void drawSprite(gfxSpriteNodeDesc* desc) override;
    void drawSpriteAlt(gfxSpriteNodeDesc* desc) override;
    void drawFrameList(gfxFrameListNodeDesc* desc) override;
    void drawText(gfxTextNodeDesc* desc) override;
    void drawParticles(gfxParticleNodeDesc* desc) override;
    void drawLines(gfxShadedNodeDesc* desc) override;
    void drawCircles(gfxShadedNodeDesc* desc) override;
    // The quad parameter is the blend mode the texture is composited with.
    void drawRenderTarget(const float* transform, const float* viewportRect, int quadParameter, gfxTexture* texture,
        gfxShaderRef* vertexShader, gfxShaderRef* pixelShader) override;

    void planRedraw(bool comparable) override;
    void redrawn(bool asPlanned) override;
    // What the frame being drawn is limited to.
    const oglFrameDamage& damage() const { return m_damage; }
    oglFrameDamage& damage() { return m_damage; }

    // The render state a node's batches carry.
    struct BatchState {
        const uint32_t* blendMode;
        const float* transform;
        const float* scissor;
        gfxTexture* texture;
        gfxShadedNodeDesc* node;
    };

protected:
    // Batches without a blend mode draw with the one in effect.
    uint64_t inheritedState() const override;
    void signatureBegun() override;

private:
    bool viewArea(float* area, float* pixelScale) const;
    void draw(const gfxGeometryBatch& batch, const oglDrawPlan& plan, bool clip = true);
    // Draws the batches from start again inside each changed rectangle.
    void drawChanged(const gfxGeometryBatch* start, const float* vertices, const float* area, float scale);
    // Counts a draw limited to a changed rectangle; flushes every so many.
    void partDrawn();
    // Draws the runs of the batch's triangles (their boxes given) that reach clip.
    void drawReaching(const gfxGeometryBatch& batch, const oglDrawPlan& plan, const oglFrameDamage::Rect* triangles,
        size_t count, const oglFrameDamage::Rect& clip);
    template <class Source> void drawElements(int count, int primitive, const BatchState& state, Source& source);
    void drawSpriteQuad(gfxSpriteNodeDesc* desc, float left, float top);
    bool streamReady() const { return vertexStride() == VERTEX_BYTES; }

    oglFrameDamage m_damage;
    std::vector<oglFrameDamage::Rect> m_triangleBoxes;
    std::vector<float> m_points;
    int m_partsSinceFlush = 0;
};
