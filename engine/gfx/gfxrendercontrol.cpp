/*
 * Ties a window to the renderer that the graphics subsystem makes for it and keeps the list of
 * scene nodes to draw. The subsystem both makes and destroys the renderer, while the control
 * allocates and frees the list records itself. The renderer reads that list through firstSceneRoot
 * while it renders.
 */
#include "engine/gfx/gfxrendercontrol.h"

#include "engine/gfx/gfxdevicelist.h"
#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/memorymanager.h"

gfxRenderControl::gfxRenderControl()
    : placement {0, 0, 0, 0}, m_fullScreen(true), m_renderer(nullptr), m_rendererItem(-1), m_roots(nullptr)
{
}

gfxRenderControl::~gfxRenderControl()
{
    while (m_roots) {
        gfxSceneRoot* root = m_roots;
        m_roots = root->next;
        memFree(MEM_GFX3D_SUBSYSTEM, root);
    }
}

int gfxRenderControl::onRenderRequest()
{
    Window::onRequest();
    return 1;
}

int gfxRenderControl::createRenderer(const int* width, const int* height)
{
    (void)width, (void)height;
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    m_renderer = gfx ? gfx->createRenderer(this) : nullptr;
    return m_renderer ? 1 : 0;
}

int gfxRenderControl::destroyRenderer()
{
    if (!m_renderer)
        return 1;
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    const int result = gfx ? gfx->destroyRenderer(m_renderer) : 1;
    // Cleared whatever the subsystem answered, so a second call returns 1 and does not pass on the
    // old pointer.
    m_renderer = nullptr;
    return result;
}

int gfxRenderControl::getDisplayDevice()
{
    gfxDeviceList* list = gfxGetDeviceList();
    return list ? list->getDisplayDevice(this) : 0;
}

void gfxRenderControl::addSceneRoot(int32_t node)
{
    gfxSceneRoot* root = static_cast<gfxSceneRoot*>(memAlloc(MEM_GFX3D_SUBSYSTEM, sizeof(gfxSceneRoot)));
    root->node = node;
    root->next = m_roots;
    m_roots = root;
}

void gfxRenderControl::removeSceneRoot(int32_t node)
{
    // link is the address of the pointer that leads to the current record, so the head and an
    // inner record are unlinked by the same assignment. The return after a removal matters: the
    // loop step would skip an entry or follow a null link.
    for (gfxSceneRoot** link = &m_roots; *link; link = &(*link)->next) {
        if ((*link)->node == node) {
            gfxSceneRoot* root = *link;
            *link = root->next;
            memFree(MEM_GFX3D_SUBSYSTEM, root);
            return;
        }
    }
}
