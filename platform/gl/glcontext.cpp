/*
 * Creates and destroys OpenGL ES 1 contexts on one EGL display shared by the whole process.
 * create() picks a config, binds the API and makes the context, storing each handle as it goes, so
 * that fail() can record the error and destroy() can undo a partial result. Making the context
 * current is left to the caller.
 */
#include "platform/gl/glcontext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <mutex>

namespace pg {

namespace {

// One display for the process, initialised on first use and kept: Mesa's
// driver leaks what it made when the display is terminated and unloaded.
std::mutex s_displayLock;
EGLDisplay s_display = EGL_NO_DISPLAY;

EGLDisplay initializeDisplay(EGLDisplay display)
{
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    // A display that exists but does not initialize is reported as none, which lets openDisplay()
    // try the next platform.
    return eglInitialize(display, &major, &minor) ? display : EGL_NO_DISPLAY;
}

// The default display follows EGL_PLATFORM; without a window system the
// surfaceless platform still renders off screen.
EGLDisplay openDisplay()
{
    EGLDisplay display = initializeDisplay(eglGetDisplay(EGL_DEFAULT_DISPLAY));
    if (display != EGL_NO_DISPLAY)
        return display;
    return initializeDisplay(eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
}

EGLDisplay acquireDisplay()
{
    std::lock_guard<std::mutex> lock(s_displayLock);
    // A failed attempt leaves EGL_NO_DISPLAY in place, so the next call tries again.
    if (s_display == EGL_NO_DISPLAY)
        s_display = openDisplay();
    return s_display;
}

}  // namespace

GLContext::GLContext() : m_display(nullptr), m_config(nullptr), m_context(nullptr), m_error() { }

GLContext::~GLContext()
{
    destroy();
}

void GLContext::fail(const char* what)
{
    // The error code is read before destroy(), whose own EGL calls would overwrite it.
    std::snprintf(m_error, sizeof(m_error), "%s failed (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    destroy();
}

bool GLContext::create()
{
    // Lets create() be called again on a live object; the old context is gone even if the new one
    // fails.
    destroy();
    m_error[0] = 0;
    EGLDisplay display = acquireDisplay();
    if (display == EGL_NO_DISPLAY) {
        fail("eglInitialize");
        return false;
    }
    m_display = display;
    static const EGLint kAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed with no match, so the count is checked too.
    if (!eglChooseConfig(display, kAttributes, &config, 1, &count) || count < 1) {
        fail("eglChooseConfig (OpenGL ES 1 with RGBA8 pbuffers)");
        return false;
    }
    m_config = config;
    // The bound API is per-thread state and decides which kind of context eglCreateContext makes.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        fail("eglBindAPI(EGL_OPENGL_ES_API)");
        return false;
    }
    static const EGLint kVersion[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, kVersion);
    if (context == EGL_NO_CONTEXT) {
        fail("eglCreateContext (OpenGL ES 1.1)");
        return false;
    }
    m_context = context;
    return true;
}

void* headlessDisplay()
{
    const EGLDisplay display = acquireDisplay();
    return display == EGL_NO_DISPLAY ? nullptr : display;
}

void* glProcAddress(const char* name)
{
    return name ? reinterpret_cast<void*>(eglGetProcAddress(name)) : nullptr;
}

void GLContext::destroy()
{
    if (m_display) {
        if (m_context) {
            // EGL puts off deleting a context that is still current, so it is released from this
            // thread first.
            if (eglGetCurrentContext() == m_context)
                eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(m_display, m_context);
        }
    }
    // The display is only forgotten, not terminated, because other contexts share it. Null handles
    // make a second destroy() harmless.
    m_display = m_config = m_context = nullptr;
}

}  // namespace pg
