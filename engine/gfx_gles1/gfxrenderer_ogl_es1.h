#pragma once

#include <cstdint>
#include <vector>

#include "engine/gfx/gfxrenderer.h"
#include "engine/gfx_gles1/ogldamage.h"

// The OpenGL ES 1 renderer: fixed-function state, orthographic matrices
// loaded with glLoadMatrixf, the viewport clamped to the device with the
// model-view compensating, and the capabilities of the device. What needs
// the platform's GL view (making its context current, presenting) comes
// with the platform subclass.
class gfxRendererOGL_ES1 : public gfxRenderer {
public:
    gfxRendererOGL_ES1();

    int registerThread() override { return 1; }
    int unregisterThread() override { return 1; }
    int zeroToOneDepth() override { return 0; }
    void setClearColor(const float* rgb) override;
    int setViewport(const float* size, const float* rect, float nearZ, float farZ) override;
    // The turned projection, stretched so that the turned view area fills
    // the viewport again (a landscape view on the portrait surface).
    void orthoProjection(float* out, const float* rect, float nearZ, float farZ) override;
    void setScissor(const float* rect) override;
    int _initializeRenderState() override;
    int _frameRender() override;
    int checkCaps() override;
    int validateDevice() override { return 1; }
    void clearScreen() override;
    uint64_t frameState() const override;
    // A texture drawn through its framebuffer object: the pass maps the
    // rectangle (in the space the target transform leads to) onto the whole
    // texture, upright. A null texture goes back to the screen.
    void beginRenderTarget(gfxTexture* target, const float* rect, int clearColour, const float* colour, int clearDepth,
        float depth, int clearStencil, int stencil) override;
    void setTargetTransform(const float* matrix) override;
    void endRenderTarget() override;
    bool inRenderTarget() const { return m_target.active; }
    // Makes the view's context current on the calling thread; → 1 or 0.
    virtual int makeCurrent() = 0;

    const float* clearColour() const { return m_clearColour; }
    // Bytes of texture storage uploaded and not yet released.
    static uint32_t s_getTextureMemory();

    // Screenshots are PNG files in this folder (empty: the working folder).
    static void s_setScreenshotFolder(const char* folder);
    // The end of the next frame writes its picture, upright, to
    // <folder>/<name>.png; a later request before then replaces the name.
    static void s_requestScreenshot(const char* name);
    // The file the last screenshot went to; empty before the first.
    static const char* s_lastScreenshot();
    bool pictureRequested() const override;
    uint32_t textureMemory() const override { return s_getTextureMemory(); }
    const char* lastScreenshot() const override { return s_lastScreenshot(); }

protected:
    // The scissor rectangle in pixels of the viewport, its corners taken as
    // fractions of the view size clamped to [0, 1]; turned swaps the view's
    // x and y for a landscape view on the portrait framebuffer. Out: X0, Y0,
    // X1, Y1; → false without a view size or for an empty rectangle.
    bool scissorBox(const float* rect, bool turned, float* box) const;
    // Inside a render-target pass: sets the scissor of the rectangle (view
    // units) in the target's pixels; → false outside one.
    bool targetScissor(const float* rect) const;
    // The screen's extent in pixels from the render control.
    void updateScreenBounds();

    // Writes the frame drawn so far as the requested screenshot; → 1 or 0 (logged).
    int writeScreenshot();
    // The frame drawn so far, upright, top row first, at the size of what
    // shows it; → false when there is nothing to read. Here: the screen's size.
    virtual bool readPicture(std::vector<uint8_t>* rgba, int* width, int* height);

private:
    void fillCaps();
    void logCaps() const;
    // → the point (x, y) of the view in the target's pixels, rows from the bottom.
    void targetPixel(float x, float y, float* out) const;
    // Fills the rectangles (window pixels) with the colour in one draw: the
    // rasteriser clears a scissored rectangle by drawing it, and each such
    // draw keeps state of its own until the frame is handed over.
    void clearRects(const std::vector<oglFrameDamage::Rect>& rects, const float* colour);

    float m_clearColour[3];
    std::vector<float> m_clearVertices;
    // The render-target pass being drawn, and the screen's state to go back to.
    struct TargetPass {
        bool active;
        float transform[16];
        float inverse[16];
        float rect[4];
        float width, height;
        uint32_t screenFramebuffer;
        int32_t screenViewport[4];
        int32_t screenPixels[4];  // the viewport rectangle the renderer kept
        float screenSize[2];
    } m_target;
};

// Nearest integer, halves away from zero; saturates at the int32 range.
int32_t oglRound(float v);
