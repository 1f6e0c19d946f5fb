/*
 * Provides the parts an engine needs to run in a test, without real graphics, input or sound. Each
 * part is a table of functions whose calls mostly append a line to one shared trace, and whose
 * results often come from one shared set of knobs. The test client, server and application trace
 * in the same way, so a single list shows the order of calls across all of them. SetUp() resets
 * knobs and trace and installs the tables before it creates the application; TearDown() ends the
 * application before it withdraws them, since a running engine still calls into the tables.
 */
#include "tests/engine/runtime/enginefixture.h"

#include <stdlib.h>

#include <filesystem>

#include "engine/gfx/gfxdevicelist.h"
#include "engine/gfx/gfxdrivermodule.h"
#include "engine/gfx/gfxgeometrydynamic.h"
#include "engine/gfx/gfxrenderer.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/subsystem.h"
#include "engine/snd3d/snd3ddrivermodule.h"

namespace {

// The graphics layer's linear heaps get their memory at the engine's start-up.
const int g_heapsReady = memoryManager()->initialize();

std::vector<std::string> g_trace;
// Reset by assignment and never replaced, because the subsystems below hold pointers to its
// fields.
EngineKnobs g_knobs;

// ---- graphics driver: draws nothing, traces each frame ----

class TestDeviceList : public gfxDeviceList {
public:
    int _initialize() override { return 1; }
    int _shutdown() override { return 1; }
    void releaseDevice(int, gfxRenderControl*) override { }
    // Reads the knob on each call, so a test can change the device between two window updates.
    int getDisplayDevice(gfxRenderControl*) override { return g_knobs.displayDevice; }
};

class TestRenderer : public gfxRenderer {
public:
    int registerThread() override { return 1; }
    int unregisterThread() override { return 1; }
    int zeroToOneDepth() override { return 0; }
    void setClearColor(const float*) override { }
    int _initializeRenderState() override { return 1; }
    void present(gfxRenderStats*) override { }
    int beginFrame() override
    {
        // The one trace entry for drawing; the other renderer methods stay silent, so a drawn
        // frame adds a single line.
        traceEngine("gfx draw");
        return 1;
    }
    int _frameRender() override { return 1; }
    int checkCaps() override { return 1; }
    int validateDevice() override { return 1; }
    void clearScreen() override { }
};

class TestGeometry : public gfxGeometryDynamic {
public:
    explicit TestGeometry(gfxRenderer* renderer) : gfxGeometryDynamic(renderer) { }
    // Reports success with nothing drawn, so no frame fails on account of geometry.
    int flush() override { return 1; }
    void drawSprite(gfxSpriteNodeDesc*) override { }
    void drawSpriteAlt(gfxSpriteNodeDesc*) override { }
    void drawFrameList(gfxFrameListNodeDesc*) override { }
    void drawText(gfxTextNodeDesc*) override { }
    void drawParticles(gfxParticleNodeDesc*) override { }
    void drawLines(gfxShadedNodeDesc*) override { }
    void drawCircles(gfxShadedNodeDesc*) override { }
    void setWriteCursor(void*) override { }
};

// The identity matrix. The driver hands out a pointer to it, so it needs static storage.
const float kProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The entries are matched by position, so their order must follow the struct's members. None of
// the lambdas captures, which lets them convert to function pointers.
const gfxDriverEntryPoints g_driver = {
    []() {
        traceEngine("gfx driver initialize");
        return g_knobs.driverInitialize;
    },
    []() -> gfxDeviceList* { return memNew(MEM_GFX3D_SUBSYSTEM, TestDeviceList)(); },
    []() -> gfxRenderer* {
        // Traced before the knob is read, so a failed attempt to make a renderer shows up too.
        traceEngine("gfx renderer");
        return g_knobs.rendererNull ? nullptr : memNew(MEM_GFX3D_SUBSYSTEM, TestRenderer)();
    },
    [](int) -> gfxResource* { return nullptr; },
    []() -> const float* { return kProjection; },
    [](gfxRenderer* renderer) -> gfxGeometryDynamic* { return memNew(MEM_MAIN, TestGeometry)(renderer); },
    []() { return 5; },
};

// ---- input and object subsystems ----

class TestSubsystem : public Subsystem {
public:
    // Takes pointers to the results, not values, so a knob changed after creation still decides
    // the next start or update.
    TestSubsystem(const char* name, const char* tag, const int* startResult, const int* updateResult)
        : Subsystem(name, true), m_tag(tag), m_start(startResult), m_update(updateResult)
    {
    }

protected:
    int _initialize() override
    {
        traceEngine(m_tag + " start");
        return *m_start;
    }
    int _update() override
    {
        traceEngine(m_tag + " update");
        return *m_update;
    }
    int _shutdown() override
    {
        traceEngine(m_tag + " shutdown");
        return 1;
    }
    int _restart() override { return 1; }

private:
    std::string m_tag;
    const int* m_start;
    const int* m_update;
};

// Callback and user pointer are kept from registration until a device is offered;
// withdrawEngineParts() clears both.
enPartLink::DeviceCallback g_deviceCallback = nullptr;
void* g_deviceUser = nullptr;
int g_device;  // its address stands for a device
int g_manager;  // its address stands for a client's input manager

const enPartLink::Input g_input = {
    []() -> Subsystem* {
        return memNew(MEM_MAIN, TestSubsystem)("inpTest", "input", &g_knobs.inputStart, &g_knobs.inputUpdate);
    },
    [](Subsystem* input, const char* path) {
        // Loading the bindings also initializes the subsystem, so its start result becomes the
        // result of this entry.
        traceEngine(std::string("input bindings ") + path);
        return input->initialize();
    },
    [](Subsystem*, enPartLink::DeviceCallback callback, void* user) {
        traceEngine("input device callback");
        g_deviceCallback = callback;
        g_deviceUser = user;
    },
    [](Subsystem*) {
        traceEngine("input offer");
        // An offer made before registration is only traced.
        if (g_deviceCallback)
            g_deviceCallback(g_deviceUser, reinterpret_cast<inpDevice*>(&g_device));
    },
    [](inpManager* manager, inpDevice* device) {
        // Manager and device are compared by address alone, which proves that the engine passed on
        // the very pointers it was given.
        const bool known =
            manager == reinterpret_cast<inpManager*>(&g_manager) && device == reinterpret_cast<inpDevice*>(&g_device);
        traceEngine(known ? "input add device" : "input add unknown device");
        return 1;
    },
};

const enPartLink::Objects g_objects = {
    []() -> Subsystem* {
        // Same class as the input subsystem, with its own tag and knobs, so the two can fail
        // independently.
        return memNew(MEM_OBJECT, TestSubsystem)("objTest", "objects", &g_knobs.objectsStart, &g_knobs.objectsUpdate);
    },
};

// ---- profile list ----

struct TestProfiles {
    int live = 1;
};

// Undoes the cast made on creation. The engine sees only a ProfileList pointer, and the object
// must be freed as the type it was created as.
TestProfiles* profilesOf(ProfileList* list)
{
    return reinterpret_cast<TestProfiles*>(list);
}

const enPartLink::Profiles g_profiles = {
    []() { return reinterpret_cast<ProfileList*>(memNew(MEM_OBJECT, TestProfiles)()); },
    [](ProfileList* list) {
        traceEngine("profiles delete");
        // Uses the same heap as the allocation above.
        memDelete(MEM_OBJECT, profilesOf(list));
    },
    [](ProfileList*, const char* name) {
        traceEngine(std::string("profiles load ") + name);
        return 1;
    },
    [](ProfileList*) {
        // Traced before the knob's function runs, so whatever that function queues or traces comes
        // after this entry.
        traceEngine("profiles save");
        if (g_knobs.profilesSave)
            g_knobs.profilesSave();
        return 1;
    },
    [](ProfileList*, float) { traceEngine("profiles update"); },
    [](ProfileList*, objType* type) { traceEngine(std::string("profiles settings ") + type->name()); },
};

// ---- UI hierarchy and scene ----

TestHierarchy* hierarchyOf(Object* object)
{
    // Valid because the hierarchies made here and in the tests are all TestHierarchy objects.
    return static_cast<TestHierarchy*>(object);
}

const enPartLink::Hierarchy g_hierarchy = {
    []() -> Object* {
        traceEngine("hierarchy create");
        return new TestHierarchy();
    },
    [](Object* hierarchy) {
        traceEngine("hierarchy destroy");
        // Deletes through the base type, which relies on Object having a virtual destructor.
        delete hierarchy;
    },
    [](Object* hierarchy, const float* size, int flag) {
        // Keeps the exact floats for the tests, while the trace shows whole numbers: 512.5 is
        // stored as it is and traced as 512.
        hierarchyOf(hierarchy)->screenSize[0] = size[0];
        hierarchyOf(hierarchy)->screenSize[1] = size[1];
        traceEngine("hierarchy screen size " + std::to_string(static_cast<int>(size[0])) + "x" +
            std::to_string(static_cast<int>(size[1])) + " " + std::to_string(flag));
    },
    [](Object*) { traceEngine("hierarchy window created"); },
    [](Object* hierarchy, int id) {
        // Stored so that the last entry of this table can give the same id back to the engine.
        hierarchyOf(hierarchy)->clientId = id;
        traceEngine("hierarchy client " + std::to_string(id));
    },
    [](const Object* hierarchy) { return static_cast<const TestHierarchy*>(hierarchy)->clientId; },
};

const enPartLink::Scene g_scene = {
    [](Object*, int32_t parent) {
        traceEngine("scene attach " + std::to_string(parent));
        // The knob decides whether attaching the scene succeeds.
        return g_knobs.sceneAttach;
    },
};

}  // namespace

// Returns the list itself and not a copy, so callers can clear it.
std::vector<std::string>& engineTrace()
{
    return g_trace;
}

void traceEngine(const std::string& text)
{
    g_trace.push_back(text);
}

// Copies matching entries in their original order. Searching backwards from position 0 can match
// only at the start, so "client" finds "client 0 update" but not "create client 1".
std::vector<std::string> tracedWith(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& entry : g_trace)
        if (entry.rfind(prefix, 0) == 0)
            out.push_back(entry);
    return out;
}

EngineKnobs& knobs()
{
    return g_knobs;
}

// Records the time even when the result is set to fail; a result of 0 ends the engine's frame.
int TestHierarchy::update(float frameTime)
{
    traceEngine("hierarchy update");
    frameTimes.push_back(frameTime);
    return updateResult;
}

// ---- client ----

int EngineTestClient::setState(const char* name)
{
    // Only records the request. A test sends the answer itself with sendReply(), which lets it
    // check the time in between.
    traceEngine(tag() + " set " + name);
    return 1;
}

int EngineTestClient::pushState(const char* name)
{
    traceEngine(tag() + " push " + name);
    return 1;
}

int EngineTestClient::onEvent(const char* type, const char* text)
{
    events.push_back(std::string(type) + " " + text);
    // Differs for each client and is never 0, so a caller can tell who answered and that someone
    // did: client 1 gives 71.
    return 70 + index();
}

int EngineTestClient::onObjectEvent(const char* type, Object* object)
{
    events.push_back(std::string(type) + " object " + object->getName());
    return 1;
}

int EngineTestClient::loadStateMachine(const char* path)
{
    traceEngine(tag() + " machine " + path);
    return g_knobs.clientMachine;
}

inpManager* EngineTestClient::getInputManager()
{
    // All test clients share this address, and the input table's add entry checks for it.
    return reinterpret_cast<inpManager*>(&g_manager);
}

void EngineTestClient::bindContext(inpListener*, inpContext*, int flags)
{
    // Listener and context are ignored, so tests may pass null for both.
    traceEngine(tag() + " bind " + std::to_string(flags));
}

void EngineTestClient::unbindContext(inpListener*, inpContext*)
{
    traceEngine(tag() + " unbind");
}

void EngineTestClient::addRumble(int motor, float amount)
{
    // The amount is cut to a whole number, so 3.0 is traced as 3.
    traceEngine(tag() + " rumble " + std::to_string(motor) + " " + std::to_string(static_cast<int>(amount)));
}

int EngineTestClient::_initialize()
{
    traceEngine(tag() + " start");
    return g_knobs.clientInitialize;
}

int EngineTestClient::_update()
{
    traceEngine(tag() + " update");
    // Messages are handled after the update entry, so their effects follow it in the trace. They
    // are handled even in the update that returns 0.
    dispatchMessages();
    return alive;
}

int EngineTestClient::_shutdown()
{
    traceEngine(tag() + " shutdown");
    return 1;
}

// ---- server ----

void EngineTestServer::handleMessage(enMessage* message)
{
    // Recorded before the base class acts on it; passing it on keeps the real server state, such
    // as client readiness, working.
    messages.emplace_back(message->type, message->param3);
    enServer::handleMessage(message);
}

int EngineTestServer::_initialize()
{
    traceEngine(tag() + " start");
    // Handles messages that are already waiting during the start, without needing a first update.
    dispatchMessages();
    return 1;
}

int EngineTestServer::_update()
{
    traceEngine(tag() + " update");
    dispatchMessages();
    // The result is returned after the messages are handled, so a server set to fail has still
    // processed its queue.
    return updateResult;
}

int EngineTestServer::_shutdown()
{
    traceEngine(tag() + " shutdown");
    return 1;
}

// ---- application ----

enClientLocal* EngineTestApplication::createClientObject(int clientId)
{
    // Traced before the knob is read, so a refused client can be seen as well.
    traceEngine("create client " + std::to_string(clientId));
    return g_knobs.clientNull ? nullptr : memNew(MEM_MAIN, EngineTestClient)(clientId);
}

enServer* EngineTestApplication::createServer(int type)
{
    traceEngine("create server " + std::to_string(type));
    // Types from 0 up give a server that carries the type in its tag; a negative type stands for
    // an application that has none to offer.
    return type < 0 ? nullptr : memNew(MEM_MAIN, EngineTestServer)(type);
}

const char* EngineTestApplication::getVariablesFile()
{
    // The pointer belongs to the knob's string and lasts until that string is changed.
    return g_knobs.variablesFile.empty() ? nullptr : g_knobs.variablesFile.c_str();
}

void EngineTestApplication::getWindowSize(int* width, int* height)
{
    *width = 1024;
    *height = 768;
}

// Must run before the application starts, which is when the engine begins to use these tables.
// Sound gets no entry points.
void installEngineParts()
{
    gfxDriverModule::s_setPlatformDriver(&g_driver);
    snd3dDriverModule::setEntryPoints(nullptr);
    enPartLink::s_setInput(&g_input);
    enPartLink::s_setObjects(&g_objects);
    enPartLink::s_setProfiles(&g_profiles);
    enPartLink::s_setHierarchy(&g_hierarchy);
    enPartLink::s_setScene(&g_scene);
    enEngineLink::s_setRoutes(Engine::s_routes());
}

// Passing null takes each table out again, so nothing installed for one test reaches the next.
void withdrawEngineParts()
{
    gfxDriverModule::s_setPlatformDriver(nullptr);
    enPartLink::s_setInput(nullptr);
    enPartLink::s_setObjects(nullptr);
    enPartLink::s_setProfiles(nullptr);
    enPartLink::s_setHierarchy(nullptr);
    enPartLink::s_setScene(nullptr);
    enEngineLink::s_setRoutes(nullptr);
    // The user pointer came from the engine that has just ended, so a later offer must not use it.
    g_deviceCallback = nullptr;
    g_deviceUser = nullptr;
}

// ---- fixture ----

void EngineTest::SetUp()
{
    (void)g_heapsReady;
    std::string pattern = (std::filesystem::temp_directory_path() / "engine-XXXXXX").string();
    // mkdtemp() overwrites the six X characters in place, so it needs the string's own writable
    // buffer. The finished path is then in pattern.
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_dir = pattern;
    // Saved before the change of directory, so TearDown() can return to it.
    m_previous = std::filesystem::current_path().string();
    std::filesystem::current_path(m_dir);
    // Knobs start from their defaults here, so a test changes them after SetUp() and before
    // startApp().
    g_knobs = EngineKnobs();
    g_trace.clear();
    installEngineParts();
    app = std::make_unique<EngineTestApplication>();
    ASSERT_EQ(1, app->initialize());
}

// Also copes with a test that never started the engine, has already terminated it, or has
// destroyed the application.
void EngineTest::TearDown()
{
    if (app) {
        if (app->engine()) {
            EXPECT_EQ(1, app->terminate());
        }
        app->shutdown();
        app.reset();
    }
    // Checked once the application is gone, so an engine that outlives its test is reported in
    // that test.
    EXPECT_EQ(nullptr, Engine::s_instance());
    EXPECT_EQ(0, Engine::s_liveCount());
    withdrawEngineParts();
    // Leaves the temporary directory before it is deleted.
    std::filesystem::current_path(m_previous);
    std::error_code ec;
    // The error_code form reports failure without throwing, so a leftover file cannot break the
    // tear-down.
    std::filesystem::remove_all(m_dir, ec);
}

int EngineTest::startApp()
{
    // Kept apart from SetUp() so that a test can set knobs that influence the start.
    return app->startup();
}

EngineTestClient* EngineTest::client(int id) const
{
    // Gives null without an engine and for an id with no client, as casting a null pointer keeps
    // it null.
    return app->engine() ? static_cast<EngineTestClient*>(app->engine()->getClient(id)) : nullptr;
}
