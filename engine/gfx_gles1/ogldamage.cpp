#include "engine/gfx_gles1/ogldamage.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx/gfxtexture.h"
#include "engine/gfx_gles1/gfxgeometrydynamic_ogl_es1.h"
#include "engine/gfx_gles1/oglutil.h"

namespace {

const int kStride = gfxGeometryDynamic_OGL_ES1::VERTEX_FLOATS;
// Past this many boxes merging them costs more than drawing their union.
const size_t kMostBoxes = 400;

uint64_t mix(uint64_t hash, uint64_t word)
{
    hash ^= word;
    hash *= 0xFF51AFD7ED558CCDull;
    return hash ^ (hash >> 33);
}

uint64_t mixFloats(uint64_t hash, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, values + i, 4);
        hash = mix(hash, bits);
    }
    return hash;
}

// out = a * b, column-major.
void multiply(const float* a, const float* b, float* out)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] +
                             a[12 + r] * b[c * 4 + 3];
}

// The vertex in window pixels through m (clip space) and the viewport.
void toWindow(const float* m, const int32_t* viewport, const float* v, float* out)
{
    const float x = m[0] * v[0] + m[4] * v[1] + m[8] * v[2] + m[12];
    const float y = m[1] * v[0] + m[5] * v[1] + m[9] * v[2] + m[13];
    const float w = m[3] * v[0] + m[7] * v[1] + m[11] * v[2] + m[15];
    const float iw = w != 0.0f ? 1.0f / w : 1.0f;
    out[0] = static_cast<float>(viewport[0]) + (x * iw * 0.5f + 0.5f) * static_cast<float>(viewport[2]);
    out[1] = static_cast<float>(viewport[1]) + (y * iw * 0.5f + 0.5f) * static_cast<float>(viewport[3]);
}

oglFrameDamage::Rect pixelsOf(float x0, float y0, float x1, float y1)
{
    // Non-finite corners (a degenerate matrix) reach everywhere.
    if (!(x0 >= -1e7f && x1 <= 1e7f && y0 >= -1e7f && y1 <= 1e7f))
        return {INT32_MIN / 4, INT32_MIN / 4, INT32_MAX / 4, INT32_MAX / 4};
    return {static_cast<int32_t>(std::floor(x0)), static_cast<int32_t>(std::floor(y0)),
            static_cast<int32_t>(std::ceil(x1)), static_cast<int32_t>(std::ceil(y1))};
}

bool overlap(const oglFrameDamage::Rect& a, const oglFrameDamage::Rect& b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

oglFrameDamage::Rect unite(const oglFrameDamage::Rect& a, const oglFrameDamage::Rect& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

int64_t area(const oglFrameDamage::Rect& r)
{
    return static_cast<int64_t>(r.x1 - r.x0) * static_cast<int64_t>(r.y1 - r.y0);
}

// Vertices per element of the primitive and the step between elements;
// 0: the batch is compared whole.
void elementShape(int32_t primitive, uint32_t* size, uint32_t* step)
{
    switch (primitive) {
    case OGL_TRIANGLE_STRIP:
        *size = 3, *step = 1;
        break;
    case OGL_TRIANGLES:
        *size = 3, *step = 3;
        break;
    case OGL_LINES:
        *size = 2, *step = 2;
        break;
    default:
        *size = 0, *step = 0;
        break;
    }
}

}  // namespace

void oglFrameDamage::currentView(float* view, int32_t* viewport)
{
    float projection[16], modelView[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    multiply(projection, modelView, view);
    GLint box[4];
    glGetIntegerv(GL_VIEWPORT, box);
    for (int i = 0; i < 4; ++i)
        viewport[i] = box[i];
}

void oglFrameDamage::begin(uint32_t mode)
{
    m_mode = mode;
    m_now.batches.clear();
    m_now.vertices.clear();
    m_now.valid = true;
}

void oglFrameDamage::record(const gfxGeometryBatch* first, const float* vertices, const float* view,
                            const int32_t* viewport, const int32_t* viewRect)
{
    uint32_t& mode = m_mode;
    if (!vertices) {
        m_now.valid = false;
        return;
    }
    for (const gfxGeometryBatch* b = first; b; b = b->next) {
        if (b->blendMode && *b->blendMode <= GFX_BLEND_MUL)
            mode = *b->blendMode;
        uint64_t key = mix(mix(static_cast<uint64_t>(b->primitive), mode), reinterpret_cast<uintptr_t>(b->texture));
        key = mix(key, b->texture ? b->texture->version() : 0);
        if (b->hasScissor && b->scissor) {
            key = mixFloats(key, b->scissor, 4);
            for (int i = 0; i < 4; ++i)
                key = mix(key, static_cast<uint32_t>(viewRect[i]));
        }
        float m[16];
        if (b->transform)
            multiply(view, b->transform, m);
        else
            std::memcpy(m, view, sizeof(m));
        Batch batch = {key, b->primitive, static_cast<uint32_t>(m_now.vertices.size() / FLOATS),
                       static_cast<uint32_t>(b->vertexCount), {}};
        float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
        const float* v = vertices + static_cast<size_t>(b->firstVertex) * kStride;
        for (int32_t i = 0; i < b->vertexCount; ++i, v += kStride) {
            float out[FLOATS];
            toWindow(m, viewport, v, out);
            std::memcpy(out + 2, v + 3, 6 * sizeof(float));
            m_now.vertices.insert(m_now.vertices.end(), out, out + FLOATS);
            x0 = std::min(x0, out[0]), y0 = std::min(y0, out[1]);
            x1 = std::max(x1, out[0]), y1 = std::max(y1, out[1]);
        }
        batch.box = pixelsOf(x0, y0, x1, y1);
        m_now.batches.push_back(batch);
    }
}

oglFrameDamage::Rect oglFrameDamage::box(const gfxGeometryBatch& batch, const float* vertices, const float* view,
                                         const int32_t* viewport)
{
    float m[16];
    if (batch.transform)
        multiply(view, batch.transform, m);
    else
        std::memcpy(m, view, sizeof(m));
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    const float* v = vertices + static_cast<size_t>(batch.firstVertex) * kStride;
    for (int32_t i = 0; i < batch.vertexCount; ++i, v += kStride) {
        float out[2];
        toWindow(m, viewport, v, out);
        x0 = std::min(x0, out[0]), y0 = std::min(y0, out[1]);
        x1 = std::max(x1, out[0]), y1 = std::max(y1, out[1]);
    }
    return pixelsOf(x0, y0, x1, y1);
}

oglFrameDamage::Rect oglFrameDamage::vertexBox(const Frame& frame, const Batch& batch, uint32_t from,
                                               uint32_t count) const
{
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    const float* v = frame.vertices.data() + static_cast<size_t>(batch.first + from) * FLOATS;
    for (uint32_t i = 0; i < count; ++i, v += FLOATS) {
        x0 = std::min(x0, v[0]), y0 = std::min(y0, v[1]);
        x1 = std::max(x1, v[0]), y1 = std::max(y1, v[1]);
    }
    return pixelsOf(x0, y0, x1, y1);
}

void oglFrameDamage::addChanges(const Batch& before, const Batch& now, std::vector<Rect>& boxes) const
{
    uint32_t size = 0, step = 0;
    elementShape(now.primitive, &size, &step);
    if (before.key != now.key || before.count != now.count || size == 0) {
        boxes.push_back(before.box);
        boxes.push_back(now.box);
        return;
    }
    const float* a = m_last.vertices.data() + static_cast<size_t>(before.first) * FLOATS;
    const float* b = m_now.vertices.data() + static_cast<size_t>(now.first) * FLOATS;
    if (std::memcmp(a, b, static_cast<size_t>(now.count) * FLOATS * sizeof(float)) == 0)
        return;
    for (uint32_t e = 0; e + size <= now.count; e += step) {
        if (std::memcmp(a + e * FLOATS, b + e * FLOATS, size * FLOATS * sizeof(float)) == 0)
            continue;
        // A strip's joining triangles have no area and draw nothing.
        const auto hasArea = [&](const float* v) {
            if (size != 3)
                return true;
            const float* p = v + e * FLOATS;
            const float* q = p + FLOATS;
            const float* r = q + FLOATS;
            return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]) != 0.0f;
        };
        if (hasArea(a))
            boxes.push_back(vertexBox(m_last, before, e, size));
        if (hasArea(b))
            boxes.push_back(vertexBox(m_now, now, e, size));
    }
}

std::vector<oglFrameDamage::Rect> oglFrameDamage::cover(std::vector<Rect> boxes, int32_t width, int32_t height,
                                                        int32_t cell)
{
    // Grown by a pixel for lines and rounding, out to whole cells.
    std::vector<Rect> rects;
    for (const Rect& b : boxes) {
        const auto down = [&](int32_t v, int32_t limit) {
            return std::clamp(v <= 0 ? 0 : v / cell * cell, 0, limit);
        };
        const auto up = [&](int32_t v, int32_t limit) {
            return std::clamp(v >= limit ? limit : (v + cell - 1) / cell * cell, 0, limit);
        };
        const Rect r = {down(b.x0 - 1, width), down(b.y0 - 1, height), up(b.x1 + 1, width), up(b.y1 + 1, height)};
        if (r.x1 > r.x0 && r.y1 > r.y0)
            rects.push_back(r);
    }
    if (rects.size() > kMostBoxes) {
        Rect all = rects[0];
        for (const Rect& r : rects)
            all = unite(all, r);
        return {all};
    }
    for (;;) {
        // Overlapping rectangles would draw their shared pixels twice.
        bool merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size() && !merged; ++j)
                if (overlap(rects[i], rects[j])) {
                    rects[i] = unite(rects[i], rects[j]);
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
        if (merged)
            continue;
        if (rects.size() <= MAX_RECTS)
            break;
        size_t bi = 0, bj = 1;
        int64_t least = INT64_MAX;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const int64_t grown = area(unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
                if (grown < least)
                    least = grown, bi = i, bj = j;
            }
        rects[bi] = unite(rects[bi], rects[bj]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    return rects;
}

bool oglFrameDamage::plan(bool comparable, int32_t width, int32_t height)
{
    m_limited = false;
    m_rects.clear();
    const bool compare = comparable && m_last.valid && m_now.valid && width > 0 && height > 0;
    if (compare) {
        std::vector<Rect> boxes;
        const size_t common = std::min(m_last.batches.size(), m_now.batches.size());
        for (size_t i = 0; i < common; ++i)
            addChanges(m_last.batches[i], m_now.batches[i], boxes);
        for (size_t i = common; i < m_last.batches.size(); ++i)
            boxes.push_back(m_last.batches[i].box);
        for (size_t i = common; i < m_now.batches.size(); ++i)
            boxes.push_back(m_now.batches[i].box);
        // The framebuffer may lie turned against the screen's size.
        const int32_t side = std::max(width, height);
        m_rects = cover(std::move(boxes), side, side, 16);
        int64_t total = 0;
        for (const Rect& r : m_rects)
            total += area(r);
        // Most of the screen changed: one pass over it is cheaper.
        m_limited = total * 2 <= static_cast<int64_t>(width) * height;
        if (!m_limited)
            m_rects.clear();
    }
    std::swap(m_last, m_now);
    m_now.valid = false;
    m_limitedPlans += m_limited ? 1 : 0;
    return m_limited;
}
