#pragma once

#include <vector>

#include "engine/gfx_gles1/gfxrenderer_ogl_es1.h"
#include "platform/gl/glwindowtarget.h"

// The OpenGL ES 1 renderer on the application's GL view (platform/gl): it
// makes the view's context current, presents its colour buffer and turns
// scissor rectangles with the orientation the view was last given.
class gfxRendererOGL_ES1_iOS : public gfxRendererOGL_ES1 {
public:
    void setScissor(const float* rect) override;
    int _initialize() override;
    int _shutdown() override;
    void present(gfxRenderStats* stats) override;
    int beginFrame() override;
    // The view's buffer keeps its picture between frames (a pbuffer, or the
    // texture a window is shown from); ZARVO2_REDRAW=all draws every frame.
    bool keepsUnchangedFrames() const override;
    int prepareFrame() override;
    // → 1 when the view's context is current, 0 without a view or context.
    int makeCurrent() override;

protected:
    // What the window shows, at the window's own size, where the view draws
    // into one; the view's drawable otherwise.
    bool readPicture(std::vector<uint8_t>* rgba, int* width, int* height) override;

private:
    std::vector<pg::PictureRect> m_changed;
};
