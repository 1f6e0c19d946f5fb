/*
 * Ties the OpenGL ES 1 renderer to the main GL view, which is looked up afresh at each use rather
 * than stored. Each frame's GL work relies on that view's context being current, so prepareFrame()
 * and beginFrame() both bind it before anything else and report failure when they cannot. At the
 * end, present() hands the picture to the view, either whole or as a list of changed rectangles
 * taken from the batcher's damage record.
 */
#include "engine/gfx_gles1/gfxrenderer_ogl_es1_ios.h"

#include <GLES/gl.h>

#include <cstdlib>
#include <cstring>

#include "engine/gfx_gles1/gfxgeometrydynamic_ogl_es1.h"
#include "engine/platform/ios/ios_platform.h"
#include "platform/gl/glview.h"
#include "platform/gl/pngfile.h"

int gfxRendererOGL_ES1_iOS::makeCurrent()
{
    pg::GLView* view = pg::GLView::s_main();
    return view && view->setCurrentContext() ? 1 : 0;
}

int gfxRendererOGL_ES1_iOS::_initialize()
{
    // The tests run left to right, so checkCaps() is reached only with a context current; GL
    // cannot be queried without one.
    if (!renderControl() || makeCurrent() != 1 || checkCaps() != 1)
        return 0;
    return gfxRendererOGL_ES1::_initialize();
}

int gfxRendererOGL_ES1_iOS::_shutdown()
{
    return gfxRendererOGL_ES1::_shutdown();
}

void gfxRendererOGL_ES1_iOS::present(gfxRenderStats* stats)
{
    (void)stats;
    pg::GLView* view = pg::GLView::s_main();
    if (!view)
        return;
    // A frame drawn only where it changed is shown only there.
    auto* batcher = static_cast<gfxGeometryDynamic_OGL_ES1*>(geometry());
    const bool limited = batcher && batcher->damage().takeDrawnLimited();
    // An unchanged frame also takes this path, and the flag tells the view that nothing was
    // redrawn.
    if (!frameRedrawn() || !limited) {
        view->swapBuffers(frameRedrawn());
        return;
    }
    m_changed.clear();
    for (const oglFrameDamage::Rect& r : batcher->damage().rects())
        m_changed.push_back({r.x0, r.y0, r.x1, r.y1});
    view->swapBuffers(true, &m_changed);
}

bool gfxRendererOGL_ES1_iOS::keepsUnchangedFrames() const
{
    // The environment is read once, on the first call; later changes to it have no effect in this
    // run.
    static const bool all = [] {
        const char* value = std::getenv("ZARVO2_REDRAW");
        return value && std::strcmp(value, "all") == 0;
    }();
    return !all;
}

int gfxRendererOGL_ES1_iOS::prepareFrame()
{
    if (makeCurrent() != 1)
        return 0;
    updateScreenBounds();
    return 1;
}

int gfxRendererOGL_ES1_iOS::beginFrame()
{
    if (makeCurrent() != 1)
        return 0;
    clearScreen();
    return 1;
}

// The framebuffer stays portrait; in the two landscape orientations the
// view's rectangle is turned into it. Other orientations set no scissor.
void gfxRendererOGL_ES1_iOS::setScissor(const float* rect)
{
    // A render target's pixels are upright whatever the device's orientation.
    if (targetScissor(rect))
        return;
    pg::GLView* view = pg::GLView::s_main();
    const int orientation = view ? view->oldOrient() : 0;
    if (orientation != pg::GLView::LANDSCAPE_LEFT && orientation != pg::GLView::LANDSCAPE_RIGHT)
        return;
    float b[4];
    if (!scissorBox(rect, true, b))
        return;
    // The left orientation is the right one turned by 180 degrees, so the box is measured from the
    // opposite corner. With a 320 x 480 viewport and a box from (10, 20) to (110, 70), right gives
    // origin (10, 20) and left gives (210, 410), both 100 x 50.
    const int32_t* R = viewportRect;
    const int32_t w = oglRound(b[2] - b[0]), h = oglRound(b[3] - b[1]);
    if (orientation == pg::GLView::LANDSCAPE_RIGHT)
        glScissor(oglRound(b[0]), oglRound(b[1]), w, h);
    else
        glScissor(R[2] - w - oglRound(b[0]), R[3] - h - oglRound(b[1]), w, h);
}

bool gfxRendererOGL_ES1_iOS::readPicture(std::vector<uint8_t>* rgba, int* width, int* height)
{
    pg::GLView* view = pg::GLView::s_main();
    if (!view)
        return gfxRendererOGL_ES1::readPicture(rgba, width, height);
    if (view->drawsIntoWindow())
        return view->readWindowPicture(rgba, width, height);
    if (view->width() <= 0 || view->height() <= 0)
        return false;
    pg::readFramebuffer(0, 0, view->width(), view->height(), ps_getScreenRotation(), rgba, width, height);
    return true;
}
