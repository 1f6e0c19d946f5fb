#include "shell/ios_es1renderer.h"

#include "engine/gfx_gles1/gfxrenderer_ogl_es1.h"
#include "engine/platform/log.h"
#include "platform/window/window.h"

namespace {

const unsigned kFramebufferComplete = 0x8CD5;

}  // namespace

iOS_ES1Renderer::iOS_ES1Renderer()
    : m_backingWidth(0), m_backingHeight(0), m_defaultFramebuffer(0), m_colorRenderbuffer(0)
{
}

iOS_ES1Renderer* iOS_ES1Renderer::init(const iOS_EAGLLayer& layer)
{
    iOS_ES1Renderer* renderer = new iOS_ES1Renderer();
    // A window on a display is drawn into directly; headless (or where the
    // window takes no GL surface) the frames go to an offscreen buffer.
    if (layer.window && layer.window->isShown() &&
        !renderer->m_context.createForWindow(layer.width, layer.height, layer.window))
        logWarning("iOS_ES1Renderer::init(): Drawing offscreen, the window takes no GL surface: %s.\f",
            renderer->m_context.error());
    if ((!renderer->m_context.isValid() && !renderer->m_context.create(layer.width, layer.height)) ||
        !renderer->m_context.setCurrentContext()) {
        logError("iOS_ES1Renderer::init(): No OpenGL ES 1.1 context: %s.\f", renderer->m_context.error());
        delete renderer;
        return nullptr;
    }
    if (!renderer->resizeFromLayer(layer)) {
        delete renderer;
        return nullptr;
    }
    // The graphics driver draws into the application's view.
    pg::GLView::s_setMain(&renderer->m_context);
    return renderer;
}

iOS_ES1Renderer::~iOS_ES1Renderer()
{
    // The drawable goes with its context; the view stops being the main one.
    m_context.destroy();
}

bool iOS_ES1Renderer::resizeFromLayer(const iOS_EAGLLayer& layer)
{
    m_context.attachWindow(layer.window);
    m_backingWidth = m_context.width();
    m_backingHeight = m_context.height();
    const unsigned status = m_context.framebufferStatus();
    if (status != kFramebufferComplete) {
        logError("Failed to make complete framebuffer object %x\f", status);
        return false;
    }
    return true;
}

bool iOS_ES1Renderer::setCurrentContext()
{
    return m_context.setCurrentContext();
}

void iOS_ES1Renderer::swapBuffers()
{
    m_context.swapBuffers();
}

unsigned iOS_ES1Renderer::getTotalTextureMemory()
{
    return gfxRendererOGL_ES1::s_getTextureMemory();
}
