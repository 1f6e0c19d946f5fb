#include "engine/gfx_gles1/ogldrawplan.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx_gles1/gfxgeometrydynamic_ogl_es1.h"
#include "engine/gfx_gles1/gfxtexture2d_ogl_es1.h"
#include "engine/gfx_gles1/oglutil.h"

namespace {

const int kStride = gfxGeometryDynamic_OGL_ES1::VERTEX_FLOATS;

// PVRTC without alpha: the RGB kinds' internal formats.
bool opaqueFormat(const gfxTexture2d_OGL_ES1* texture)
{
    if (texture->compressed())
        return texture->glType() == 0x8C00 || texture->glType() == 0x8C01;
    return texture->glFormat() == GL_RGB;
}

bool overlaps(const float* a, const float* b)
{
    return a[0] <= b[2] && a[2] >= b[0] && a[1] <= b[3] && a[3] >= b[1];
}

}  // namespace

oglDrawPlan oglPlanDraw(
    const gfxGeometryBatch& batch, const float* vertices, uint32_t mode, const float* area, float pixelScale)
{
    oglDrawPlan plan = {true, true, false, false, false, false, false};
    const gfxTexture2d_OGL_ES1* texture = static_cast<const gfxTexture2d_OGL_ES1*>(batch.texture);
    plan.textured = texture && texture->glNames();
    if (!vertices || batch.vertexCount <= 0)
        return plan;

    // The colours' alpha and the extent the vertices reach.
    float alphaLow = FLT_MAX, alphaHigh = -FLT_MAX, colourLow = FLT_MAX;
    float box[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    float texels[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    const float* m = batch.transform;
    const float* v = vertices + static_cast<size_t>(batch.firstVertex) * kStride;
    for (int32_t i = 0; i < batch.vertexCount; ++i, v += kStride) {
        const float x = m ? m[0] * v[0] + m[4] * v[1] + m[12] : v[0];
        const float y = m ? m[1] * v[0] + m[5] * v[1] + m[13] : v[1];
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
        alphaLow = std::min(alphaLow, v[6]);
        colourLow = std::min(colourLow, std::min(v[3], std::min(v[4], v[5])));
        alphaHigh = std::max(alphaHigh, v[6]);
        texels[0] = std::min(texels[0], v[7]);
        texels[1] = std::min(texels[1], v[8]);
        texels[2] = std::max(texels[2], v[7]);
        texels[3] = std::max(texels[3], v[8]);
    }
    // A transform that leaves the plane (3D) makes the extent unreliable.
    const bool planar = !m || (m[2] == 0.0f && m[6] == 0.0f && m[3] == 0.0f && m[7] == 0.0f && m[15] == 1.0f);
    if (planar && area &&
        (!overlaps(box, area) || (batch.hasScissor && batch.scissor && !overlaps(box, batch.scissor))))
        plan.visible = false;

    const bool opaqueTexels = !plan.textured || opaqueFormat(texture);
    // Colours are at most 1: the least of them at 1 means all are.
    plan.white = plan.textured && colourLow >= 1.0f && alphaLow >= 1.0f;
    const bool seeThrough = alphaHigh <= 0.0f;
    switch (mode) {
    case GFX_BLEND_NONE: plan.blending = false; break;
    case GFX_BLEND_BLEND:
        // Source alpha 1 everywhere: the result is the source.
        plan.blending = !(opaqueTexels && alphaLow >= 1.0f);
        plan.visible = plan.visible && !seeThrough;
        break;
    case GFX_BLEND_ADD: plan.visible = plan.visible && !seeThrough; break;
    default: break;
    }
    // Where the source alpha scales what is drawn, texels of alpha 0 add nothing.
    plan.alphaTest = plan.blending && (mode == GFX_BLEND_BLEND || mode == GFX_BLEND_ADD) && !opaqueTexels;

    const bool axisAligned = !m || (m[1] == 0.0f && m[4] == 0.0f);
    plan.covers = plan.visible && !plan.blending && planar && axisAligned && area && !batch.hasScissor &&
        batch.primitive == OGL_TRIANGLE_STRIP && batch.vertexCount == 4 && box[0] <= area[0] && box[1] <= area[1] &&
        box[2] >= area[2] && box[3] >= area[3];
    if (plan.textured && axisAligned && planar && pixelScale > 0.0f && batch.primitive == OGL_TRIANGLE_STRIP &&
        batch.vertexCount == 4) {
        // The quad's extent in pixels against the image texels it spans; its
        // corners on whole pixels put every pixel centre on a texel centre.
        const gfxTextureDesc* desc = texture->textureDesc();
        const float width = (box[2] - box[0]) * pixelScale, height = (box[3] - box[1]) * pixelScale;
        const float across = (texels[2] - texels[0]) * static_cast<float>(desc->width);
        const float down = (texels[3] - texels[1]) * static_cast<float>(desc->height);
        const auto whole = [](float v) { return std::fabs(v - std::nearbyint(v)) < 1e-3f; };
        plan.exact = std::fabs(width - across) < 1e-3f && std::fabs(height - down) < 1e-3f &&
            whole(box[0] * pixelScale) && whole(box[1] * pixelScale) && whole(width) && whole(height);
    }
    return plan;
}
