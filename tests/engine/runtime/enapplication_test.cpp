/*
 * Takes an application through start, frame update and stop, and checks two records: the log, for
 * the subsystems' own start and stop lines, and engineTrace(), for the calls the engine parts got.
 * A test sets knobs() or unlinks a part before startApp(), because the start is what reads them. A
 * LogCapture must exist before the calls whose output it is to hold, and both records are cleared
 * where only the later steps matter.
 */
#include <fstream>
#include <functional>

#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/enginewindow.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "tests/engine/runtime/enginefixture.h"

namespace {

typedef std::vector<std::string> Trace;

// The subsystems whose start or stop the log shows, in order.
Trace subsystemSteps(const LogCapture& log, const char* step)
{
    // The result follows the order of the log lines, not of this table, and a subsystem that logs
    // the step twice appears twice. The step text must come right after the bracketed name.
    static const char* const names[] = {"inpTest", "gfxSubsystem", "snd3dSubsystem", "objTest"};
    Trace out;
    for (const std::string& line : log.lines())
        for (const char* name : names)
            if (line.find(std::string("[") + name + "] " + step) != std::string::npos)
                out.push_back(name);
    return out;
}

bool logged(const LogCapture& log, const std::string& text)
{
    return log.plain.find(text) != std::string::npos;
}

// The whole screen in pixels, as the hierarchy of a full-screen viewport gets it.
std::string screenSizeEntry()
{
    int width = 0;
    int height = 0;
    // Asked at run time, so the expected entry fits the screen of the machine that runs the test.
    ps_getScreenSize(&width, &height);
    return "hierarchy screen size " + std::to_string(width) + "x" + std::to_string(height) + " 1";
}

typedef EngineTest ApplicationTest;

TEST_F(ApplicationTest, StartsTheEngineThenOneWindowAndOneClientAndStopsInReverse)
{
    LogCapture log;
    ASSERT_EQ(1, startApp());
    EXPECT_EQ((Trace {"inpTest", "gfxSubsystem", "snd3dSubsystem", "objTest"}), subsystemSteps(log, "Initializing..."));
    EXPECT_TRUE(logged(log, "[snd3dSubsystem] Initialization: Failed!"))
        << "a silent sound layer does not stop the start";
    EXPECT_TRUE(logged(log, "[Engine]: Initialize\n")) << log.plain;
    EXPECT_TRUE(logged(log, "[Engine]: Running\n"));
    EXPECT_TRUE(logged(log, "[Engine] Create Window \"game\": Success"));

    // The data folder differs between machines, so the expected path is built with the
    // application's own function.
    const std::string preferences = Application::makeAppFilePath(ps_getCommonAppDataFolder(), ".prefs.gvf");
    // Compared as a whole: an extra, missing or moved call fails the test. "scene attach -1"
    // stands here twice, once while the hierarchy is created and once after the client's state
    // machine is loaded.
    const Trace expected = {
        "input bindings " + preferences,
        "input start",
        "gfx driver initialize",
        "objects start",
        "profiles load profiles.gvf",
        "profiles settings Object",
        "input device callback",
        "gfx renderer",
        "create client 0",
        "hierarchy create",
        "scene attach -1",
        screenSizeEntry(),
        "hierarchy window created",
        "client 0 start",
        "client 0 machine data/scripts/state/startup.sm",
        "scene attach -1",
        "hierarchy client 0",
        "input offer",
        "input add device",
    };
    EXPECT_EQ(expected, engineTrace());

    Engine* e = engine();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(e, Engine::s_instance());
    EXPECT_EQ(0, app->windowId());
    EXPECT_EQ(0, app->clientId());
    EngineWindow* window = e->getWindow(0);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(window, client(0)->getWindow()) << "the client's viewport binds window and client";
    EXPECT_EQ(app->hierarchy(), window->firstViewport()->object);
    EXPECT_EQ(client(0)->getInputManager(), window->inputManager());
    EXPECT_NE(nullptr, window->renderControl().renderer());
    EXPECT_EQ(1024, gfxGetPrefs().defaultResolution[0]) << "the window size reaches the graphics layer";
    EXPECT_EQ(768, gfxGetPrefs().defaultResolution[1]);

    // Both records are emptied so that the comparisons below see the stop alone.
    engineTrace().clear();
    log.clear();
    EXPECT_EQ(1, app->terminate());
    EXPECT_EQ(
        (Trace {"objTest", "snd3dSubsystem", "gfxSubsystem", "inpTest"}), subsystemSteps(log, "Shutting Down..."));
    // The client goes before the hierarchy it shows, and the profiles are saved before they are
    // deleted, while the object and input parts are still up.
    EXPECT_EQ((Trace {"client 0 shutdown", "hierarchy destroy", "profiles save", "profiles delete", "objects shutdown",
                  "input shutdown"}),
        engineTrace());
    EXPECT_EQ(nullptr, app->engine());
    EXPECT_EQ(nullptr, Engine::s_instance());
    EXPECT_EQ(nullptr, Engine::s_inputSubsystem());
    EXPECT_EQ(nullptr, Engine::s_graphicsSubsystem());
    EXPECT_EQ(nullptr, Engine::s_soundSubsystem());
    EXPECT_EQ(nullptr, Engine::s_objectSubsystem());
    // The ids go back to -1, since 0 is the valid id of the first client and the first window.
    EXPECT_EQ(-1, app->clientId());
    EXPECT_EQ(-1, app->windowId());
}

// Bytes held now in one memory category. Read before and after a run, it shows what a failed start
// left allocated.
size_t inUse(MemoryCategory category)
{
    return memoryManager()->counters(category).bytesInUse;
}

TEST_F(ApplicationTest, AFailingStepIsReportedAndTerminateReleasesWhatWasMade)
{
    struct Case {
        const char* what;
        std::function<void()> setup;
        const char* message;
    };
    // From the missing input part to the failing client machine, the cases follow the order of the
    // start, so each later one leaves more for terminate() to release.
    const Case cases[] = {
        {"no input part", [] { enPartLink::s_setInput(nullptr); }, "Engine::initialize(): No input subsystem."},
        {"input start fails", [] { knobs().inputStart = 0; }, "[inpTest] Initialization: Failed!"},
        {"graphics driver fails", [] { knobs().driverInitialize = 0; }, "[gfxSubsystem] Initialization: Failed!"},
        {"no object part", [] { enPartLink::s_setObjects(nullptr); }, "Engine::initialize(): No object subsystem."},
        {"objects start fails", [] { knobs().objectsStart = 0; }, "[objTest] Initialization: Failed!"},
        {"no profile list", [] { enPartLink::s_setProfiles(nullptr); }, "Engine::initialize(): No profile list."},
        {"no renderer", [] { knobs().rendererNull = true; }, "[Engine] Create Window \"game\": Failed!"},
        {"no client object", [] { knobs().clientNull = true; },
            "enApplication::createClient(): Failed to create the client."},
        {"no hierarchy part", [] { enPartLink::s_setHierarchy(nullptr); },
            "enApplication::_createHierarchy(): No UI hierarchy."},
        {"client start fails", [] { knobs().clientInitialize = 0; },
            "enApplication::createClient(): Failed to start the client."},
        {"client machine fails", [] { knobs().clientMachine = 0; },
            "enApplication::createClient(): Failed to load the state machine data/scripts/state/startup.sm."},
        {"variables file missing", [] { knobs().variablesFile = "nowhere.gvf"; },
            "enApplication::startup(): Failed to load the variables file nowhere.gvf."},
    };
    const MemoryCategory categories[] = {MEM_MAIN, MEM_OBJECT, MEM_SOUND, MEM_GFX3D_SUBSYSTEM};
    for (const Case& c : cases) {
        // A part set to nullptr by one case would stay unlinked for the next, so the parts and
        // knobs are restored first and c.setup() breaks one thing after that.
        installEngineParts();
        knobs() = EngineKnobs();
        engineTrace().clear();
        c.setup();
        // Read after the parts are installed and the setup has run, so that whatever they hold
        // counts in both readings.
        std::vector<size_t> before;
        for (MemoryCategory category : categories)
            before.push_back(inUse(category));
        {
            // The capture was not there at the first memory reading, so its block ends before the
            // second one.
            LogCapture log;
            EXPECT_EQ(0, startApp()) << c.what;
            EXPECT_TRUE(logged(log, c.message)) << c.what << "\n" << log.plain;
            // terminate() has to succeed after a start that failed half way, as it is the call
            // that undoes the finished steps.
            EXPECT_EQ(1, app->terminate()) << c.what;
        }
        // The counts are compared with each other, not with fixed numbers, because each case gets
        // a different distance: a start that was never reached gives 0 on both sides.
        EXPECT_EQ(tracedWith("input start").size(), tracedWith("input shutdown").size()) << c.what;
        EXPECT_EQ(tracedWith("objects start").size(), tracedWith("objects shutdown").size()) << c.what;
        // With clientNull the request for client 0 yields no object, so no shutdown is expected
        // even if the request is in the trace.
        const size_t clients = knobs().clientNull ? 0 : tracedWith("create client 0").size();
        EXPECT_EQ(clients, tracedWith("client 0 shutdown").size()) << c.what;
        EXPECT_EQ(tracedWith("hierarchy create").size(), tracedWith("hierarchy destroy").size()) << c.what;
        EXPECT_EQ(nullptr, Engine::s_instance()) << c.what;
        EXPECT_EQ(nullptr, Engine::s_graphicsSubsystem()) << c.what;
        EXPECT_EQ(0, Engine::s_liveCount()) << c.what;
        // before[i] belongs to categories[i], as it was filled in that order.
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(before[i], inUse(categories[i])) << c.what << ": " << memoryManager()->heapName(categories[i]);
    }
}

TEST_F(ApplicationTest, TerminateWithoutClientOrWindowSucceeds)
{
    // Nothing was started here. Each call finds nothing to undo and must report that as success.
    EXPECT_EQ(1, app->terminate());
    EXPECT_EQ(1, app->destroyClient());
    EXPECT_EQ(1, app->destroyWindow());
}

TEST_F(ApplicationTest, VariablesFileAndShaderNamesAreTakenOnlyWhenNamed)
{
    {
        // The stream closes at the end of this block, so the text is in the file before the start
        // reads it.
        std::ofstream out("vars.gvf");
        out << "Value = 1\n";
    }
    knobs().variablesFile = "vars.gvf";
    LogCapture log;
    ASSERT_EQ(1, startApp()) << log.plain;
    gfxSubsystem* gfx = Engine::s_graphicsSubsystem();
    ASSERT_NE(nullptr, gfx);
    EXPECT_EQ(nullptr, gfx->defaultVertexShader()) << "empty names leave the defaults alone";
    EXPECT_EQ(nullptr, gfx->defaultPixelShader());
}

TEST_F(ApplicationTest, SceneGraphFailureIsLoggedAndTheHierarchyIsUsedAnyway)
{
    // Unlike the failures in the case table above, this one must not stop the start: startApp()
    // still returns 1 and the viewport still shows the hierarchy.
    knobs().sceneAttach = 0;
    LogCapture log;
    ASSERT_EQ(1, startApp());
    EXPECT_TRUE(logged(log, "enApplication::_createHierarchy(): Scene Graph creation failure.\n"));
    EXPECT_EQ(app->hierarchy(), engine()->getWindow(0)->firstViewport()->object);
}

TEST_F(ApplicationTest, UpdateRunsOneEngineFrameAndDevicesNeedAClient)
{
    ASSERT_EQ(1, startApp());
    engineTrace().clear();
    EXPECT_EQ(1, app->update());
    EXPECT_FALSE(tracedWith("gfx draw").empty());
    // Client 0 is the only one, so once it is no longer alive the application has nothing left to
    // run.
    client(0)->alive = 0;
    EXPECT_EQ(0, app->update()) << "the last client ended";

    // The address of a local int stands for a device; no inpDevice is built. The ended client
    // still exists until destroyClient(), which is why the device is accepted.
    const int device = 0;
    EXPECT_EQ(1, app->onDeviceAdded(reinterpret_cast<inpDevice*>(const_cast<int*>(&device))));
    app->destroyClient();
    EXPECT_EQ(0, app->onDeviceAdded(nullptr)) << "no client, no device";
}

TEST_F(ApplicationTest, ADestroyedClientLeavesNoViewportBehindInItsWindow)
{
    ASSERT_EQ(1, startApp());
    // The window outlives its client, so this pointer can still be used after destroyClient().
    EngineWindow* window = engine()->getWindow(0);
    ASSERT_NE(nullptr, window->firstViewport());
    EXPECT_EQ(1, app->destroyClient());
    EXPECT_EQ(nullptr, window->firstViewport()) << "the hierarchy it showed is gone";
    EXPECT_EQ(1, window->update(0.5f)) << "no freed hierarchy is updated";
}

}  // namespace
