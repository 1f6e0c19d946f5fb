#pragma once

namespace pg {

// An OpenGL ES 1.1 rendering context on the platform's EGL display (Mesa;
// headless through the surfaceless platform). The handles are opaque so that
// nothing outside platform/ sees EGL.
class GLContext {
public:
    enum { ERROR_SIZE = 256 };

    GLContext();
    ~GLContext();

    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // → true when the context exists; otherwise error() says why.
    bool create();
    void destroy();
    bool isValid() const { return m_context != nullptr; }
    const char* error() const { return m_error; }

    // EGLDisplay, EGLConfig and EGLContext, for the drawables of this layer.
    void* display() const { return m_display; }
    void* config() const { return m_config; }
    void* handle() const { return m_context; }

private:
    void fail(const char* what);

    void* m_display;
    void* m_config;
    void* m_context;
    char m_error[ERROR_SIZE];
};

// The process's headless display, initialised once and kept; null when
// there is none. Keeping it keeps the driver loaded while window displays
// come and go.
void* headlessDisplay();

// The entry point of a GL extension function on the current context's
// driver, or null where the driver has none.
void* glProcAddress(const char* name);

}  // namespace pg
