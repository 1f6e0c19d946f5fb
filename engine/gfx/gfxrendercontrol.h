#pragma once

#include <cstdint>

#include "engine/platform/window.h"

class gfxRenderer;

struct gfxSceneRoot {
    int32_t node;
    gfxSceneRoot* next;
};

// The part of an engine window that owns one renderer and the scene-graph
// roots that renderer draws every frame, newest first.
class gfxRenderControl : public Window {
public:
    gfxRenderControl();
    ~gfxRenderControl() override;

    virtual bool hasRenderer() const { return m_renderer != nullptr; }
    // Passes the request to the window and accepts it.
    virtual int onRenderRequest();

    // The two sizes are the window's and not used; → 1 when a renderer was made.
    int createRenderer(const int* width, const int* height);
    // → the subsystem's result, or 1 when no renderer is held.
    int destroyRenderer();
    int getDisplayDevice();
    bool isFullscreen() const { return m_fullScreen; }

    // Duplicates are allowed: each entry is drawn.
    void addSceneRoot(int32_t node);
    // Removes the first entry of the id.
    void removeSceneRoot(int32_t node);
    const gfxSceneRoot* firstSceneRoot() const { return m_roots; }

    gfxRenderer* renderer() const { return m_renderer; }
    int32_t rendererItem() const { return m_rendererItem; }
    void setRendererItem(int32_t item) { m_rendererItem = item; }

    int32_t placement[4];

private:
    bool m_fullScreen;
    gfxRenderer* m_renderer;
    int32_t m_rendererItem;
    gfxSceneRoot* m_roots;
};
