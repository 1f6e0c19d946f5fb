/*
 * Keeps each frame as batches of window-pixel vertices plus a hashed key of their drawing state,
 * and compares two such frames to find the screen rectangles worth drawing again. A frame goes
 * through begin, then record for each flush, then plan, which pairs batches by position, turns the
 * differences into boxes through addChanges and merges them into grid-aligned rectangles through
 * cover. Plan also swaps the recorded frame in as the next reference, so it runs once per recorded
 * frame, after the last record. The static helpers work on raw vertices and touch none of this
 * state.
 */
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

// Floats from one source vertex to the next. Recorded vertices use FLOATS instead, so the two
// strides must not be mixed.
const int kStride = gfxGeometryDynamic_OGL_ES1::VERTEX_FLOATS;

// Folds one word into a running hash. The result depends on the order of the words, so keys
// compare equal only if both frames mix the same fields in the same sequence.
uint64_t mix(uint64_t hash, uint64_t word)
{
    hash ^= word;
    hash *= 0xFF51AFD7ED558CCDull;
    return hash ^ (hash >> 33);
}

// Hashes the bit patterns, not the values: 0.0 and -0.0 give different keys, which at worst
// redraws something that looks the same.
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
    // Each output element is stored while the inputs are still being read, so out must not overlap
    // a or b.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] =
                a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] + a[12 + r] * b[c * 4 + 3];
}

// The vertex in window pixels through m (clip space) and the viewport.
void toWindow(const float* m, const int32_t* viewport, const float* v, float* out)
{
    const float x = m[0] * v[0] + m[4] * v[1] + m[8] * v[2] + m[12];
    const float y = m[1] * v[0] + m[5] * v[1] + m[9] * v[2] + m[13];
    const float w = m[3] * v[0] + m[7] * v[1] + m[11] * v[2] + m[15];
    // A zero w would divide by zero, so the point is then left undivided. Otherwise clip x / w
    // from -1 to 1 spans the viewport: with x = 0, w = 1 and a viewport 800 wide starting at 0,
    // the window x is 400.
    const float iw = w != 0.0f ? 1.0f / w : 1.0f;
    out[0] = static_cast<float>(viewport[0]) + (x * iw * 0.5f + 0.5f) * static_cast<float>(viewport[2]);
    out[1] = static_cast<float>(viewport[1]) + (y * iw * 0.5f + 0.5f) * static_cast<float>(viewport[3]);
}

// Rounds outwards, so a partly touched pixel is included: 10.2 to 19.5 becomes 10 to 20. The
// limits of a quarter of the int32 range leave room to grow the box by a pixel, or to subtract its
// corners, without overflow.
oglFrameDamage::Rect pixelsOf(float x0, float y0, float x1, float y1)
{
    // Non-finite corners (a degenerate matrix) reach everywhere.
    if (!(x0 >= -1e7f && x1 <= 1e7f && y0 >= -1e7f && y1 <= 1e7f))
        return {INT32_MIN / 4, INT32_MIN / 4, INT32_MAX / 4, INT32_MAX / 4};
    return {static_cast<int32_t>(std::floor(x0)), static_cast<int32_t>(std::floor(y0)),
        static_cast<int32_t>(std::ceil(x1)), static_cast<int32_t>(std::ceil(y1))};
}

// The sides are widened before they are multiplied, as the product of two large sides does not fit
// in 32 bits.
int64_t area(const oglFrameDamage::Rect& r)
{
    return static_cast<int64_t>(r.x1 - r.x0) * static_cast<int64_t>(r.y1 - r.y0);
}

// Vertices per element of the primitive and the step between elements;
// 0: the batch is compared whole.
void elementShape(int32_t primitive, uint32_t* size, uint32_t* step)
{
    // A strip starts a new triangle at each vertex, sharing two with the one before, so 5 vertices
    // hold 3 elements; separate triangles and lines share none.
    switch (primitive) {
    case OGL_TRIANGLE_STRIP: *size = 3, *step = 1; break;
    case OGL_TRIANGLES: *size = 3, *step = 3; break;
    case OGL_LINES: *size = 2, *step = 2; break;
    default: *size = 0, *step = 0; break;
    }
}

}  // namespace

// Reads the matrices and viewport back from GL, so it needs a current context and must run while
// the state the batches will be drawn with is set.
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

// Clearing the vectors keeps their capacity for the new frame. This is the one place that marks
// the recorded frame valid; without it the next plan asks for a full draw.
void oglFrameDamage::begin(uint32_t mode)
{
    m_mode = mode;
    m_now.batches.clear();
    m_now.vertices.clear();
    m_now.valid = true;
}

// Appends to the current frame, so several flushes build up one list in drawing order. The
// positions are transformed here, so a moved matrix or viewport shows up as changed vertices and
// needs no place in the key.
void oglFrameDamage::record(const gfxGeometryBatch* first, const float* vertices, const float* view,
    const int32_t* viewport, const int32_t* viewRect)
{
    // A reference to the member, so a blend mode set by one batch carries on into later batches
    // and later flushes.
    uint32_t& mode = m_mode;
    // Without vertices the frame can't be described, and it stays invalid whatever later flushes
    // add, until the next begin.
    if (!vertices) {
        m_now.valid = false;
        return;
    }
    for (const gfxGeometryBatch* b = first; b; b = b->next) {
        // A batch with no mode, or one above GFX_BLEND_MUL, keeps the mode already in force, and
        // that inherited mode goes into its key.
        if (b->blendMode && *b->blendMode <= GFX_BLEND_MUL)
            mode = *b->blendMode;
        uint64_t key = mix(mix(static_cast<uint64_t>(b->primitive), mode), reinterpret_cast<uintptr_t>(b->texture));
        // The same texture object can carry a new version, which the pointer alone would not
        // reveal.
        key = mix(key, b->texture ? b->texture->version() : 0);
        // The viewport rectangle matters only to clipped batches, so a change of it alone leaves
        // the keys of the others equal.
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
        // The first index is taken before this batch's vertices are appended: after batches of 4
        // and 6 vertices the array holds 80 floats, so the next batch starts at vertex 10.
        Batch batch = {key, b->primitive, static_cast<uint32_t>(m_now.vertices.size() / FLOATS),
            static_cast<uint32_t>(b->vertexCount), {}};
        float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
        const float* v = vertices + static_cast<size_t>(b->firstVertex) * kStride;
        for (int32_t i = 0; i < b->vertexCount; ++i, v += kStride) {
            float out[FLOATS];
            toWindow(m, viewport, v, out);
            // Skips v[2], the source z, and copies the six floats after it behind the window x and
            // y, which fills the 8 floats of a recorded vertex.
            std::memcpy(out + 2, v + 3, 6 * sizeof(float));
            m_now.vertices.insert(m_now.vertices.end(), out, out + FLOATS);
            x0 = std::min(x0, out[0]), y0 = std::min(y0, out[1]);
            x1 = std::max(x1, out[0]), y1 = std::max(y1, out[1]);
        }
        batch.box = pixelsOf(x0, y0, x1, y1);
        m_now.batches.push_back(batch);
    }
}

oglFrameDamage::Rect oglFrameDamage::box(
    const gfxGeometryBatch& batch, const float* vertices, const float* view, const int32_t* viewport)
{
    std::vector<float> xy;
    windowPoints(batch, vertices, view, viewport, &xy);
    return bounds(xy.data(), xy.size() / 2);
}

// Takes raw vertices at the source stride, not recorded ones. The output is resized to fit, and a
// negative vertex count gives an empty list.
void oglFrameDamage::windowPoints(const gfxGeometryBatch& batch, const float* vertices, const float* view,
    const int32_t* viewport, std::vector<float>* xy)
{
    float m[16];
    if (batch.transform)
        multiply(view, batch.transform, m);
    else
        std::memcpy(m, view, sizeof(m));
    xy->resize(2 * static_cast<size_t>(std::max(batch.vertexCount, 0)));
    const float* v = vertices + static_cast<size_t>(batch.firstVertex) * kStride;
    for (int32_t i = 0; i < batch.vertexCount; ++i, v += kStride)
        toWindow(m, viewport, v, xy->data() + 2 * i);
}

oglFrameDamage::Rect oglFrameDamage::bounds(const float* xy, size_t count)
{
    // No points give an empty rectangle here, before the FLT_MAX starting values could reach the
    // conversion to integers.
    if (count == 0)
        return {0, 0, 0, 0};
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    for (size_t i = 0; i < count; ++i, xy += 2) {
        x0 = std::min(x0, xy[0]), y0 = std::min(y0, xy[1]);
        x1 = std::max(x1, xy[0]), y1 = std::max(y1, xy[1]);
    }
    return pixelsOf(x0, y0, x1, y1);
}

// The batch must belong to the frame passed in, as its first index counts into that frame's
// vertices; from counts within the batch.
oglFrameDamage::Rect oglFrameDamage::vertexBox(
    const Frame& frame, const Batch& batch, uint32_t from, uint32_t count) const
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
    // Different state, or a primitive that can't be split into elements, marks both boxes without
    // looking at the vertices. The old box is needed too, as what was drawn there has to be
    // replaced.
    if (before.key != now.key || size == 0) {
        boxes.push_back(before.box);
        boxes.push_back(now.box);
        return;
    }
    const float* a = m_last.vertices.data() + static_cast<size_t>(before.first) * FLOATS;
    const float* b = m_now.vertices.data() + static_cast<size_t>(now.first) * FLOATS;
    // Vertices are compared as bytes, so an unchanged batch adds no box. Position, colour and
    // texture coordinates all take part.
    if (before.count == now.count && std::memcmp(a, b, static_cast<size_t>(now.count) * FLOATS * sizeof(float)) == 0)
        return;
    // A strip's joining triangles have no area and draw nothing.
    const auto hasArea = [&](const float* v, uint32_t e) {
        if (size != 3)
            return true;
        const float* p = v + e * FLOATS;
        const float* q = p + FLOATS;
        const float* r = q + FLOATS;
        // Twice the signed area of the triangle in window pixels; zero means its corners lie on
        // one line.
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]) != 0.0f;
    };
    // Element by element while both frames have them: a pixel no differing
    // element reaches is drawn by the same elements in the same order.
    const uint32_t common = std::min(before.count, now.count);
    // Kept outside the loop because the leftovers start from it: strips of 5 and 7 vertices share
    // elements 0 to 2, so e ends at 3.
    uint32_t e = 0;
    for (; e + size <= common; e += step) {
        if (std::memcmp(a + e * FLOATS, b + e * FLOATS, size * FLOATS * sizeof(float)) == 0)
            continue;
        // Old and new places are tested and added separately, so an element that collapsed to
        // nothing still has its former pixels redrawn.
        if (hasArea(a, e))
            boxes.push_back(vertexBox(m_last, before, e, size));
        if (hasArea(b, e))
            boxes.push_back(vertexBox(m_now, now, e, size));
    }
    // Then what only the longer has (particles born or gone).
    for (uint32_t rest = e; rest + size <= before.count; rest += step)
        if (hasArea(a, rest))
            boxes.push_back(vertexBox(m_last, before, rest, size));
    // At most one of the two leftover loops finds anything. With strips of 5 and 7 vertices, this
    // one adds elements 3 and 4 of the new frame.
    for (uint32_t rest = e; rest + size <= now.count; rest += step)
        if (hasArea(b, rest))
            boxes.push_back(vertexBox(m_now, now, rest, size));
}

std::vector<oglFrameDamage::Rect> oglFrameDamage::cover(
    std::vector<Rect> boxes, int32_t width, int32_t height, int32_t cell)
{
    // The boxes grown by a pixel for lines and rounding, in whole cells of a
    // grid; runs of marked cells in a row, and runs alike in the rows below,
    // make the rectangles. Too many, and the grid is made coarser: a pass
    // over the batches per rectangle costs more than the pixels it saves.
    std::vector<Rect> rects;
    if (width <= 0 || height <= 0 || cell <= 0)
        return rects;
    // Each round starts again from the original boxes with cells twice as large, until the
    // rectangles are few enough.
    for (int32_t size = cell;; size *= 2) {
        const int32_t columns = (width + size - 1) / size, rows = (height + size - 1) / size;
        std::vector<uint8_t> marked(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
        for (const Rect& b : boxes) {
            const int32_t x0 = std::max(b.x0 - 1, 0), y0 = std::max(b.y0 - 1, 0);
            const int32_t x1 = std::min(b.x1 + 1, width), y1 = std::min(b.y1 + 1, height);
            if (x1 <= x0 || y1 <= y0)
                continue;
            // With cells of 16, a box from x 20 to 40 grows to 19 to 41 and marks columns 1 and 2,
            // which are pixels 16 to 48. The end is exclusive, hence the - 1 before dividing.
            for (int32_t r = y0 / size; r <= (y1 - 1) / size; ++r)
                std::memset(&marked[static_cast<size_t>(r) * columns + static_cast<size_t>(x0 / size)], 1,
                    static_cast<size_t>((x1 - 1) / size - x0 / size + 1));
        }
        rects.clear();
        // Rectangles still open: those that ended on the row above.
        std::vector<size_t> open, next;
        for (int32_t r = 0; r < rows; ++r) {
            next.clear();
            const uint8_t* row = &marked[static_cast<size_t>(r) * columns];
            for (int32_t c = 0; c < columns;) {
                if (!row[c]) {
                    ++c;
                    continue;
                }
                int32_t e = c;
                while (e < columns && row[e])
                    ++e;
                // Cells at the right and top edges may reach past the size given, so the run is
                // cut back to it.
                const Rect run = {c * size, r * size, std::min(e * size, width), std::min((r + 1) * size, height)};
                size_t joined = rects.size();
                // Only a run with exactly the same left and right ends extends a rectangle from
                // the row before. Runs within a row never touch, so at most one matches, and the
                // rectangles stay disjoint.
                for (size_t i : open)
                    if (rects[i].x0 == run.x0 && rects[i].x1 == run.x1)
                        joined = i;
                if (joined < rects.size())
                    rects[joined].y1 = run.y1;
                else
                    rects.push_back(run);
                next.push_back(joined);
                c = e;
            }
            // Rectangles not continued in this row drop out, so an equal run after a gap starts a
            // new one.
            open.swap(next);
        }
        // The second test guarantees an end: once one cell spans the whole area, there can be at
        // most one rectangle.
        if (rects.size() <= MAX_RECTS || (size >= width && size >= height))
            return rects;
    }
}

bool oglFrameDamage::plan(bool comparable, int32_t width, int32_t height)
{
    m_limited = false;
    m_rects.clear();
    // Both frames must be valid, so a frame that could not be recorded forces a full draw for
    // itself and for the one after it.
    const bool compare = comparable && m_last.valid && m_now.valid && width > 0 && height > 0;
    if (compare) {
        std::vector<Rect> boxes;
        const size_t common = std::min(m_last.batches.size(), m_now.batches.size());
        // Pairing is by index, so a batch inserted early shifts the rest and may mark more than
        // really changed. Batches only one frame has add their whole boxes below.
        for (size_t i = 0; i < common; ++i)
            addChanges(m_last.batches[i], m_now.batches[i], boxes);
        for (size_t i = common; i < m_last.batches.size(); ++i)
            boxes.push_back(m_last.batches[i].box);
        for (size_t i = common; i < m_now.batches.size(); ++i)
            boxes.push_back(m_now.batches[i].box);
        // The framebuffer may lie turned against the screen's size.
        const int32_t side = std::max(width, height);
        // Covers a square of the longer side, so on an 800 x 480 screen rectangles may reach 800
        // in either direction.
        m_rects = cover(std::move(boxes), side, side, 16);
        // The rectangles are disjoint, so their areas simply add up. At 800 x 480 a total of up to
        // 192000 pixels still limits the frame; with no changes the total is 0, and the plan is
        // limited with an empty list.
        int64_t total = 0;
        for (const Rect& r : m_rects)
            total += area(r);
        // Most of the screen changed: one pass over it is cheaper.
        m_limited = total * 2 <= static_cast<int64_t>(width) * height;
        if (!m_limited)
            m_rects.clear();
    }
    // Happens even when nothing was compared, so the reference is the newest recorded frame. The
    // older one is left in m_now, marked invalid until begin clears it.
    std::swap(m_last, m_now);
    m_now.valid = false;
    m_limitedPlans += m_limited ? 1 : 0;
    return m_limited;
}
