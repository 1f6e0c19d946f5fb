#include "platform/gl/glview.h"

#include <EGL/egl.h>

#include <cstdio>

namespace pg {

namespace {

std::atomic<GLView*> s_mainView(nullptr);

}  // namespace

GLView::GLView() : m_surface(nullptr), m_width(0), m_height(0), m_presents(0), m_orientation(PORTRAIT), m_error()
{
}

GLView::~GLView()
{
    GLView* self = this;
    s_mainView.compare_exchange_strong(self, nullptr);
    destroy();
}

bool GLView::create(int width, int height)
{
    destroy();
    m_error[0] = 0;
    if (width <= 0 || height <= 0) {
        std::snprintf(m_error, sizeof(m_error), "no drawable of %d x %d pixels", width, height);
        return false;
    }
    if (!m_context.create())
        return false;
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(m_context.display(), m_context.config(), attributes);
    if (surface == EGL_NO_SURFACE) {
        std::snprintf(m_error, sizeof(m_error), "eglCreatePbufferSurface failed (EGL error 0x%04X)",
                      static_cast<unsigned>(eglGetError()));
        m_context.destroy();
        return false;
    }
    m_surface = surface;
    m_width = width;
    m_height = height;
    m_presents = 0;
    return true;
}

void GLView::destroy()
{
    if (m_surface) {
        if (eglGetCurrentSurface(EGL_DRAW) == m_surface)
            eglMakeCurrent(m_context.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(m_context.display(), m_surface);
        m_surface = nullptr;
    }
    m_context.destroy();
    m_width = m_height = 0;
}

bool GLView::setCurrentContext()
{
    if (!m_surface || !m_context.isValid())
        return false;
    return eglMakeCurrent(m_context.display(), m_surface, m_surface, m_context.handle()) == EGL_TRUE;
}

bool GLView::swapBuffers()
{
    if (!m_surface)
        return false;
    // A pbuffer has one buffer: swapping only finishes the frame.
    const bool shown = eglSwapBuffers(m_context.display(), m_surface) == EGL_TRUE;
    if (shown)
        ++m_presents;
    return shown;
}

GLView* GLView::s_main()
{
    return s_mainView;
}

void GLView::s_setMain(GLView* view)
{
    s_mainView = view;
}

}  // namespace pg
