#pragma once

#include "platform/gl/glview.h"
#include "shell/ios_esrenderer.h"

// The OpenGL ES 1 renderer: owns the context and the drawable it draws
// into, which is the application's GL view (pg::GLView::s_main) that the
// graphics driver makes current and presents every frame.
class iOS_ES1Renderer : public iOS_ESRenderer {
public:
    // → the renderer with its context current and its surface sized from
    // the layer, or null (logged) when either fails.
    static iOS_ES1Renderer* init(const iOS_EAGLLayer& layer);
    ~iOS_ES1Renderer() override;

    void render() override { }
    // Sizes the backing from the drawable; → false (logged) when its
    // framebuffer is not complete.
    bool resizeFromLayer(const iOS_EAGLLayer& layer) override;
    bool setCurrentContext() override;
    void swapBuffers() override;
    unsigned getTotalTextureMemory() override;

    int backingWidth() const { return m_backingWidth; }
    int backingHeight() const { return m_backingHeight; }
    pg::GLView& context() { return m_context; }

private:
    iOS_ES1Renderer();

    pg::GLView m_context;
    int m_backingWidth;
    int m_backingHeight;
    // The drawable's own framebuffer and colour buffer: names 0.
    [[maybe_unused]] unsigned m_defaultFramebuffer;
    [[maybe_unused]] unsigned m_colorRenderbuffer;
};
