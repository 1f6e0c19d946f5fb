#pragma once

namespace pw {
class Window;
}

// The surface a GL view draws into: the window that shows it (null when
// headless) and its size in pixels (the screen's points times its scale).
struct iOS_EAGLLayer {
    pw::Window* window;
    int width;
    int height;
};

// What the GL view asks of its renderer.
class iOS_ESRenderer {
public:
    virtual ~iOS_ESRenderer() { }
    virtual void render() = 0;
    virtual bool resizeFromLayer(const iOS_EAGLLayer& layer) = 0;
    virtual bool setCurrentContext() = 0;
    virtual void swapBuffers() = 0;
    virtual unsigned getTotalTextureMemory() = 0;
};
