/*
 * Keeps a linked list of viewports beside one render control, sizes each viewport's object to its
 * share of the screen and turns window events into client events. Adding or removing a viewport
 * also adds or removes its scene root at the render control, so the two stay in step. Events go
 * through the running engine to the client of the list's head, whose id is looked up afresh each
 * time. Layout runs on creation and on each added viewport, not in the frame update.
 */
#include "engine/runtime/enginewindow.h"

#include <strings.h>

#include <cstring>

#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enpartlink.h"
#include "engine/runtime/object.h"

namespace {

// → the client id the viewport's UI root reports, or -1.
int clientIdOf(const EngineViewport* viewport)
{
    const enPartLink::Hierarchy* hierarchy = enPartLink::s_hierarchy();
    return viewport && viewport->object && hierarchy ? hierarchy->getClientId(viewport->object) : -1;
}

int sendToClient(const EngineViewport* viewport, const char* type, const char* text)
{
    Engine* engine = Engine::s_instance();
    return viewport && engine ? engine->sendClientEvent(clientIdOf(viewport), type, text) : 0;
}

}  // namespace

EngineWindow::EngineWindow()
    : m_forcedFullscreen(1),
      m_displayDevice(0),
      m_deviceRecorded(0),
      m_revertDisplayMode(0),
      m_head(nullptr),
      m_tail(nullptr)
{
}

EngineWindow::~EngineWindow()
{
    // removeViewport advances m_head, which ends the loop. The render control is a member, so it
    // still exists here to give up the scene roots.
    while (m_head)
        removeViewport(m_head);
}

int EngineWindow::create(const char* name)
{
    onCreated(name);
    int width = 0;
    int height = 0;
    if (!m_control.createRenderer(&width, &height))
        return 0;
    layoutViewports();
    return 1;
}

EngineViewport* EngineWindow::addViewport(const float* rect, Object* object)
{
    // The storage is raw and no constructor runs, so a field added to EngineViewport must also be
    // set here.
    EngineViewport* viewport = static_cast<EngineViewport*>(memAlloc(MEM_MAIN, sizeof(EngineViewport)));
    viewport->window = this;
    std::memcpy(viewport->rect, rect, sizeof(viewport->rect));
    viewport->object = object;
    viewport->sceneRoot = object ? object->getSceneNode() : -1;
    viewport->next = nullptr;
    if (m_tail)
        m_tail->next = viewport;
    else
        m_head = viewport;
    m_tail = viewport;
    m_control.addSceneRoot(viewport->sceneRoot);
    layoutViewports();
    return viewport;
}

void EngineWindow::removeViewport(EngineViewport* viewport)
{
    EngineViewport* previous = nullptr;
    // The pointer is only compared until it is found in this list, and the walk keeps the
    // predecessor needed to unlink it.
    for (EngineViewport* v = m_head; v; previous = v, v = v->next) {
        if (v != viewport)
            continue;
        m_control.removeSceneRoot(v->sceneRoot);
        (previous ? previous->next : m_head) = v->next;
        // Removing the sole viewport leaves m_tail null, which addViewport reads as an empty list.
        if (m_tail == v)
            m_tail = previous;
        memFree(MEM_MAIN, v);
        return;
    }
}

// Each viewport's root gets its share of the screen in pixels.
void EngineWindow::layoutViewports()
{
    const enPartLink::Hierarchy* hierarchy = enPartLink::s_hierarchy();
    if (!hierarchy)
        return;
    int width = 0;
    int height = 0;
    ps_getScreenSize(&width, &height);
    for (EngineViewport* v = m_head; v; v = v->next) {
        if (!v->object)
            continue;
        // On a 1000 by 800 screen, a rect of 0.5, 0, 1, 1 gives 500 by 800.
        const float size[2] = {static_cast<float>(width) * (v->rect[2] - v->rect[0]),
            static_cast<float>(height) * (v->rect[3] - v->rect[1])};
        hierarchy->setScreenSize(v->object, size, 1);
    }
}

int EngineWindow::update(float frameTime)
{
    const int device = m_control.getDisplayDevice();
    // The first update has no earlier device to compare with, so it only records one.
    if (m_deviceRecorded && device != m_displayDevice && m_head)
        sendCommand("DeviceChange");
    m_displayDevice = device;
    m_deviceRecorded = 1;
    // The first failing object ends the pass, and later viewports are not updated in that frame.
    for (EngineViewport* v = m_head; v; v = v->next)
        if (v->object && v->object->update(frameTime) != 1)
            return 0;
    return 1;
}

int EngineWindow::destroyRenderer()
{
    return preFrame() == 1 ? m_control.destroyRenderer() : 0;
}

int EngineWindow::onEvent(const char* type, const char* text)
{
    // The text is noted here and still forwarded to the client below.
    if (type && text && strcasecmp(type, "Command") == 0 && strcasecmp(text, "ForcedFullscreen") == 0)
        m_forcedFullscreen = 1;
    return m_head ? sendToClient(m_head, type, text) : 0;
}

void EngineWindow::sendCommand(const char* text)
{
    if (m_head)
        sendToClient(m_head, "Command", text);
}

void EngineWindow::sendQuit()
{
    sendCommand("Quit");
}

void EngineWindow::sendPause()
{
    sendCommand("Pause");
}
