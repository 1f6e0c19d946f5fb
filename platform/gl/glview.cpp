/*
 * Holds the drawable the program renders into, either a GLWindowTarget on an X11 window or a
 * pbuffer with its own context. Both create calls first destroy what was there, so at most one of
 * the two exists, and setCurrentContext and swapBuffers ask the window target first. After a
 * pbuffer swap the frame can be read back and handed to an attached window. A separate atomic
 * pointer names one view as the main one.
 */
#include "platform/gl/glview.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstdio>

#include "platform/window/window.h"

namespace pg {

namespace {

std::atomic<GLView*> s_mainView(nullptr);

}  // namespace

GLView::GLView()
    : m_surface(nullptr),
      m_width(0),
      m_height(0),
      m_presents(0),
      m_orientation(PORTRAIT),
      m_window(nullptr),
      m_presentRotation(0.0f),
      m_error()
{
}

GLView::~GLView()
{
    // On a mismatch the exchange writes into its first argument, so it needs a local copy. Another
    // view that has become the main one stays in place.
    GLView* self = this;
    s_mainView.compare_exchange_strong(self, nullptr);
    destroy();
}

bool GLView::create(int width, int height)
{
    destroy();
    // With m_error empty, error() falls back to the context's text, which is how a failed
    // m_context.create() is reported.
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
        // eglGetError answers for the thread's latest EGL call, so it is read before the context
        // is destroyed.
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

bool GLView::createForWindow(int width, int height, pw::Window* window)
{
    destroy();
    m_error[0] = 0;
    if (width <= 0 || height <= 0) {
        std::snprintf(m_error, sizeof(m_error), "no drawable of %d x %d pixels", width, height);
        return false;
    }
    m_target = GLWindowTarget::create(window, width, height, m_error);
    if (!m_target)
        return false;
    // Set only on success, so a failed call leaves an earlier attached window in place.
    m_window = window;
    m_width = width;
    m_height = height;
    m_presents = 0;
    return true;
}

void GLView::destroy()
{
    m_target.reset();
    if (m_surface) {
        // EGL puts off destroying a surface while it is current, so it is unbound first.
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
    if (m_target) {
        if (m_target->makeCurrent())
            return true;
        std::snprintf(
            m_error, sizeof(m_error), "eglMakeCurrent failed (EGL error 0x%04X)", static_cast<unsigned>(eglGetError()));
        return false;
    }
    if (!m_surface || !m_context.isValid())
        return false;
    if (eglMakeCurrent(m_context.display(), m_surface, m_surface, m_context.handle()) == EGL_TRUE)
        return true;
    std::snprintf(
        m_error, sizeof(m_error), "eglMakeCurrent failed (EGL error 0x%04X)", static_cast<unsigned>(eglGetError()));
    return false;
}

bool GLView::swapBuffers(bool redrawn, const std::vector<PictureRect>* changed)
{
    if (m_target) {
        const bool shown = m_target->present(m_presentRotation, m_coverGrey, m_coverAlpha, redrawn, changed);
        // The count also rises when the target finds nothing new to show and returns true without
        // drawing.
        if (shown)
            ++m_presents;
        return shown;
    }
    if (!m_surface)
        return false;
    // A pbuffer has one buffer: swapping only finishes the frame.
    const bool shown = eglSwapBuffers(m_context.display(), m_surface) == EGL_TRUE;
    if (shown)
        ++m_presents;
    // glReadPixels reads the current surface, so the frame is shown only while this pbuffer is
    // bound.
    if (shown && m_window && m_window->isShown() && eglGetCurrentSurface(EGL_DRAW) == m_surface)
        showInWindow();
    return shown;
}

void GLView::setCover(float grey, float alpha)
{
    m_coverGrey = grey < 0.0f ? 0.0f : grey > 1.0f ? 1.0f : grey;
    m_coverAlpha = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
}

void GLView::showInWindow()
{
    m_pixels.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4u);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
    if (m_coverAlpha > 0.0f) {
        // With grey 1 and alpha 0.5, keep is 0.5 and add 127.5, so a byte of 200 becomes 228. The
        // clamping in setCover keeps the sum at about 255.5 or less, which still fits a byte once
        // truncated.
        const float keep = 1.0f - m_coverAlpha, add = m_coverGrey * m_coverAlpha * 255.0f;
        for (size_t i = 0; i < m_pixels.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
                m_pixels[i + c] = static_cast<uint8_t>(m_pixels[i + c] * keep + add + 0.5f);
    }
    m_window->present(m_pixels.data(), m_width, m_height, m_presentRotation);
}

unsigned GLView::framebufferStatus()
{
    // This leaves the view's context current on the calling thread.
    if (!setCurrentContext())
        return 0;
    typedef GLenum (*CheckStatus)(GLenum);
    static const CheckStatus check = reinterpret_cast<CheckStatus>(eglGetProcAddress("glCheckFramebufferStatusOES"));
    // Without the extension the drawable's own framebuffer is all there is.
    return check ? check(GL_FRAMEBUFFER_OES) : GL_FRAMEBUFFER_COMPLETE_OES;
}

bool GLView::readWindowPicture(std::vector<uint8_t>* rgba, int* width, int* height)
{
    return m_target && m_target->readPicture(m_presentRotation, rgba, width, height);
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
