// Render-target passes: the scene graph draws a node's subtree into a
// texture through the texture's framebuffer object, then composites the
// texture into the pass of the node's parent.
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <cstring>

#include "engine/gfx/gfxtexture.h"
#include "engine/gfx_gles1/gfxrenderer_ogl_es1.h"
#include "engine/gfx_gles1/gfxtexture2d_ogl_es1.h"
#include "engine/gfx_gles1/oglframebuffer.h"
#include "engine/gfx_gles1/oglutil.h"

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Depths within the viewports' range of -1000 to 1000 stay inside the clip volume.
const float kDepthRange = 1000.0f;

// The inverse of a transform of the drawing plane: a 2D affine map in x
// and y with its own scale and offset in z, which is all that nodes carry.
void invertPlanar(const float* m, float* out)
{
    std::memcpy(out, kIdentity, sizeof(kIdentity));
    const float det = m[0] * m[5] - m[4] * m[1];
    if (det == 0.0f || m[10] == 0.0f)
        return;
    out[0] = m[5] / det;
    out[1] = -m[1] / det;
    out[4] = -m[4] / det;
    out[5] = m[0] / det;
    out[12] = -(out[0] * m[12] + out[4] * m[13]);
    out[13] = -(out[1] * m[12] + out[5] * m[13]);
    out[10] = 1.0f / m[10];
    out[14] = -m[14] / m[10];
}

bool validRect(const float* r)
{
    return r && r[2] > r[0] && r[3] > r[1];
}

}  // namespace

void gfxRendererOGL_ES1::setTargetTransform(const float* matrix)
{
    std::memcpy(m_target.transform, matrix ? matrix : kIdentity, sizeof(m_target.transform));
}

void gfxRendererOGL_ES1::beginRenderTarget(gfxTexture* target, const float* rect, int clearColour, const float* colour,
    int clearDepth, float depth, int clearStencil, int stencil)
{
    const oglFramebufferCalls* fbo = oglFramebuffers();
    const gfxTexture2d_OGL_ES1* texture = static_cast<const gfxTexture2d_OGL_ES1*>(target);
    if (!texture || !fbo || !texture->framebuffer() || !validRect(rect)) {
        endRenderTarget();
        // Only the screen's pass records its clear colour for the next frame.
        if (!target)
            gfxRenderer::beginRenderTarget(target, rect, clearColour, colour, clearDepth, depth, clearStencil, stencil);
        return;
    }
    if (!m_target.active) {
        m_target.screenFramebuffer = oglBoundFramebuffer();
        glGetIntegerv(GL_VIEWPORT, m_target.screenViewport);
        std::memcpy(m_target.screenPixels, viewportRect, sizeof(m_target.screenPixels));
        std::memcpy(m_target.screenSize, virtualSize(), sizeof(m_target.screenSize));
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        m_target.active = true;
    }
    const gfxTextureDesc* desc = texture->textureDesc();
    m_target.width = static_cast<float>(desc->width);
    m_target.height = static_cast<float>(desc->height);
    std::memcpy(m_target.rect, rect, sizeof(m_target.rect));
    invertPlanar(m_target.transform, m_target.inverse);
    fbo->bind(GL_FRAMEBUFFER_OES, texture->framebuffer());
    glViewport(0, 0, desc->width, desc->height);

    // The rectangle fills the texture; its top edge lands on the texture's
    // last row, so the picture reads upright with t running upwards.
    const float l = rect[0], t = rect[1], r = rect[2], b = rect[3];
    float projection[16] = {};
    projection[0] = 2.0f / (r - l);
    projection[5] = -2.0f / (b - t);
    projection[10] = 1.0f / kDepthRange;
    projection[12] = -(r + l) / (r - l);
    projection[13] = (b + t) / (b - t);
    projection[15] = 1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m_target.inverse);
    const float size[2] = {r - l, b - t};
    gfxRenderer::setViewport(size, nullptr, -kDepthRange, kDepthRange);
    viewportRect[0] = viewportRect[1] = 0;
    viewportRect[2] = desc->width;
    viewportRect[3] = desc->height;

    GLbitfield mask = 0;
    if (clearColour && colour) {
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (clearDepth) {
        glClearDepthf(depth);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (clearStencil) {
        glClearStencil(stencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask) {
        // A clip rectangle left enabled would clear only part of the target.
        glDisable(GL_SCISSOR_TEST);
        glClear(mask);
    }
    OGL_CHECK_ERROR("gfxRendererOGL_ES1::beginRenderTarget()");
}

void gfxRendererOGL_ES1::endRenderTarget()
{
    if (!m_target.active)
        return;
    m_target.active = false;
    if (const oglFramebufferCalls* fbo = oglFramebuffers())
        fbo->bind(GL_FRAMEBUFFER_OES, m_target.screenFramebuffer);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    const int32_t* v = m_target.screenViewport;
    glViewport(v[0], v[1], v[2], v[3]);
    std::memcpy(viewportRect, m_target.screenPixels, sizeof(m_target.screenPixels));
    gfxRenderer::setViewport(m_target.screenSize, nullptr, -kDepthRange, kDepthRange);
    OGL_CHECK_ERROR("gfxRendererOGL_ES1::endRenderTarget()");
}

void gfxRendererOGL_ES1::targetPixel(float x, float y, float* out) const
{
    const float* m = m_target.inverse;
    const float lx = m[0] * x + m[4] * y + m[12], ly = m[1] * x + m[5] * y + m[13];
    const float* r = m_target.rect;
    out[0] = (lx - r[0]) / (r[2] - r[0]) * m_target.width;
    out[1] = m_target.height - (ly - r[1]) / (r[3] - r[1]) * m_target.height;
}

bool gfxRendererOGL_ES1::targetScissor(const float* rect) const
{
    if (!m_target.active)
        return false;
    if (!rect)
        return true;
    float a[2], b[2];
    targetPixel(rect[0], rect[1], a);
    targetPixel(rect[2], rect[3], b);
    const float x0 = std::max(0.0f, std::min(a[0], b[0])), x1 = std::min(m_target.width, std::max(a[0], b[0]));
    const float y0 = std::max(0.0f, std::min(a[1], b[1])), y1 = std::min(m_target.height, std::max(a[1], b[1]));
    if (x1 < x0 || y1 < y0)
        return true;
    glScissor(oglRound(x0), oglRound(y0), oglRound(x1 - x0), oglRound(y1 - y0));
    return true;
}
