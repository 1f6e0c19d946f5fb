/*
 * Carries an application's life through the engine: startup reads the game's variables, starts the
 * engine, opens a window and puts a client with its UI hierarchy in it. Each update then runs one
 * engine frame, and terminate takes client, hierarchy, window and engine down in that order. Ids
 * of -1 and null pointers mark what does not exist, so the same teardown works after a start-up
 * that stopped halfway. Input, profiles, scene and hierarchy are reached through enPartLink
 * tables, fetched at each use.
 */
#include "engine/runtime/enapplication.h"

#include <cstdio>

#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/enpartlink.h"
#include "engine/runtime/object.h"
#include "engine/runtime/writequeue.h"

namespace {

// Engine::createClient and Engine::createServer reach the game's factories through this pointer,
// so startup sets it before the engine can ask for either.
enApplication* s_running = nullptr;

// The user pointer is the application that startup passed to setDeviceCallback along with this
// function.
int deviceAdded(void* user, inpDevice* device)
{
    return static_cast<enApplication*>(user)->onDeviceAdded(device);
}

// → 1 when the tree's render nodes stand under the scene root.
int attachSceneNodes(Object* object)
{
    const enPartLink::Scene* scene = enPartLink::s_scene();
    return scene ? scene->attachSceneNodes(object, -1) : 0;
}

// A null or empty name leaves the graphics subsystem's default for that stage as it was.
void setDefaultShaders(const char* vertexShader, const char* pixelShader)
{
    gfxSubsystem* gfx = Engine::s_graphicsSubsystem();
    if (!gfx)
        return;
    if (vertexShader && *vertexShader)
        gfx->setDefaultVertexShader(vertexShader);
    if (pixelShader && *pixelShader)
        gfx->setDefaultPixelShader(pixelShader);
}

}  // namespace

enApplication::enApplication() : m_engine(nullptr), m_windowId(-1), m_clientId(-1), m_hierarchy(nullptr) { }

// The game's derived class is already gone at this point, so terminate and the destroy calls it
// makes run this class's versions, not overrides.
enApplication::~enApplication()
{
    // An engine left running would outlive everything it uses.
    if (m_engine)
        enApplication::terminate();
    // Another application may have started since; its entry has to survive the end of this one.
    if (s_running == this)
        s_running = nullptr;
}

enApplication* enApplication::s_instance()
{
    return s_running;
}

// A failing step returns 0 and undoes nothing; what was made so far stays in the members until
// terminate or the destructor removes it.
int enApplication::startup()
{
    s_running = this;
    // The variables file is optional: without a name it is skipped, but a named file that does not
    // load stops the start.
    const char* variables = getVariablesFile();
    if (variables && *variables) {
        GVFileIter cursor(variables, GVFileIter::READ);
        if (cursor.load(0) != 1) {
            logError("enApplication::startup(): Failed to load the variables file ^B%s^^.\f", variables);
            return 0;
        }
    }
    if (!createEngine())
        return 0;
    // The resolution is handed over before start, because start is what initializes the graphics
    // subsystem.
    int width = 0;
    int height = 0;
    getWindowSize(&width, &height);
    gfxSubsystem::setDefaultResolution(width, height);
    if (m_engine->start() != 1)
        return 0;

    // The profile list is made inside start, so the game's settings type cannot be given to it any
    // earlier.
    const enPartLink::Profiles* profiles = enPartLink::s_profiles();
    if (profiles && m_engine->profileList())
        profiles->setSettingsType(m_engine->profileList(), getProfileSettingsType());
    // The callback goes in before there is a client, and onDeviceAdded turns down a device that is
    // reported that early.
    const enPartLink::Input* input = enPartLink::s_input();
    Subsystem* inputSubsystem = Engine::s_inputSubsystem();
    if (input && inputSubsystem)
        input->setDeviceCallback(inputSubsystem, deviceAdded, this);

    if (!createWindow() || !createClient())
        return 0;
    // Now that a client exists, onDeviceAdded can take the devices that still belong to nobody.
    if (input && inputSubsystem)
        input->offerUnassigned(inputSubsystem);
    return Application::startup();
}

int enApplication::createEngine()
{
    m_engine = new Engine();
    if (!m_engine) {
        logError("enApplication::startup(): An engine is already running.\f");
        return 0;
    }
    return 1;
}

int enApplication::update()
{
    if (Application::update() != 1)
        return 0;
    return m_engine ? m_engine->update() : 0;
}

int enApplication::terminate()
{
    // From here on a stalled disk must not keep the quitting program alive.
    WriteQueue::s_endWithin(WriteQueue::END_WAIT_MS);
    // Both base versions return 1. An override that returns anything else ends terminate here with
    // the engine still alive.
    if (destroyClient() != 1 || destroyWindow() != 1)
        return 0;
    delete m_engine;
    m_engine = nullptr;
    // Deleting the engine only frees its block for reuse by a next one; the memory itself is given
    // back here.
    if (Engine::s_liveCount() == 0)
        Engine::s_releaseBlock();
    Application::terminate();
    return 1;
}

const char* enApplication::getTitle()
{
    // A title of more than 259 bytes is cut, and the next call writes over the same buffer.
    static char s_title[260];
    std::snprintf(s_title, sizeof(s_title), "%s", ps_getAppTitle());
    return s_title;
}

int enApplication::createWindow()
{
    int width = 0;
    int height = 0;
    getWindowSize(&width, &height);
    m_windowId = m_engine ? m_engine->createWindow(ps_getAppName(), 0, 0, width, height) : -1;
    if (m_windowId == -1)
        return 0;
    // Engine::createWindow titled the window with its cleaned name, such as My_Game for "My Game";
    // the readable title replaces it here.
    m_engine->setWindowTitle(m_windowId, getTitle());
    return 1;
}

int enApplication::destroyWindow()
{
    if (m_engine && m_windowId != -1)
        m_engine->destroyWindow(m_windowId);
    // The id is forgotten even if the engine reports a failed release, so a second call does
    // nothing.
    m_windowId = -1;
    return 1;
}

int enApplication::createClient()
{
    const int id = m_engine ? m_engine->createClient() : -1;
    if (id == -1) {
        logError("enApplication::createClient(): Failed to create the client.\f");
        return 0;
    }
    // Kept at once, so terminate releases a client whose start fails.
    m_clientId = id;
    enClientLocal* client = m_engine->getClient(id);
    EngineWindow* window = m_engine->getWindow(m_windowId);
    m_hierarchy = _createHierarchy();
    if (!m_hierarchy || !window)
        return 0;
    const enPartLink::Hierarchy* hierarchy = enPartLink::s_hierarchy();

    static const float kWholeScreen[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    EngineViewport* viewport = window->addViewport(kWholeScreen, m_hierarchy);
    hierarchy->onWindowCreated(m_hierarchy);
    client->setViewport(viewport);

    // The viewport is set by now, so the client's getWindow already answers while it initializes.
    if (client->initialize() != 1) {
        logError("enApplication::createClient(): Failed to start the client.\f");
        return 0;
    }
    const char* machine = getStartupStateMachine();
    if (!client->loadStateMachine(machine)) {
        logError("enApplication::createClient(): Failed to load the state machine ^B%s^^.\f", machine ? machine : "");
        return 0;
    }
    setDefaultShaders(getVertexShaderName(), getPixelShaderName());

    // The scene nodes are attached a second time after the load, since the pass in
    // _createHierarchy ran before the file was read.
    Object::loadRoot(m_hierarchy, getHierarchyFile());
    attachSceneNodes(m_hierarchy);
    hierarchy->setClient(m_hierarchy, id);
    window->setInputManager(client->getInputManager());
    return 1;
}

int enApplication::destroyClient()
{
    if (m_engine && m_clientId != -1) {
        // The window must not go on showing a hierarchy that is deleted below.
        enClientLocal* client = m_engine->getClient(m_clientId);
        EngineViewport* viewport = client ? client->viewport() : nullptr;
        if (viewport) {
            client->setViewport(nullptr);
            viewport->window->removeViewport(viewport);
        }
        m_engine->destroyClient(m_clientId);
    }
    m_clientId = -1;
    // The hierarchy goes last, after the viewport and the client that were tied to it.
    if (m_hierarchy) {
        if (const enPartLink::Hierarchy* hierarchy = enPartLink::s_hierarchy())
            hierarchy->destroy(m_hierarchy);
        m_hierarchy = nullptr;
    }
    return 1;
}

// Missing scene nodes only bring a warning and the root is still returned; a null root makes
// createClient fail.
Object* enApplication::_createHierarchy()
{
    const enPartLink::Hierarchy* hierarchy = enPartLink::s_hierarchy();
    if (!hierarchy) {
        logError("enApplication::_createHierarchy(): No UI hierarchy.\f");
        return nullptr;
    }
    Object* root = hierarchy->create();
    if (root && !attachSceneNodes(root))
        logWarning("enApplication::_createHierarchy(): Scene Graph creation failure.\f");
    return root;
}

int enApplication::onDeviceAdded(inpDevice* device)
{
    enClientLocal* client = m_engine ? m_engine->getClient(m_clientId) : nullptr;
    const enPartLink::Input* input = enPartLink::s_input();
    if (!client || !input)
        return 0;
    input->addDevice(client->getInputManager(), device);
    return 1;
}
