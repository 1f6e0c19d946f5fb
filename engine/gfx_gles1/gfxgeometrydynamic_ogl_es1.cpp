#include "engine/gfx_gles1/gfxgeometrydynamic_ogl_es1.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/gfx/gfxbuffer.h"
#include "engine/gfx/gfxdrawrecords.h"
#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx/gfxsprite.h"
#include "engine/gfx/gfxtexture2d.h"
#include "engine/gfx_gles1/gfxdriver_ogl_es1.h"
#include "engine/gfx_gles1/gfxrenderer_ogl_es1.h"
#include "engine/gfx_gles1/gfxtexture2d_ogl_es1.h"
#include "engine/gfx_gles1/ogldrawplan.h"
#include "engine/gfx_gles1/oglutil.h"

namespace {

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const int kCircleSegments = 16;
const float kCircleStep = 0.3926991f;  // pi / 8

const float* colourOr(const float* colour)
{
    return colour ? colour : kWhite;
}

float* putVertex(float* out, float x, float y, float z, const float* colour, float u, float v)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    std::memcpy(out + 3, colour, 4 * sizeof(float));
    out[7] = u;
    out[8] = v;
    return out + gfxGeometryDynamic_OGL_ES1::VERTEX_FLOATS;
}

// Corners A (left bottom), B (left top), C (right bottom), D (right top)
// and what they share.
struct Quad {
    float x[4];
    float y[4];
    float z;
    const float* colour;
    const float* rect;  // s0, t0, s1, t1
};

void setRectangle(Quad& q, float left, float top, float right, float bottom)
{
    q.x[0] = q.x[1] = left;
    q.x[2] = q.x[3] = right;
    q.y[0] = q.y[2] = bottom;
    q.y[1] = q.y[3] = top;
}

// Writes one quad of a strip; every quad after the first of a batch is
// joined to the one before by repeating that one's last vertex and its own first.
float* putQuad(float* out, const Quad& q, bool first)
{
    const int n = gfxGeometryDynamic_OGL_ES1::VERTEX_FLOATS;
    const float s0 = q.rect[0], t0 = q.rect[1], s1 = q.rect[2], t1 = q.rect[3];
    if (!first) {
        std::memmove(out, out - n, n * sizeof(float));
        out = putVertex(out + n, q.x[0], q.y[0], q.z, q.colour, s0, t1);
    }
    out = putVertex(out, q.x[0], q.y[0], q.z, q.colour, s0, t1);
    out = putVertex(out, q.x[1], q.y[1], q.z, q.colour, s0, t0);
    out = putVertex(out, q.x[2], q.y[2], q.z, q.colour, s1, t1);
    return putVertex(out, q.x[3], q.y[3], q.z, q.colour, s1, t0);
}

// Quads handed out one by one by next(); the shape of the strip's elements.
template <class Next> struct QuadSource {
    enum { VERTICES = 4, JOIN = 2 };
    Next next;
    float* write(float* out, bool first)
    {
        Quad q;
        next(q);
        return putQuad(out, q, first);
    }
};

template <class Next> QuadSource<Next> quads(Next next)
{
    return QuadSource<Next> {next};
}

// The node's sprite frame of an entry or particle, looked up again when
// its indices or the node's changed; → false when there is none.
bool lookUpFrame(const gfxSprite* sprite, int anim, int subAnim, int frame, const float** size, const float** rect,
    gfxTexture** texture)
{
    const gfxSpriteFrame* f = sprite ? sprite->frame(anim, subAnim, frame) : nullptr;
    *size = f ? f->pixelSize : nullptr;
    *rect = f ? f->rect : nullptr;
    *texture = f ? sprite->frameTexture(f) : nullptr;
    return f != nullptr;
}

}  // namespace

gfxGeometryDynamic_OGL_ES1::gfxGeometryDynamic_OGL_ES1(gfxRenderer* renderer) : gfxGeometryDynamic(renderer)
{
    setWriteCursor(nullptr);
}

// Takes as many whole elements as fit in what is left of the buffer and
// flushes when not even one does; stops when a needed flush fails.
template <class Source>
void gfxGeometryDynamic_OGL_ES1::drawElements(int count, int primitive, const BatchState& state, Source& source)
{
    const int per = Source::VERTICES + Source::JOIN;
    int left = count;
    while (left > 0) {
        int k = left;
        if (freeVertices() < per * left - Source::JOIN) {
            if (freeVertices() < Source::VERTICES) {
                if (!flush())
                    return;
                continue;
            }
            k = (freeVertices() + Source::JOIN) / per;
        }
        const int n = per * k - Source::JOIN;
        if (!reserve(n) || !writeCursor())
            return;
        float* out = reinterpret_cast<float*>(writeCursor());
        for (int i = 0; i < k; ++i)
            out = source.write(out, i == 0);
        addBatch(primitive, n, state.blendMode, state.transform, state.scissor, state.texture,
            &state.node->vertexShader, &state.node->pixelShader);
        left -= k;
    }
}

void gfxGeometryDynamic_OGL_ES1::drawSpriteQuad(gfxSpriteNodeDesc* desc, float left, float top)
{
    if (!streamReady() || !desc->framePixelSize || !desc->frameRect)
        return;
    if (!reserve(4) || !writeCursor())
        return;
    Quad q;
    setRectangle(q, left, top, left + desc->framePixelSize[0], top + desc->framePixelSize[1]);
    q.z = 0.0f;
    q.colour = colourOr(desc->colour);
    q.rect = desc->frameRect;
    putQuad(reinterpret_cast<float*>(writeCursor()), q, true);
    addBatch(OGL_TRIANGLE_STRIP, 4, desc->blendMode, desc->transform, desc->clipRect, desc->texture,
        &desc->vertexShader, &desc->pixelShader);
}

void gfxGeometryDynamic_OGL_ES1::drawSprite(gfxSpriteNodeDesc* desc)
{
    drawSpriteQuad(desc, 0.0f, 0.0f);
}

void gfxGeometryDynamic_OGL_ES1::drawSpriteAlt(gfxSpriteNodeDesc* desc)
{
    if (desc->framePixelSize)
        drawSpriteQuad(desc, desc->framePixelSize[0] * -0.5f, desc->framePixelSize[1] * -0.5f);
}

void gfxGeometryDynamic_OGL_ES1::drawFrameList(gfxFrameListNodeDesc* desc)
{
    gfxFrameListEntry* entries = static_cast<gfxFrameListEntry*>(const_cast<void*>(desc->entries));
    if (!streamReady() || !entries || desc->entryCount <= 0)
        return;
    const bool nodeChanged =
        desc->sprite != desc->cachedSprite || desc->anim != desc->cachedAnim || desc->frame != desc->cachedFrame;
    // Every entry is brought up to date before any is drawn, so that one
    // the drawing does not reach never keeps frames of another animation.
    int visible = 0;
    gfxTexture* texture = nullptr;
    for (int32_t i = 0; i < desc->entryCount; ++i) {
        gfxFrameListEntry& e = entries[i];
        if (e.subAnim == -1)
            continue;
        if (e.subAnim != e.cachedSubAnim || nodeChanged) {
            lookUpFrame(
                desc->resolvedSprite, desc->anim, e.subAnim, desc->frame, &e.frameSize, &e.frameRect, &e.texture);
            e.cachedSubAnim = e.subAnim;
        }
        if (!e.frameSize || !e.frameRect)
            continue;
        if (visible++ == 0)
            texture = e.texture;
    }
    const float* colour = colourOr(desc->colour);
    int32_t at = 0;
    auto source = quads([&](Quad& q) {
        while (entries[at].subAnim == -1 || !entries[at].frameSize || !entries[at].frameRect)
            ++at;
        const gfxFrameListEntry& e = entries[at++];
        setRectangle(q, e.x, e.y, e.x + e.scaleX * e.frameSize[0], e.y + e.scaleY * e.frameSize[1]);
        q.z = e.z;
        q.colour = colour;
        q.rect = e.frameRect;
    });
    const BatchState state = {desc->blendMode, desc->transform, desc->clipRect, texture, desc};
    drawElements(visible, OGL_TRIANGLE_STRIP, state, source);
}

void gfxGeometryDynamic_OGL_ES1::drawText(gfxTextNodeDesc* desc)
{
    if (!streamReady())
        return;
    gfxGlyphRecord* run = desc->groups;
    // A run head always counts itself; one that does not would never advance.
    while (run && run->groupCount > 0) {
        // A run is groupCount glyphs along the links; the next run follows its last glyph.
        gfxGlyphRecord* next = run;
        int drawable = 0;
        for (int32_t i = 0; i < run->groupCount && next; ++i) {
            if (next->framePixelSize && next->frameRect)
                ++drawable;
            next = next->groupLink;
        }
        const gfxGlyphRecord* cursor = run;
        auto source = quads([&](Quad& q) {
            while (!cursor->framePixelSize || !cursor->frameRect)
                cursor = cursor->groupLink;
            const gfxGlyphRecord& g = *cursor;
            cursor = cursor->groupLink;
            const float width = g.framePixelSize[0], height = g.framePixelSize[1];
            setRectangle(q, g.x, g.y, g.x + g.scale * width, g.y + g.scale * height);
            if (g.flags & 1) {
                // Slanted: the top leans right by a third of the unscaled height.
                q.x[1] += 0.33f * height;
                q.x[3] += 0.33f * height;
            }
            q.z = 0.0f;
            q.colour = g.colour;
            q.rect = g.frameRect;
        });
        const BatchState state = {desc->blendMode, desc->transform, desc->clipRect, run->texture, desc};
        drawElements(drawable, OGL_TRIANGLE_STRIP, state, source);
        run = next;
    }
}

void gfxGeometryDynamic_OGL_ES1::drawParticles(gfxParticleNodeDesc* desc)
{
    if (!streamReady())
        return;
    gfxParticleRecord* first = static_cast<gfxParticleRecord*>(desc->firstParticle);
    const bool nodeChanged = desc->sprite != desc->cachedSprite || desc->anim != desc->cachedAnim;
    int drawable = 0;
    gfxTexture* texture = nullptr;
    for (gfxParticleRecord* p = first; p; p = p->next) {
        if (p->subAnim != p->cachedSubAnim || p->frame != p->cachedFrame || nodeChanged) {
            lookUpFrame(desc->resolvedSprite, desc->anim, p->subAnim, p->frame, &p->cachedFrameSize,
                &p->cachedFrameRect, &p->cachedTexture);
            p->cachedSubAnim = p->subAnim;
            p->cachedFrame = p->frame;
        }
        if (!p->cachedFrameSize || !p->cachedFrameRect)
            continue;
        if (drawable++ == 0)
            texture = p->cachedTexture;
    }
    desc->cachedAnim = desc->anim;
    const bool offset = desc->relative != 0;
    gfxParticleRecord* cursor = first;
    auto source = quads([&](Quad& q) {
        while (!cursor->cachedFrameSize || !cursor->cachedFrameRect)
            cursor = cursor->next;
        const gfxParticleRecord& p = *cursor;
        cursor = cursor->next;
        float px = p.position[0], py = p.position[1];
        if (offset) {
            px += desc->position[0];
            py += desc->position[1];
        }
        const float hx = p.scale * 0.5f * p.cachedFrameSize[0];
        const float hy = p.scale * 0.5f * p.cachedFrameSize[1];
        static const float kCorners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        const float angle = p.rotation[2];
        const double c = angle != 0.0f ? std::cos(static_cast<double>(angle)) : 1.0;
        const double s = angle != 0.0f ? std::sin(static_cast<double>(angle)) : 0.0;
        for (int i = 0; i < 4; ++i) {
            const double dx = kCorners[i][0] * hx, dy = kCorners[i][1] * hy;
            q.x[i] = px + static_cast<float>(dx * c + dy * s);
            q.y[i] = py + static_cast<float>(-dx * s + dy * c);
        }
        q.z = p.position[2] + (offset ? desc->position[2] : 0.0f);
        q.colour = p.colour;
        q.rect = p.cachedFrameRect;
    });
    const BatchState state = {&desc->blendMode, desc->transform, desc->clipRect, texture, desc};
    drawElements(drawable, OGL_TRIANGLE_STRIP, state, source);
}

void gfxGeometryDynamic_OGL_ES1::drawLines(gfxShadedNodeDesc* base)
{
    const gfxLineListNodeDesc* desc = static_cast<const gfxLineListNodeDesc*>(base);
    if (!streamReady() || !desc->lines || desc->count <= 0)
        return;
    const float* tint = colourOr(desc->tint);
    const gfxLineSegment* line = desc->lines;
    struct {
        enum { VERTICES = 2, JOIN = 0 };
        const gfxLineSegment** line;
        const float* tint;
        float* write(float* out, bool)
        {
            const gfxLineSegment& l = *(*line)++;
            float from[4], to[4];
            for (int i = 0; i < 4; ++i) {
                from[i] = l.fromColour[i] * tint[i];
                to[i] = l.toColour[i] * tint[i];
            }
            out = putVertex(out, l.from[0], l.from[1], l.from[2], from, 0.0f, 0.0f);
            return putVertex(out, l.to[0], l.to[1], l.to[2], to, 0.0f, 0.0f);
        }
    } source = {&line, tint};
    const BatchState state = {nullptr, desc->transform, nullptr, nullptr, base};
    drawElements(desc->count, OGL_LINES, state, source);
}

void gfxGeometryDynamic_OGL_ES1::drawCircles(gfxShadedNodeDesc* base)
{
    const gfxCircleListNodeDesc* desc = static_cast<const gfxCircleListNodeDesc*>(base);
    if (!streamReady() || !desc->circles || desc->count <= 0)
        return;
    const gfxCircle* circle = desc->circles;
    struct {
        enum { VERTICES = 2 * kCircleSegments, JOIN = 0 };
        const gfxCircle** circle;
        const float* colour;
        float* write(float* out, bool)
        {
            const gfxCircle& c = *(*circle)++;
            for (int i = 1; i <= kCircleSegments; ++i) {
                const float a0 = static_cast<float>(i - 1) * kCircleStep, a1 = static_cast<float>(i) * kCircleStep;
                out = putVertex(
                    out, c.x + c.radius * std::cos(a0), c.y + c.radius * std::sin(a0), 0.0f, colour, 0.0f, 0.0f);
                out = putVertex(
                    out, c.x + c.radius * std::cos(a1), c.y + c.radius * std::sin(a1), 0.0f, colour, 0.0f, 0.0f);
            }
            return out;
        }
    } source = {&circle, colourOr(desc->colour)};
    const BatchState state = {nullptr, desc->transform, nullptr, nullptr, base};
    drawElements(desc->count, OGL_LINES, state, source);
}

void gfxGeometryDynamic_OGL_ES1::drawRenderTarget(const float* transform, const float* viewportRect, int quadParameter,
    gfxTexture* texture, gfxShaderRef* vertexShader, gfxShaderRef* pixelShader)
{
    static const uint32_t kModes[] = {GFX_BLEND_NONE, GFX_BLEND_BLEND, GFX_BLEND_ADD, GFX_BLEND_MUL};
    // The target's rows run upwards: its top is t = 1.
    static const float kUpright[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float* r = viewportRect;
    if (!streamReady() || !texture || !r || r[2] < r[0] || r[3] < r[1])
        return;
    if (!reserve(4) || !writeCursor())
        return;
    Quad q;
    setRectangle(q, r[0], r[1], r[2], r[3]);
    q.z = 0.0f;
    q.colour = kWhite;
    q.rect = kUpright;
    putQuad(reinterpret_cast<float*>(writeCursor()), q, true);
    const uint32_t* mode = quadParameter >= 0 && quadParameter < 4 ? &kModes[quadParameter] : nullptr;
    addBatch(OGL_TRIANGLE_STRIP, 4, mode, transform, nullptr, texture, vertexShader, pixelShader);
}

// The view area the batches draw into, in view units; → false inside a
// render target, whose area lies in another space.
// Out: the pixels one view unit covers (the same both ways, else 0).
bool gfxGeometryDynamic_OGL_ES1::viewArea(float* area, float* pixelScale) const
{
    *pixelScale = 0.0f;
    const gfxRendererOGL_ES1* target = static_cast<const gfxRendererOGL_ES1*>(renderer());
    const float* size = target ? target->virtualSize() : nullptr;
    if (!size || target->inRenderTarget() || !(size[0] > 0.0f) || !(size[1] > 0.0f))
        return false;
    area[0] = area[1] = 0.0f;
    area[2] = size[0];
    area[3] = size[1];
    // A landscape view on the portrait framebuffer swaps the axes.
    const int32_t* R = target->viewportRect;
    const float w = static_cast<float>(R[2] - R[0]), h = static_cast<float>(R[3] - R[1]);
    const float straight = w / size[0], turned = h / size[0];
    if (std::fabs(straight - h / size[1]) < 1e-4f)
        *pixelScale = straight;
    else if (std::fabs(turned - w / size[1]) < 1e-4f)
        *pixelScale = turned;
    return true;
}

uint64_t gfxGeometryDynamic_OGL_ES1::inheritedState() const
{
    return oglGetStateCache().blendMode;
}

int gfxGeometryDynamic_OGL_ES1::flush()
{
    if (!firstBatch())
        return 0;
    endWrite();
    gfxBufferVertex* buffer = currentVertexBuffer();
    if (buffer)
        buffer->bind();
    const float* vertices = buffer ? static_cast<const float*>(buffer->getData()) : nullptr;
    signBatches(reinterpret_cast<const uint8_t*>(vertices));
    if (probing()) {
        float view[16];
        int32_t viewport[4];
        oglFrameDamage::currentView(view, viewport);
        m_damage.record(firstBatch(), vertices, view, viewport, renderer()->viewportRect);
        _freeBatches();
        _switchBuffer();
        return 1;
    }
    float areaRect[4], scale = 0.0f;
    const float* area = viewArea(areaRect, &scale) ? areaRect : nullptr;

    // What an opaque draw over the whole area covers is never seen: drawing
    // starts at the last such draw.
    const gfxGeometryBatch* start = firstBatch();
    uint32_t mode = oglGetStateCache().blendMode;
    for (const gfxGeometryBatch* batch = firstBatch(); batch; batch = batch->next) {
        if (batch->blendMode && *batch->blendMode <= GFX_BLEND_MUL)
            mode = *batch->blendMode;
        if (oglPlanDraw(*batch, vertices, mode, area).covers)
            start = batch;
    }

    if (m_damage.limited()) {
        drawChanged(start, vertices, area, scale);
        _freeBatches();
        _switchBuffer();
        return 1;
    }
    bool drawing = false;
    for (const gfxGeometryBatch* batch = firstBatch(); batch; batch = batch->next) {
        drawing = drawing || batch == start;
        // The blend mode carries on to later batches, drawn or not.
        if (batch->blendMode)
            oglSetBlendMode(*batch->blendMode);
        const oglDrawPlan plan = oglPlanDraw(*batch, vertices, oglGetStateCache().blendMode, area, scale);
        if (drawing && plan.visible)
            draw(*batch, plan);
        if (batch->hasScissor && !(batch->next && batch->next->hasScissor))
            glDisable(GL_SCISSOR_TEST);
    }
    _freeBatches();
    _switchBuffer();
    return 1;
}

namespace {

// A pixel beyond the reach of the vertices is never drawn by them.
bool reaches(const oglFrameDamage::Rect& reach, const oglFrameDamage::Rect& clip)
{
    return clip.x1 > clip.x0 && clip.y1 > clip.y0 && reach.x1 + 1 > clip.x0 && clip.x1 > reach.x0 - 1 &&
        reach.y1 + 1 > clip.y0 && clip.y1 > reach.y0 - 1;
}

// Batches of at least this many triangles are drawn in a rectangle only
// by the runs of triangles that reach it (particles spread over the screen).
const uint32_t kSplitTriangles = 16;
// Triangles that reach nothing between two runs cost less than another draw.
const uint32_t kJoinGap = 16;
// The software rasteriser keeps every draw's state, vertices and binned
// triangles until the frame is handed to it, and a frame redrawn in many
// rectangles issues hundreds of draws: handing it over in parts keeps that
// memory to what a frame drawn whole needs.
const int kDrawsPerFlush = 32;

// Only a rasteriser that draws on the calling thread (as without a display)
// frees what it held when flushed; worker threads take the frame's part and
// leave another to fill, which holds more, not less.
bool flushFreesDraws()
{
    static const bool callingThread = [] {
        const char* threads = std::getenv("LP_NUM_THREADS");
        return threads && std::atoi(threads) == 0;
    }();
    return callingThread;
}

}  // namespace

void gfxGeometryDynamic_OGL_ES1::drawChanged(
    const gfxGeometryBatch* start, const float* vertices, const float* area, float scale)
{
    typedef oglFrameDamage::Rect Rect;
    gfxRenderer* target = renderer();
    float view[16];
    int32_t viewport[4];
    oglFrameDamage::currentView(view, viewport);
    // Each batch's own clip as drawing them all in order would leave it:
    // the clip box carries on from one clipped batch to the next.
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    std::vector<Rect> clips;
    const uint32_t startMode = oglGetStateCache().blendMode;
    bool drawn = false;
    for (const gfxGeometryBatch* batch = firstBatch(); batch; batch = batch->next) {
        drawn = drawn || batch == start;
        if (batch->blendMode)
            oglSetBlendMode(*batch->blendMode);
        if (drawn && batch->hasScissor && oglPlanDraw(*batch, vertices, oglGetStateCache().blendMode, area).visible) {
            target->setScissor(batch->scissor);
            glGetIntegerv(GL_SCISSOR_BOX, box);
        }
        clips.push_back({box[0], box[1], box[0] + box[2], box[1] + box[3]});
    }
    // Where each batch reaches, once for all rectangles; for long strips
    // and triangle lists, where each of their triangles reaches too.
    struct Reach {
        Rect box;
        size_t firstTriangle, triangles;  // in m_triangleBoxes; 0: drawn whole
    };
    std::vector<Reach> reach;
    m_triangleBoxes.clear();
    for (const gfxGeometryBatch* batch = firstBatch(); batch && vertices; batch = batch->next) {
        oglFrameDamage::windowPoints(*batch, vertices, view, viewport, &m_points);
        Reach r = {oglFrameDamage::bounds(m_points.data(), m_points.size() / 2), m_triangleBoxes.size(), 0};
        const uint32_t count = static_cast<uint32_t>(batch->vertexCount);
        const uint32_t step = batch->primitive == OGL_TRIANGLE_STRIP ? 1 : batch->primitive == OGL_TRIANGLES ? 3 : 0;
        const uint32_t triangles = step && count >= 3 ? (count - 3) / step + 1 : 0;
        if (triangles >= kSplitTriangles) {
            for (uint32_t t = 0; t < triangles; ++t)
                m_triangleBoxes.push_back(oglFrameDamage::bounds(m_points.data() + 2 * t * step, 3));
            r.triangles = triangles;
        }
        reach.push_back(r);
    }
    glEnable(GL_SCISSOR_TEST);
    for (const Rect& rect : m_damage.rects()) {
        oglSetBlendMode(startMode);
        bool drawing = false;
        size_t index = 0;
        for (const gfxGeometryBatch* batch = firstBatch(); batch; batch = batch->next, ++index) {
            drawing = drawing || batch == start;
            if (batch->blendMode)
                oglSetBlendMode(*batch->blendMode);
            if (!drawing || !vertices)
                continue;
            Rect clip = rect;
            if (batch->hasScissor) {
                const Rect& own = clips[index];
                clip = {std::max(clip.x0, own.x0), std::max(clip.y0, own.y0), std::min(clip.x1, own.x1),
                    std::min(clip.y1, own.y1)};
            }
            const Reach& r = reach[index];
            if (!reaches(r.box, clip))
                continue;
            const oglDrawPlan plan = oglPlanDraw(*batch, vertices, oglGetStateCache().blendMode, area, scale);
            if (!plan.visible)
                continue;
            glScissor(clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0);
            if (!r.triangles) {
                draw(*batch, plan, false);
                continue;
            }
            drawReaching(*batch, plan, m_triangleBoxes.data() + r.firstTriangle, r.triangles, clip);
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glScissor(box[0], box[1], box[2], box[3]);
}

void gfxGeometryDynamic_OGL_ES1::drawReaching(const gfxGeometryBatch& batch, const oglDrawPlan& plan,
    const oglFrameDamage::Rect* triangles, size_t count, const oglFrameDamage::Rect& clip)
{
    // In order, so that what overlaps blends as it does drawn whole.
    const bool strip = batch.primitive == OGL_TRIANGLE_STRIP;
    size_t t = 0;
    while (t < count) {
        if (!reaches(triangles[t], clip)) {
            ++t;
            continue;
        }
        // A strip's part starts on an even triangle, so that each triangle
        // keeps the corner order it has in the whole strip.
        size_t first = strip ? t & ~size_t(1) : t, last = t;
        for (size_t gap = 0; ++t < count && gap <= kJoinGap;) {
            if (reaches(triangles[t], clip))
                last = t, gap = 0;
            else
                ++gap;
        }
        gfxGeometryBatch part = batch;
        part.firstVertex = batch.firstVertex + static_cast<int32_t>(strip ? first : 3 * first);
        part.vertexCount = static_cast<int32_t>(strip ? last - first + 3 : 3 * (last - first + 1));
        draw(part, plan, false);
        t = last + 1;
    }
}

void gfxGeometryDynamic_OGL_ES1::partDrawn()
{
    if (!flushFreesDraws() || ++m_partsSinceFlush < kDrawsPerFlush)
        return;
    glFlush();
    m_partsSinceFlush = 0;
}

void gfxGeometryDynamic_OGL_ES1::planRedraw(bool comparable)
{
    // The last frame ended with a flush of its own.
    m_partsSinceFlush = 0;
    const gfxRenderer* target = renderer();
    m_damage.plan(comparable, target->screenBounds[2] - target->screenBounds[0],
        target->screenBounds[3] - target->screenBounds[1]);
}

void gfxGeometryDynamic_OGL_ES1::redrawn(bool asPlanned)
{
    m_damage.finish();
    if (!asPlanned)
        m_damage.forget();
}

void gfxGeometryDynamic_OGL_ES1::signatureBegun()
{
    if (probing())
        m_damage.begin(oglGetStateCache().blendMode);
}

void gfxGeometryDynamic_OGL_ES1::draw(const gfxGeometryBatch& batch, const oglDrawPlan& plan, bool clip)
{
    gfxRenderer* target = renderer();
    oglEnableTexturing(plan.textured);
    if (plan.textured) {
        // The module makes every texture it draws with.
        gfxTexture2d_OGL_ES1* texture = static_cast<gfxTexture2d_OGL_ES1*>(batch.texture);
        texture->bind(0);
        texture->useExactFilter(plan.exact);
        oglReplaceColour(plan.white);
    } else {
        oglUnbindTexture();
        oglClearBoundTexture();
    }
    oglEnableBlending(plan.blending);
    oglEnableAlphaTest(plan.alphaTest);
    if (batch.hasScissor && clip) {
        glEnable(GL_SCISSOR_TEST);
        target->setScissor(batch.scissor);
    }
    if (batch.transform) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glMultMatrixf(batch.transform);
    }
    oglDrawIndexed(target->stats(), indexBuffer(), batch.primitive, batch.firstVertex,
        batch.firstVertex + batch.vertexCount - 1, batch.vertexCount, 2 * batch.firstVertex);
    if (!clip)
        partDrawn();
    if (batch.transform) {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
}
