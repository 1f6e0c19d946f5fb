#pragma once

#include <cstdint>

#include "engine/gfx/gfxrendercontrol.h"
#include "engine/platform/inputwindow.h"

class EngineWindow;
class Object;

// One area of an engine window that shows an object tree, a client's UI root.
struct EngineViewport {
    EngineWindow* window;
    float rect[4];  // left, top, right, bottom in 0..1 of the screen
    Object* object;
    // The render root added for the object; removed by this id, so the
    // object may be gone before its viewport.
    int32_t sceneRoot;
    EngineViewport* next;
};

// The engine's window: owns the render control of one screen, shows its
// viewports, updates their objects every frame and passes events on to the
// client of its first viewport.
class EngineWindow : public InputWindow {
public:
    EngineWindow();
    ~EngineWindow() override;

    using InputWindow::create;
    using InputWindow::onEvent;

    // Runs the creation hook, takes a renderer and lays out the viewports; → 1 or 0.
    int create(const char* name);
    EngineViewport* addViewport(const float* rect, Object* object);
    // Ignores a viewport of another window.
    void removeViewport(EngineViewport* viewport);
    // → 0 when a viewport's object fails its update.
    int update(float frameTime);
    // → 1 when the renderer was handed back.
    int destroyRenderer();

    // → the first viewport's client's answer, or 0 without a viewport.
    int onEvent(const char* type, const char* text);
    void sendQuit();
    void sendPause();
    // Kept for a platform that can change display modes; nothing acts on it here.
    void revertDisplayMode() { m_revertDisplayMode = 1; }

    gfxRenderControl& renderControl() { return m_control; }
    EngineViewport* firstViewport() const { return m_head; }
    bool forcedFullscreenRequested() const { return m_forcedFullscreen != 0; }
    bool revertDisplayModeRequested() const { return m_revertDisplayMode != 0; }

private:
    void layoutViewports();
    void sendCommand(const char* text);

    gfxRenderControl m_control;
    uint8_t m_forcedFullscreen;
    int32_t m_displayDevice;
    uint8_t m_deviceRecorded;
    uint8_t m_revertDisplayMode;
    EngineViewport* m_head;
    EngineViewport* m_tail;
};
