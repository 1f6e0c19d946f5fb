/*
 * Owns the graphics objects between start-up and shutdown, and renders once per update through
 * renderers kept in a fixed table of items. Start-up builds in dependency order, from the driver's
 * device list through images, resources and sprites to the scene graph, and publishes the global
 * instance last. Shutdown deletes the renderers first and unbinds the driver last. Destroying a
 * renderer only detaches it; the object stays in its item until that item is reused or shutdown
 * comes. The scene and shader calls forward to the scene graph or resource manager, and return a
 * neutral result while that object does not exist.
 */
#include "engine/gfx/gfxsubsystem.h"

#include <cstring>

#include "engine/gfx/gfxdevicelist.h"
#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx/gfximage.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxrendercontrol.h"
#include "engine/gfx/gfxresource.h"
#include "engine/gfx/gfxresourcemanager.h"
#include "engine/gfx/gfxscenegraph.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/platform/file.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/threadkey.h"
#include "engine/platform/timer.h"

namespace {

// Set only once _initialize has fully succeeded, so callers of s_instance() must expect null
// before that and after shutdown.
gfxSubsystem* s_gfx = nullptr;

// The thread that creates the master renderer keeps it here.
ThreadKey s_renderThreadKey;

const uint64_t kMeasurePeriod = 5000000;  // µs between measured frames

}  // namespace

gfxSubsystem::gfxSubsystem()
    : Subsystem("gfxSubsystem", true),
      m_image(nullptr),
      m_resources(nullptr),
      m_sprites(nullptr),
      m_sceneGraph(nullptr),
      m_defaultVertexShader(nullptr),
      m_defaultPixelShader(nullptr),
      m_items(),
      m_master(nullptr)
{
}

gfxSubsystem::~gfxSubsystem()
{
    // Another instance may be the published one; destroying this one must not hide it.
    if (s_gfx == this)
        s_gfx = nullptr;
}

gfxSubsystem* gfxSubsystem::s_instance()
{
    return s_gfx;
}

int gfxSubsystem::_initialize()
{
    if (ios_gfxsubsystem() != 1)
        return 0;
    gfxDriverModule* driver = gfxGetDriverModule();
    gfxDeviceList* devices = driver->entries.createDeviceList();
    // Registered before it is tested: _shutdown finds the list through gfxGetDeviceList(), so one
    // whose initialize failed can still be torn down. The objects below are likewise left in their
    // members on failure.
    gfxSetDeviceList(devices);
    if (!devices || devices->initialize() != 1)
        return 0;
    m_image = memNew(MEM_GFX3D_SUBSYSTEM, gfxImage)();
    if (m_image->initialize() != 1)
        return 0;
    m_resources = memNew(MEM_GFX3D_SUBSYSTEM, gfxResourceManager)();
    if (m_resources->initialize() != 1)
        return 0;
    m_sprites = memNew(MEM_GFX3D_SUBSYSTEM, gfxSpriteFactory)();
    if (!m_sprites->initialize())
        return 0;
    m_sceneGraph = memNew(MEM_GFX3D_SUBSYSTEM, gfxSceneGraph)();
    s_gfx = this;
    return 1;
}

// Renders every active item, then collects sprites; returns 1 only when the collection ran.
int gfxSubsystem::_update()
{
    Timer stopwatch;
    const uint64_t delta = frameTimer().delta();
    const float deltaSeconds = frameTimer().deltaSeconds();
    for (gfxRendererItem& item : m_items) {
        // A destroyed item keeps its renderer pointer with inUse cleared, so both have to be
        // tested.
        if (!item.inUse || !item.renderer || item.renderer->isSuspended())
            continue;
        gfxRenderStats& stats = item.stats;
        stats.frameTime += delta;
        // The renderer was given the address of these same stats, so the counts are zeroed before
        // it draws and read back afterwards.
        stats.triangles = stats.vertices = stats.lines = 0;
        // Time is added before the test, so at 16,667 µs a frame the 300th frame reaches
        // 5,000,100, resets the sum to zero and is the one timed. The zero doubles as the
        // "measured" mark below. renderTime then holds its value until the next measured frame.
        if (stats.frameTime >= kMeasurePeriod) {
            stats.frameTime = 0;
            stats.renderTime = 0;
        }
        const bool measured = stats.frameTime == 0;
        if (measured)
            stopwatch.start();
        item.renderer->render(m_sceneGraph, &stats);
        if (measured) {
            stopwatch.stop();
            stats.renderTime = static_cast<int32_t>(stopwatch.elapsed());
        }
        // Every frame counts towards the rate: one measured frame in five
        // seconds would take five minutes to fill its first second.
        stats.triangleSum += static_cast<float>(stats.triangles);
        stats.measuredSeconds += deltaSeconds;
        // Dividing by the time really gathered keeps the rate right when the window overshoots a
        // second: four frames of 0.3 s with 100 triangles each give 400 / 1.2, about 333 per
        // second.
        if (stats.measuredSeconds > 1.0f) {
            stats.trianglesPerSecond = stats.triangleSum / stats.measuredSeconds;
            stats.triangleSum = 0.0f;
            stats.measuredSeconds = 0.0f;
        }
    }
    // Sprite collection waits for a frame in which uploadPending() returns 1.
    if (m_resources && m_resources->uploadPending() != 1)
        return 0;
    if (!m_sprites || !m_sprites->isCollectionDue())
        return 0;
    m_sprites->garbageCollect(0);
    return 1;
}

// Also accepts an item without a renderer, which it just marks free. For the master, m_master and
// the thread key are cleared before the memory goes, so neither is left pointing at a deleted
// renderer.
void gfxSubsystem::deleteRenderer(gfxRendererItem& item)
{
    if (item.renderer) {
        item.renderer->shutdown();
        if (item.renderer == m_master) {
            m_master = nullptr;
            if (s_renderThreadKey.valid())
                s_renderThreadKey.set(nullptr);
        }
        memDelete(MEM_GFX3D_SUBSYSTEM, item.renderer);
    }
    item.renderer = nullptr;
    item.inUse = false;
}

int gfxSubsystem::_shutdown()
{
    // Tests the pointer rather than inUse, so renderers that were detached but never deleted are
    // freed too. Resources are released while the renderer still exists.
    for (gfxRendererItem& item : m_items) {
        if (!item.renderer)
            continue;
        if (m_resources)
            m_resources->releaseAll();
        deleteRenderer(item);
    }
    m_master = nullptr;
    memDelete(MEM_GFX3D_SUBSYSTEM, m_sceneGraph);
    m_sceneGraph = nullptr;
    // Unloading sprites releases their textures, so the factory goes before the resource manager.
    if (m_sprites) {
        m_sprites->garbageCollect(1);
        memDelete(MEM_GFX3D_SUBSYSTEM, m_sprites);
        m_sprites = nullptr;
    }
    if (m_resources) {
        m_resources->releaseAll();
        memDelete(MEM_GFX3D_SUBSYSTEM, m_resources);
        m_resources = nullptr;
    }
    memDelete(MEM_GFX3D_SUBSYSTEM, m_image);
    m_image = nullptr;
    // These were obtained from the resource manager just deleted.
    m_defaultVertexShader = m_defaultPixelShader = nullptr;
    if (gfxDeviceList* devices = gfxGetDeviceList()) {
        devices->shutdown();
        memDelete(MEM_GFX3D_SUBSYSTEM, devices);
        gfxSetDeviceList(nullptr);
    }
    // Comes last because the renderers and the device list were created through the driver's
    // entries.
    gfxUnbindDriver();
    if (s_gfx == this)
        s_gfx = nullptr;
    return 1;
}

// Returns null without a control or driver, when the table is full, or when the renderer fails to
// initialize; a failure leaves the chosen item free.
gfxRenderer* gfxSubsystem::createRenderer(gfxRenderControl* control)
{
    gfxDriverModule* driver = gfxGetDriverModule();
    if (!control || !driver)
        return nullptr;
    gfxRenderer* renderer = driver->entries.createRenderer();
    if (!renderer)
        return nullptr;
    int index = 0;
    while (index < MAX_RENDERERS && m_items[index].inUse)
        ++index;
    if (index == MAX_RENDERERS) {
        logWarning("gfxSubsystem::createRenderer(): Out of renderer items.\f");
        memDelete(MEM_GFX3D_SUBSYSTEM, renderer);
        return nullptr;
    }
    gfxRendererItem& item = m_items[index];
    // The renderer a destroyed item kept would be lost once overwritten.
    deleteRenderer(item);
    // Must follow deleteRenderer: a destroyed master remains m_master until its item is reused. If
    // it sat in item 0, reusing item 0 clears m_master, and the new renderer becomes master.
    const bool master = m_master == nullptr;
    if (!renderer->initialize(control, master ? 1 : 0)) {
        memDelete(MEM_GFX3D_SUBSYSTEM, renderer);
        return nullptr;
    }
    if (master) {
        m_master = renderer;
        if (s_renderThreadKey.valid())
            s_renderThreadKey.set(renderer);
    }
    control->setRendererItem(index);
    item.renderer = renderer;
    item.inUse = true;
    std::memset(&item.stats, 0, sizeof(item.stats));
    renderer->setStats(&item.stats);
    return renderer;
}

// Leaves deletion to createRenderer or _shutdown. Returns 1 even when no active item holds the
// renderer.
int gfxSubsystem::destroyRenderer(gfxRenderer* renderer)
{
    for (gfxRendererItem& item : m_items) {
        if (item.inUse && item.renderer == renderer) {
            renderer->detach();
            item.inUse = false;
            break;
        }
    }
    return 1;
}

int gfxSubsystem::registerRenderThread()
{
    return m_master ? m_master->registerThread() : 0;
}

int gfxSubsystem::unregisterRenderThread()
{
    return m_master ? m_master->unregisterThread() : 0;
}

// Gives -1 for a missing factory, an anim of -1 or a handle without a sprite, and leaves
// frameCount unwritten in those cases.
int32_t gfxSubsystem::findSpriteSubAnim(int32_t sprite, int32_t anim, const char* name, int32_t* frameCount) const
{
    const gfxSprite* object = m_sprites && anim != -1 ? m_sprites->get(sprite) : nullptr;
    return object ? object->findSubAnim(anim, name, frameCount) : -1;
}

// The key holds a pointer only on the thread whose createRenderer call made the master, so this is
// false everywhere until a master exists.
bool gfxSubsystem::isRenderThread() const
{
    return s_renderThreadKey.valid() && s_renderThreadKey.get() != nullptr;
}

// The driver may leave this entry null; the level is then 0.
int gfxSubsystem::getDefaultDetailLevel() const
{
    gfxDriverModule* driver = gfxGetDriverModule();
    return driver && driver->entries.getDefaultDetailLevel ? driver->entries.getDefaultDetailLevel() : 0;
}

// Only stores the preference; no existing renderer is touched here.
void gfxSubsystem::setDefaultResolution(int width, int height)
{
    gfxGetPrefs().defaultResolution[0] = width;
    gfxGetPrefs().defaultResolution[1] = height;
}

int32_t gfxSubsystem::addSceneNode(int32_t parent, int32_t after, gfxSceneNodeDesc* desc)
{
    return m_sceneGraph ? m_sceneGraph->addNode(parent, after, desc) : -1;
}

void gfxSubsystem::removeSceneNode(int32_t node)
{
    if (m_sceneGraph)
        m_sceneGraph->removeNode(node);
}

void gfxSubsystem::setSceneNodeFlags(int32_t node, int32_t bits, int on)
{
    if (m_sceneGraph)
        m_sceneGraph->setNodeFlags(node, bits, on);
}

void gfxSubsystem::setSceneNodeFlagWord(int32_t node, int32_t flags)
{
    if (m_sceneGraph)
        m_sceneGraph->setNodeFlagWord(node, flags);
}

int32_t gfxSubsystem::getSceneNodeParent(int32_t node) const
{
    return m_sceneGraph ? m_sceneGraph->getParent(node) : -1;
}

int32_t gfxSubsystem::addSceneVariable(int32_t node, gfxSceneVariableDesc* desc)
{
    return m_sceneGraph ? m_sceneGraph->addVariable(node, desc) : -1;
}

void gfxSubsystem::removeSceneVariable(int32_t variable)
{
    if (m_sceneGraph)
        m_sceneGraph->removeVariable(variable);
}

void gfxSubsystem::rebindSceneNodeVariables(int32_t node, int recursive)
{
    if (m_sceneGraph)
        m_sceneGraph->rebindVariables(node, recursive);
}

// Returns -1 when the file id has no path or there is no resource manager; otherwise the resource
// manager's index, to be handed back through the release calls.
int32_t gfxSubsystem::acquireShader(int fileId, int type)
{
    const char* path = File::getPath(fileId);
    if (!path || !m_resources)
        return -1;
    return m_resources->acquireShader(path, type);
}

int32_t gfxSubsystem::acquireVertexShader(int fileId)
{
    return acquireShader(fileId, GFX_RESOURCE_VERTEX_SHADER);
}

int32_t gfxSubsystem::acquirePixelShader(int fileId)
{
    return acquireShader(fileId, GFX_RESOURCE_PIXEL_SHADER);
}

// The result is 0 whether or not anything was released.
int gfxSubsystem::releaseVertexShader(int32_t index)
{
    if (m_resources)
        m_resources->release(index);
    return 0;
}

// Both shader kinds are indices into the same resource manager, whose release needs no type.
int gfxSubsystem::releasePixelShader(int32_t index)
{
    return releaseVertexShader(index);
}

// The slot is cleared first, so a failed call leaves no default shader instead of the former one.
// Unlike acquireShader, it takes the name directly and not a file id.
bool gfxSubsystem::setDefaultShader(const char* name, int type, gfxResource** slot)
{
    *slot = nullptr;
    if (!m_resources || !name)
        return false;
    const int32_t index = m_resources->acquireShader(name, type);
    if (index != -1)
        *slot = m_resources->getResource(index);
    return *slot != nullptr;
}

bool gfxSubsystem::setDefaultVertexShader(const char* name)
{
    return setDefaultShader(name, GFX_RESOURCE_VERTEX_SHADER, &m_defaultVertexShader);
}

bool gfxSubsystem::setDefaultPixelShader(const char* name)
{
    return setDefaultShader(name, GFX_RESOURCE_PIXEL_SHADER, &m_defaultPixelShader);
}
