#include "platform/gl/glwindowtarget.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "platform/gl/glcontext.h"
#include "platform/gl/glwindowimage.h"
#include "platform/window/window.h"

namespace pg {

namespace {

struct FramebufferCalls {
    PFNGLGENFRAMEBUFFERSOESPROC gen;
    PFNGLDELETEFRAMEBUFFERSOESPROC remove;
    PFNGLBINDFRAMEBUFFEROESPROC bind;
    PFNGLFRAMEBUFFERTEXTURE2DOESPROC attach;
    PFNGLCHECKFRAMEBUFFERSTATUSOESPROC status;
};

const FramebufferCalls& framebufferCalls()
{
    static const FramebufferCalls calls = {
        reinterpret_cast<PFNGLGENFRAMEBUFFERSOESPROC>(eglGetProcAddress("glGenFramebuffersOES")),
        reinterpret_cast<PFNGLDELETEFRAMEBUFFERSOESPROC>(eglGetProcAddress("glDeleteFramebuffersOES")),
        reinterpret_cast<PFNGLBINDFRAMEBUFFEROESPROC>(eglGetProcAddress("glBindFramebufferOES")),
        reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DOESPROC>(eglGetProcAddress("glFramebufferTexture2DOES")),
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSOESPROC>(eglGetProcAddress("glCheckFramebufferStatusOES")),
    };
    return calls;
}

int powerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void fail(char* error, const char* what)
{
    std::snprintf(
        error, GLWindowTarget::ERROR_SIZE, "%s failed (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
}

// The config whose visual is the window's: a surface of another depth
// would not be accepted.
EGLConfig windowConfig(EGLDisplay display, Display* x11, Window window)
{
    XWindowAttributes attributes;
    const VisualID visual = XGetWindowAttributes(x11, window, &attributes) ? XVisualIDFromVisual(attributes.visual) : 0;
    static const EGLint kWanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(display, kWanted, configs, 64, &count) || count < 1)
        return nullptr;
    for (EGLint i = 0; i < count; ++i) {
        EGLint id = 0;
        if (eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &id) && VisualID(id) == visual)
            return configs[i];
    }
    return configs[0];
}

// EGL keeps one display per native display pointer, and a closed X
// connection's pointer is soon another connection's: a display left
// initialised past its connection is handed to the next one at that address
// and draws through the dead one. Targets on one connection share its
// display; the last one gone terminates it, before the window closes the
// connection.
std::mutex s_x11Lock;
std::map<EGLDisplay, int> s_x11Users;

EGLDisplay acquireX11Display(void* native)
{
    // Terminating the last display on a driver unloads it, and what it
    // never freed shows as leaked: the headless display keeps it loaded.
    headlessDisplay();
    std::lock_guard<std::mutex> lock(s_x11Lock);
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, native, nullptr);
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_DISPLAY;
    int& users = s_x11Users[display];
    EGLint major = 0, minor = 0;
    if (users == 0 && !eglInitialize(display, &major, &minor)) {
        s_x11Users.erase(display);
        return EGL_NO_DISPLAY;
    }
    ++users;
    return display;
}

void releaseX11Display(EGLDisplay display)
{
    std::lock_guard<std::mutex> lock(s_x11Lock);
    const auto it = s_x11Users.find(display);
    if (it == s_x11Users.end() || --it->second > 0)
        return;
    s_x11Users.erase(it);
    eglTerminate(display);
}

}  // namespace

GLWindowTarget::GLWindowTarget()
    : m_window(nullptr),
      m_display(nullptr),
      m_drawContext(nullptr),
      m_drawSurface(nullptr),
      m_showContext(nullptr),
      m_windowSurface(nullptr),
      m_texture(0),
      m_framebuffer(0),
      m_width(0),
      m_height(0),
      m_textureWidth(0),
      m_textureHeight(0)
{
}

GLWindowTarget::~GLWindowTarget()
{
    m_image.reset();
    if (!m_display)
        return;
    EGLDisplay display = m_display;
    if (m_drawContext && m_drawSurface &&
        eglMakeCurrent(display, m_drawSurface, m_drawSurface, m_drawContext) == EGL_TRUE) {
        if (m_framebuffer && framebufferCalls().remove)
            framebufferCalls().remove(1, &m_framebuffer);
        if (m_texture)
            glDeleteTextures(1, &m_texture);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_windowSurface)
        eglDestroySurface(display, m_windowSurface);
    if (m_drawSurface)
        eglDestroySurface(display, m_drawSurface);
    if (m_showContext)
        eglDestroyContext(display, m_showContext);
    if (m_drawContext)
        eglDestroyContext(display, m_drawContext);
    releaseX11Display(display);
}

std::unique_ptr<GLWindowTarget> GLWindowTarget::create(pw::Window* window, int width, int height, char* error)
{
    std::unique_ptr<GLWindowTarget> target(new GLWindowTarget());
    if (!target->build(window, width, height, error))
        return nullptr;
    return target;
}

bool GLWindowTarget::build(pw::Window* window, int width, int height, char* error)
{
    void* nativeDisplay = nullptr;
    unsigned long nativeWindow = 0;
    if (!window || !window->nativeX11(&nativeDisplay, &nativeWindow)) {
        std::snprintf(error, ERROR_SIZE, "the window is not an X11 window");
        return false;
    }
    m_window = window;
    m_width = width;
    m_height = height;
    EGLDisplay display = acquireX11Display(nativeDisplay);
    if (display == EGL_NO_DISPLAY) {
        fail(error, "eglInitialize (X11)");
        return false;
    }
    m_display = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        fail(error, "eglBindAPI");
        return false;
    }
    static const EGLint kDrawWanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig drawConfig = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, kDrawWanted, &drawConfig, 1, &count) || count < 1) {
        fail(error, "eglChooseConfig (pbuffer)");
        return false;
    }
    EGLConfig showConfig = windowConfig(display, static_cast<Display*>(nativeDisplay), nativeWindow);
    if (!showConfig) {
        fail(error, "eglChooseConfig (window)");
        return false;
    }
    static const EGLint kVersion[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    m_drawContext = eglCreateContext(display, drawConfig, EGL_NO_CONTEXT, kVersion);
    m_showContext = m_drawContext ? eglCreateContext(display, showConfig, m_drawContext, kVersion) : nullptr;
    if (!m_showContext) {
        fail(error, "eglCreateContext (OpenGL ES 1.1, shared)");
        return false;
    }
    static const EGLint kSmall[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    m_drawSurface = eglCreatePbufferSurface(display, drawConfig, kSmall);
    m_windowSurface =
        eglCreateWindowSurface(display, showConfig, static_cast<EGLNativeWindowType>(nativeWindow), nullptr);
    if (m_drawSurface == EGL_NO_SURFACE || m_windowSurface == EGL_NO_SURFACE) {
        fail(error, "eglCreateWindowSurface");
        return false;
    }
    if (!eglMakeCurrent(display, m_drawSurface, m_drawSurface, m_drawContext)) {
        fail(error, "eglMakeCurrent");
        return false;
    }
    const FramebufferCalls& fbo = framebufferCalls();
    if (!fbo.gen || !fbo.bind || !fbo.attach || !fbo.status) {
        std::snprintf(error, ERROR_SIZE, "no framebuffer objects (GL_OES_framebuffer_object)");
        return false;
    }
    m_textureWidth = powerOfTwo(width);
    m_textureHeight = powerOfTwo(height);
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_textureWidth, m_textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    fbo.gen(1, &m_framebuffer);
    fbo.bind(GL_FRAMEBUFFER_OES, m_framebuffer);
    fbo.attach(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, m_texture, 0);
    if (fbo.status(GL_FRAMEBUFFER_OES) != GL_FRAMEBUFFER_COMPLETE_OES) {
        std::snprintf(error, ERROR_SIZE, "the picture's framebuffer object is not complete");
        return false;
    }
    // The window's pace is the shell's; a swap does not wait for the display.
    eglMakeCurrent(display, m_windowSurface, m_windowSurface, m_showContext);
    eglSwapInterval(display, 0);
    m_image = GLWindowImage::create(nativeDisplay, nativeWindow);
    return makeCurrent();
}

bool GLWindowTarget::makeCurrent()
{
    if (eglGetCurrentContext() == m_drawContext)
        return true;
    if (eglMakeCurrent(m_display, m_drawSurface, m_drawSurface, m_drawContext) != EGL_TRUE)
        return false;
    // The binding belongs to the context and stays; rebinding is cheap insurance.
    framebufferCalls().bind(GL_FRAMEBUFFER_OES, m_framebuffer);
    return true;
}

bool GLWindowTarget::exactTurn(float degrees, int width, int height, int* quarter) const
{
    // Unscaled, turned by whole quarters and centred on whole pixels, every
    // pixel lands on one texel's centre: the nearest texel is what
    // filtering would give, at a fraction of the software rasteriser's cost.
    const float quarters = degrees / 90.0f;
    const bool whole = quarters == std::floor(quarters);
    *quarter = whole ? ((static_cast<int>(quarters) % 4) + 4) % 4 : 0;
    const int tw = *quarter % 2 ? m_height : m_width, th = *quarter % 2 ? m_width : m_height;
    return whole && width >= tw && height >= th && (width == tw || height == th) && (width - tw) % 2 == 0 &&
        (height - th) % 2 == 0;
}

// Draws the picture turned by degrees, fitted and centred, with the
// cover over it, onto the window surface bound to the showing context;
// → false when it cannot be bound. Out: the surface's size.
bool GLWindowTarget::drawPicture(
    float degrees, float coverGrey, float coverAlpha, int* surfaceWidth, int* surfaceHeight)
{
    glFlush();
    if (eglMakeCurrent(m_display, m_windowSurface, m_windowSurface, m_showContext) != EGL_TRUE)
        return false;
    EGLint width = 0, height = 0;
    eglQuerySurface(m_display, m_windowSurface, EGL_WIDTH, &width);
    eglQuerySurface(m_display, m_windowSurface, EGL_HEIGHT, &height);
    *surfaceWidth = width;
    *surfaceHeight = height;
    glViewport(0, 0, width, height);
    // The picture turned, fitted into the window and centred.
    const float radians = degrees * 3.14159265f / 180.0f;
    const float c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    const float turnedW = m_width * c + m_height * s, turnedH = m_width * s + m_height * c;
    float fit = std::min(width / turnedW, height / turnedH);
    int quarter = 0;
    const bool exact = exactTurn(degrees, width, height, &quarter);
    const int tw = quarter % 2 ? m_height : m_width, th = quarter % 2 ? m_width : m_height;
    if (exact)
        fit = 1.0f;
    // Bars around a picture that does not fill the surface are black; one
    // that fills it leaves nothing to clear.
    if (!exact || width != tw || height != th) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(-width / 2.0f, width / 2.0f, -height / 2.0f, height / 2.0f, -1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL turns counter-clockwise; the picture is turned clockwise.
    glRotatef(-degrees, 0.0f, 0.0f, 1.0f);
    glScalef(fit, fit, 1.0f);
    const float hw = m_width / 2.0f, hh = m_height / 2.0f;
    const float u = float(m_width) / m_textureWidth, v = float(m_height) / m_textureHeight;
    const GLfloat corners[] = {-hw, -hh, hw, -hh, -hw, hh, hw, hh};
    const GLfloat texels[] = {0.0f, 0.0f, u, 0.0f, 0.0f, v, u, v};
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    const GLint filter = exact ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glTexCoordPointer(2, GL_FLOAT, 0, texels);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (coverAlpha > 0.0f) {
        // The same corners, untextured and blended over the picture.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(coverGrey, coverGrey, coverGrey, coverAlpha);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    return true;
}

bool GLWindowTarget::readPicture(float degrees, std::vector<uint8_t>* rgba, int* width, int* height)
{
    int w = 0, h = 0;
    const bool drawn = drawPicture(degrees, 0.0f, 0.0f, &w, &h) && w > 0 && h > 0;
    if (drawn) {
        // GL's rows come bottom first; the picture's top row goes first.
        rgba->resize(size_t(w) * size_t(h) * 4u);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
        const size_t row = size_t(w) * 4u;
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(rgba->begin() + y * row, rgba->begin() + (y + 1) * row, rgba->begin() + (h - 1 - y) * row);
        *width = w;
        *height = h;
    }
    // What was drawn is not swapped: the next present draws the frame anew.
    return makeCurrent() && drawn;
}

bool GLWindowTarget::present(
    float degrees, float coverGrey, float coverAlpha, bool pictureChanged, const std::vector<PictureRect>* changed)
{
    EGLint surfaceWidth = 0, surfaceHeight = 0;
    eglQuerySurface(m_display, m_windowSurface, EGL_WIDTH, &surfaceWidth);
    eglQuerySurface(m_display, m_windowSurface, EGL_HEIGHT, &surfaceHeight);
    const Shown now = {degrees, coverGrey, coverAlpha, surfaceWidth, surfaceHeight};
    const bool same = m_hasShown && now == m_shown;
    if (!pictureChanged && same && ++m_stillPresents < REFRESH_FRAMES)
        return true;
    // A picture that fills the window pixel for pixel needs no GL pass:
    // only what changed is read back and handed to the server.
    int quarter = 0;
    const bool fills = exactTurn(degrees, surfaceWidth, surfaceHeight, &quarter) &&
        surfaceWidth == (quarter % 2 ? m_height : m_width) && surfaceHeight == (quarter % 2 ? m_width : m_height);
    // The GL surface takes a new size at a swap; it is read for screenshots,
    // so the first picture at a size goes through it.
    const bool swappedAtSize = surfaceWidth == m_swappedWidth && surfaceHeight == m_swappedHeight;
    if (m_image && fills && swappedAtSize && coverAlpha <= 0.0f) {
        // Shown again unchanged: all of it, for a window drawn over; so
        // too now and then while it changes in parts.
        const bool whole =
            !pictureChanged || !same || !m_imageShown || quarter != m_imageQuarter || m_partPresents >= REFRESH_FRAMES;
        if (showShared(quarter, surfaceWidth, surfaceHeight, whole ? nullptr : changed)) {
            m_shown = now;
            m_hasShown = true;
            m_stillPresents = 0;
            m_imageShown = true;
            m_imageQuarter = quarter;
            m_partPresents = whole || !changed ? 0 : m_partPresents + 1;
            return true;
        }
        m_image.reset();
    }
    m_imageShown = false;
    int width = 0, height = 0;
    if (!drawPicture(degrees, coverGrey, coverAlpha, &width, &height))
        return false;
    const bool shown = eglSwapBuffers(m_display, m_windowSurface) == EGL_TRUE;
    m_shown = now;
    m_hasShown = shown;
    m_stillPresents = 0;
    m_swappedWidth = shown ? surfaceWidth : 0;
    m_swappedHeight = shown ? surfaceHeight : 0;
    return makeCurrent() && shown;
}

bool GLWindowTarget::showShared(int quarter, int width, int height, const std::vector<PictureRect>* changed)
{
    if (!m_image->resize(width, height))
        return false;
    const std::vector<PictureRect> all = {{0, 0, m_width, m_height}};
    const std::vector<PictureRect>& rects = changed ? *changed : all;
    // Window pixel (X, Y), top row 0, is the picture's pixel at the centre
    // of it turned back; coordinates are doubled to stay whole.
    const auto toPicture = [&](int X, int Y, int* x, int* y) {
        const int wx = 2 * X + 1 - width, wy = height - 2 * Y - 1;
        const int px = quarter == 0 ? wx : quarter == 1 ? -wy : quarter == 2 ? -wx : wy;
        const int py = quarter == 0 ? wy : quarter == 1 ? wx : quarter == 2 ? -wy : -wx;
        *x = (px + m_width - 1) / 2;
        *y = (py + m_height - 1) / 2;
    };
    const auto toWindow = [&](int x, int y, int* X, int* Y) {
        const int px = 2 * x + 1 - m_width, py = 2 * y + 1 - m_height;
        const int wx = quarter == 0 ? px : quarter == 1 ? py : quarter == 2 ? -px : -py;
        const int wy = quarter == 0 ? py : quarter == 1 ? -px : quarter == 2 ? -py : px;
        *X = (wx + width - 1) / 2;
        *Y = (height - 1 - wy) / 2;
    };
    int ox, oy, ax, ay;
    toPicture(0, 0, &ox, &oy);
    toPicture(1, 0, &ax, &ay);
    const int stepX[2] = {ax - ox, ay - oy};

    m_image->wait();
    if (!makeCurrent())
        return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (const PictureRect& r : rects) {
        const int x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
        const int x1 = std::min(r.x1, m_width), y1 = std::min(r.y1, m_height);
        if (x1 <= x0 || y1 <= y0)
            continue;
        const int w = x1 - x0, h = y1 - y0;
        const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
        // Grown without clearing: every pixel is read into.
        if (m_readBackSize < pixels) {
            m_readBack.reset(new uint32_t[pixels]);
            m_readBackSize = pixels;
        }
        glReadPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_readBack.get());
        int X0, Y0, X1, Y1;
        toWindow(x0, y0, &X0, &Y0);
        toWindow(x1 - 1, y1 - 1, &X1, &Y1);
        if (X0 > X1)
            std::swap(X0, X1);
        if (Y0 > Y1)
            std::swap(Y0, Y1);
        // Each window row walks the read pixels by a fixed step; turned a
        // quarter, that step crosses rows, so the walk goes tile by tile
        // to stay in the cache.
        const uint32_t* read = m_readBack.get();
        const std::ptrdiff_t step = stepX[1] * w + stepX[0];
        const int tile = stepX[1] ? 32 : X1 - X0 + 1;
        for (int TX = X0; TX <= X1; TX += tile) {
            const int TX1 = std::min(X1, TX + tile - 1);
            for (int Y = Y0; Y <= Y1; ++Y) {
                int x, y;
                toPicture(TX, Y, &x, &y);
                const uint32_t* from = read + static_cast<std::ptrdiff_t>(y - y0) * w + (x - x0);
                uint32_t* to = m_image->row(Y) + TX;
                for (int X = TX; X <= TX1; ++X, from += step) {
                    // Bytes R, G, B, A to the word 0xFFRRGGBB.
                    const uint32_t v = *from;
                    *to++ = 0xFF000000u | (v & 0xFF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
                }
            }
        }
        m_image->show(X0, Y0, X1 - X0 + 1, Y1 - Y0 + 1);
    }
    m_image->flush();
    return true;
}

}  // namespace pg
