#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct gfxGeometryBatch;

// What a frame draws, batch by batch, in window pixels: compared with the
// frame drawn before it, it tells which pixels can differ, so that only
// those are drawn again (the buffer keeps the rest).
class oglFrameDamage {
public:
    // GL window pixels (rows from the bottom), x1 and y1 past the end.
    struct Rect {
        int32_t x0, y0, x1, y1;
    };
    // More rectangles cost more passes over the batches than their pixels
    // save; scattered small changes (sparkles) want many.
    enum { MAX_RECTS = 64 };

    // Starts recording a frame whose first batches inherit the blend mode.
    void begin(uint32_t mode);
    // Records the batches of one flush. vertices: the buffer (36-byte
    // vertices); view: projection times model-view (column-major);
    // viewport: x, y, w, h; viewRect: the renderer's viewport rectangle,
    // which clip rectangles are taken in.
    void record(const gfxGeometryBatch* first, const float* vertices, const float* view, const int32_t* viewport,
        const int32_t* viewRect);
    // Compares the recorded frame with the last planned one on a screen of
    // width x height pixels; comparable false: the frames cannot be
    // compared (the last was not drawn as recorded). → true when drawing
    // rects() is enough, false to draw everything. The recorded frame
    // becomes the one the next frame is compared with.
    bool plan(bool comparable, int32_t width, int32_t height);
    // Between a true plan() and finish(), drawing is limited to rects().
    bool limited() const { return m_limited; }
    void finish()
    {
        m_drawnLimited = m_limited;
        m_limited = false;
    }
    // The next frame is not compared with the last (it was not drawn as recorded).
    void forget()
    {
        m_last.valid = false;
        m_drawnLimited = false;
    }
    // → true once when the frame finished last changed pixels only inside
    // rects() (they hold until the next plan()), false otherwise.
    bool takeDrawnLimited()
    {
        const bool limited = m_drawnLimited;
        m_drawnLimited = false;
        return limited;
    }
    const std::vector<Rect>& rects() const { return m_rects; }
    // How many plans so far limited their frame.
    unsigned limitedPlans() const { return m_limitedPlans; }

    // Projection times model-view (column-major) and the viewport (x, y, w,
    // h) now set: where vertices land in window pixels.
    static void currentView(float* view, int32_t* viewport);
    // The box (in window pixels) the batch's vertices reach through view and viewport.
    static Rect box(const gfxGeometryBatch& batch, const float* vertices, const float* view, const int32_t* viewport);
    // The batch's vertices in window pixels, x and y each.
    static void windowPoints(const gfxGeometryBatch& batch, const float* vertices, const float* view,
        const int32_t* viewport, std::vector<float>* xy);
    // The pixels the count points (x, y each) reach.
    static Rect bounds(const float* xy, size_t count);
    // Disjoint rectangles covering the boxes (grown by a pixel), at most
    // MAX_RECTS of them, in whole cells of `cell` pixels or coarser, kept
    // inside the screen.
    static std::vector<Rect> cover(std::vector<Rect> boxes, int32_t width, int32_t height, int32_t cell);

private:
    struct Batch {
        uint64_t key;  // what besides its vertices decides how it draws
        int32_t primitive;
        uint32_t first, count;  // its vertices in the frame's
        Rect box;
    };
    // Window x, y, then colour and texture coordinates: what a pixel depends on.
    enum { FLOATS = 8 };
    struct Frame {
        std::vector<Batch> batches;
        std::vector<float> vertices;
        bool valid = false;
    };

    void addChanges(const Batch& before, const Batch& now, std::vector<Rect>& boxes) const;
    Rect vertexBox(const Frame& frame, const Batch& batch, uint32_t from, uint32_t count) const;

    Frame m_last, m_now;
    std::vector<Rect> m_rects;
    uint32_t m_mode = 0;
    bool m_limited = false;
    bool m_drawnLimited = false;
    unsigned m_limitedPlans = 0;
};
