#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gl/glcontext.h"
#include "platform/gl/glwindowtarget.h"

namespace pw {
class Window;
}

namespace pg {

// The drawable the program renders into, with its own GL ES 1.1 context:
// what the phone's GL view is to its renderer. Headless it is a pbuffer of
// the screen's pixel size; presenting counts the frames shown. With a window
// attached, each presented frame is also shown in it, turned upright.
class GLView {
public:
    // Device orientations as the phone numbers them; 3 and 4 are landscape.
    enum Orientation { PORTRAIT = 1, PORTRAIT_UPSIDE_DOWN = 2, LANDSCAPE_LEFT = 3, LANDSCAPE_RIGHT = 4 };

    GLView();
    ~GLView();

    GLView(const GLView&) = delete;
    GLView& operator=(const GLView&) = delete;

    // Makes the context and a drawable of width x height pixels. → true,
    // otherwise error() says why and the view stays empty.
    bool create(int width, int height);
    // The same for a window on a display: the frames go to the window's own
    // surface, not through the processor. → false (error() says why) where
    // the window cannot take a GL surface; create() still works then.
    bool createForWindow(int width, int height, pw::Window* window);
    void destroy();
    bool isValid() const { return m_surface != nullptr || m_target != nullptr; }
    // The frames go straight to the window's surface.
    bool drawsIntoWindow() const { return m_target != nullptr; }
    const char* error() const { return m_error[0] ? m_error : m_context.error(); }

    // Makes the view's context current on the calling thread; → false when
    // the view has none or it cannot be made current.
    bool setCurrentContext();
    // Presents the colour buffer; → false without a drawable. redrawn
    // false: the buffer holds the picture presented last, which a window
    // need not be shown again. changed: where a redrawn picture differs
    // from the last presented (null: anywhere).
    bool swapBuffers(bool redrawn = true, const std::vector<PictureRect>* changed = nullptr);
    // The status of the framebuffer drawn into, as glCheckFramebufferStatus
    // answers (0x8CD5 complete); 0 without a drawable or context.
    unsigned framebufferStatus();

    // The window that shows the frames, not owned; null: none.
    void attachWindow(pw::Window* window) { m_window = window; }
    pw::Window* window() const { return m_window; }
    // Degrees the picture is turned by when the window shows it.
    void setPresentRotation(float degrees) { m_presentRotation = degrees; }
    // A colour laid over the picture as the window shows it (grey level
    // and alpha, 0..1; alpha 0: none), such as the dimming under a page
    // floating over the window. The frames drawn and read back keep none.
    void setCover(float grey, float alpha);
    float coverAlpha() const { return m_coverAlpha; }

    // What the window shows, read back at the window surface's own size
    // (it may have been resized), upright, top row first; → false when the
    // view does not draw into a window or it could not be read.
    bool readWindowPicture(std::vector<uint8_t>* rgba, int* width, int* height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    unsigned presentCount() const { return m_presents; }

    // The device orientation last applied to the view.
    int oldOrient() const { return m_orientation; }
    void setOrientation(int orientation) { m_orientation = orientation; }

    // The application's view, which renderers draw into; null when none.
    static GLView* s_main();
    static void s_setMain(GLView* view);

private:
    void showInWindow();

    GLContext m_context;
    std::unique_ptr<GLWindowTarget> m_target;
    void* m_surface;
    int m_width;
    int m_height;
    std::atomic<unsigned> m_presents;
    std::atomic<int> m_orientation;
    pw::Window* m_window;
    float m_presentRotation;
    float m_coverGrey = 0.0f;
    float m_coverAlpha = 0.0f;
    std::vector<uint8_t> m_pixels;
    char m_error[GLContext::ERROR_SIZE];
};

}  // namespace pg
