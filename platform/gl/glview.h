#pragma once

#include <atomic>

#include "platform/gl/glcontext.h"

namespace pg {

// The drawable the program renders into, with its own GL ES 1.1 context:
// what the phone's GL view is to its renderer. Headless it is a pbuffer of
// the screen's pixel size; presenting counts the frames shown.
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
    void destroy();
    bool isValid() const { return m_surface != nullptr; }
    const char* error() const { return m_error[0] ? m_error : m_context.error(); }

    // Makes the view's context current on the calling thread; → false when
    // the view has none or it cannot be made current.
    bool setCurrentContext();
    // Presents the colour buffer; → false without a drawable.
    bool swapBuffers();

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
    GLContext m_context;
    void* m_surface;
    int m_width;
    int m_height;
    std::atomic<unsigned> m_presents;
    std::atomic<int> m_orientation;
    char m_error[GLContext::ERROR_SIZE];
};

}  // namespace pg
