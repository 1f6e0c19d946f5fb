/*
 * Runs a whole client frame by frame and checks what start-up, the loader thread, events,
 * profiles, music and the display controls leave behind. A client subclass answers the engine's
 * hooks from plain fields and records the calls; one atomic flag tells the test that the load has
 * been reached and another holds it there. The fixtures write state machines, dialogs and
 * preferences as small files, so a test first sets fields and files, then starts the client, then
 * runs frames until a state or a deadline is reached. State functions registered here append to
 * one shared trace, which the fixture empties in its set-up.
 */
#include "engine/client/enclientlocalfull.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/enautoplay.h"
#include "engine/common/str.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/input/inpcontext.h"
#include "engine/input/inpmanager.h"
#include "engine/input/inpsubsystem.h"
#include "engine/platform/application.h"
#include "engine/platform/displayhooks.h"
#include "engine/platform/file.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/preferences.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/scene/objeffectbase.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uilist.h"
#include "engine/ui/uimenu.h"
#include "engine/ui/uitogglebutton.h"
#include "engine/ui/uiwidgetkit.h"
#include "platform/app/bundle.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uidialogfixture.h"

namespace {

// State names in the order in which traceCall ran. The trace outlives a single test, so SetUp has
// to clear it before a machine runs.
std::vector<std::string> g_trace;

// Serves both as a state's Init and as an event's action. Either way it notes the state it was
// handed, so the trace tells which state was entered or took the event.
int traceCall(State* state, StateMachine*, void*, int*, const char** argument)
{
    (void)argument;
    g_trace.push_back(state->name());
    return 1;
}

// An Update with no effect of its own, for states that a test means to leave by a command such as
// "Leave".
int stay(State*, StateMachine*, void*, int*, const char**)
{
    return 0;
}

// Registered during static initialization, so the names are known before a test loads a machine
// file that uses them. The strings must match those in the .sm texts below.
const StateFunctionRegistrar g_functions[] = {{"ClientTest::trace", traceCall}, {"ClientTest::stay", stay}};

// Walks the context's linked list and returns the first item of that name, or null; callers assert
// the result before they use its handler.
inpItem* itemNamed(inpContext* context, const char* name)
{
    for (inpItem* item = context->items(); item; item = item->next)
        if (std::string(item->name) == name)
            return item;
    return nullptr;
}

// A listener other than the client, for the bind and unbind pass-through.
class tsListener : public inpListener {
public:
    // The tests hand the context to bindContext themselves, so this listener has none of its own
    // to offer.
    inpContext* getInputContext() override { return nullptr; }
};

void declareNothing() { }
// Static, so it outlives the clients and managers it gets bound to.
inpContext g_otherContext(0, "ClientTestOther", nullptr, declareNothing);

// The game's side of the client: every hook recorded, the loader gated.
class tsLocal : public enClientLocalFull {
public:
    tsLocal() : enClientLocalFull(0) { }

    int startupCheck() override { return check; }
    int secondHook() override { return 1; }
    const char* getStatsDialogFile() override { return stats.c_str(); }
    // An empty field becomes null, which stands for "no such file". The pointer returned points
    // into the field, so set the field before start-up and leave it alone afterwards.
    const char* getMusicFile() override { return musicFile.empty() ? nullptr : musicFile.c_str(); }
    const char* getMenuMusicGroup() override { return "Other"; }
    const char* getAutoplayScriptFile() override { return autoplayScript.empty() ? nullptr : autoplayScript.c_str(); }
    // Counts before it answers, so a refused call counts too: one refusal and one success make 2
    // in the retry test.
    int _menuLoaded() override
    {
        ++menuLoadedCalls;
        return menuLoadedResult;
    }
    // Keeps the whole history: the last entry gives the bar's position, and an unchanged size
    // proves that held frames report nothing.
    void setProgress(float fraction) override { progress.push_back(fraction); }
    // Runs on the loader thread. The plain fields are written before the atomic flag is raised, so
    // a test that has seen the flag may read them without a lock.
    int loadCachedData() override
    {
        loaderThread = std::this_thread::get_id();
        gcDuringLoad = Application::isGarbageCollectionEnabled();
        // Reads through the file layer count towards the progress bar.
        if (File* f = File::open(probe.c_str(), "rb", 0)) {
            // Larger than the 40-byte probe file, so a single read takes it whole and adds its 40
            // bytes to the count.
            char buffer[64];
            File::read(buffer, 1, sizeof(buffer), f);
            File::close(f);
        }
        reached = true;
        // Spins for as long as the gate is closed. A test that closes the gate must open it again,
        // or the loader stays here; TearDown opens it in case a test stopped early.
        while (!gate)
            std::this_thread::yield();
        return cachedResult;
    }
    int _mainMenuStarted() override
    {
        ++mainMenuStarted;
        return 1;
    }
    const char* getMainMenuStateMachine() override { return mainMenu.c_str(); }
    ProfileList* getProfileList() override { return profiles; }
    const char* getDisplayChangeDialogFile() override
    {
        return displayChange.empty() ? nullptr : displayChange.c_str();
    }
    // Counts the attempt even when the answer is a refusal, so the registered and unregistered
    // counts differ after a failed registration.
    int _registerLoaderThread() override
    {
        ++registered;
        return registerResult;
    }
    void _unregisterLoaderThread() override { ++unregistered; }

    // The hooks' answers: 1 lets start-up go on, 0 makes the step that asked fail.
    int check = 1;
    int menuLoadedResult = 1;
    int cachedResult = 1;
    int registerResult = 1;
    int menuLoadedCalls = 0;
    int mainMenuStarted = 0;
    // Atomic, as the loader thread changes these while the test's thread runs frames.
    std::atomic<int> registered {0};
    std::atomic<int> unregistered {0};
    // Open by default, so a load passes straight through unless a test closes the gate before
    // start().
    std::atomic<bool> gate {true};
    std::atomic<bool> reached {false};
    // Neither 0 nor 1, so a load that did not run cannot pass the check for "collection was off".
    int gcDuringLoad = -1;
    std::thread::id loaderThread;
    std::vector<float> progress;
    std::string mainMenu;
    std::string probe;
    std::string displayChange;
    // A file that the fixture does not write: start-up has to go on without a statistics dialog.
    std::string stats = "missing-stats.ui";
    std::string musicFile;
    std::string autoplayScript;
    ProfileList* profiles = nullptr;
};

// Frames run while a loader thread works: bounded by time, not by a frame
// count that a loaded machine can use up before the thread is scheduled.
struct LoaderDeadline {
    // Set when the object is made, so a wait's 60 seconds start at its own loop. The steady clock
    // keeps changes of the wall clock out of it.
    std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Sleeps 100 microseconds before it looks at the clock, which leaves the loader some processor
    // time between frames. The loops test their own condition first, so a finished wait does not
    // sleep again.
    bool pending() const
    {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        return std::chrono::steady_clock::now() < end;
    }
};

// Builds the engine around one client: application, dialog fixture, state system, input, then a
// hierarchy in a viewport. The client is a member but is not initialized here, so tests can still
// change its fields, and TearDown shuts it down only if the started flag is set.
class ClientLocalTest : public DialogTest {
protected:
    void SetUp() override
    {
        // Made before the base fixture's set-up and deleted after its tear-down, so it is there
        // for the whole of the dialog fixture's life.
        m_app = new Application();
        DialogTest::SetUp();
        State::s_initialize();
        g_trace.clear();

        input = new inpSubsystem();
        ASSERT_EQ(1, input->start(writeFile("prefs.gvf", "").c_str()));

        h = new uiHierarchy();
        h->attachSceneNodes(-1);
        ASSERT_EQ(1,
            Object::loadRoot(
                h, writeFile("root.ui", "uiHierarchy Root\n{\n   uiView Content\n   {\n   }\n}\n").c_str()));
        viewport.object = h;
        client.setViewport(&viewport);
        client.probe = writeFile("probe.bin", std::string(40, 'x'));
        // Entering Menu leaves its name in the trace, its Update does nothing, and "Leave" sends
        // the machine to TERM. That ends the machine, and the client with it.
        client.mainMenu = writeFile("menu.sm",
            "StateEvent Menu\n{\n   EntryState = true\n   Init = ClientTest::trace\n"
            "   Update = ClientTest::stay\n"
            "   Command \"Leave\", StateMachine::setState, \"TERM\"\n}\n");
    }
    void TearDown() override
    {
        // Comes first: a test that failed half way may have left the loader spinning on the gate,
        // and the thread must be able to finish before the client goes.
        client.gate = true;
        if (Preferences::isOpen())
            Preferences::close();
        // False when initialize was refused or the test shut the client down itself, so shutdown
        // is not run in those cases.
        if (started)
            client.shutdown();
        // The client is shut down before the hierarchy and the input system it works with are
        // taken away.
        h->destroy();
        input->shutdown();
        delete input;
        State::s_terminate();
        DialogTest::TearDown();
        delete m_app;
    }
    // The start-up machine of the application: the splash runs the client's
    // start-up callbacks, its progress state drives the loader.
    std::string startupFile() const
    {
        return writeFile("startup.sm",
            "State Splash\n{\n   EntryState = true\n   Init = enClientLocal::init_startupCb\n"
            "   Update = enClientLocal::update_startupCb\n}\n"
            "State StartupProgress\n{\n   Update = enClientLocal::update_startupProgressCb\n}\n");
    }
    void start()
    {
        ASSERT_EQ(1, client.initialize());
        // Set as soon as initialize has succeeded, so TearDown shuts the client down even if the
        // machine file then fails to load.
        started = true;
        ASSERT_EQ(1, client.loadStateMachine(startupFile().c_str()));
    }
    // Gives 1 while the client runs and 0 once it has ended, by a quit, an error or the end of its
    // machine.
    int frame() { return client.update(); }
    // Waits for the loader to reach the game's cached data, never on a clock.
    void waitLoader()
    {
        // Needs a loader that gets as far as loadCachedData, as nothing else raises the flag.
        // Callers first run frames until the loader is running.
        while (!client.reached)
            std::this_thread::yield();
    }
    std::string onScreenNames() const
    {
        std::string out;
        // Lists the root view's direct children, with a space after each name, and skips nodes
        // without an object. No root view gives an empty string, so a search in it simply finds
        // nothing.
        for (const ObjectNode* n = h->rootView() ? h->rootView()->firstChildNode() : nullptr; n; n = n->next)
            if (n->child)
                out += std::string(n->child->getName()) + " ";
        return out;
    }
    std::string current() const
    {
        // A dash stands for "no machine" or "no current state", so a comparison fails with
        // readable text instead of following a null pointer.
        State* s = client.machine() ? client.machine()->getCurrentState(0) : nullptr;
        return s ? s->name() : "-";
    }

    Application* m_app = nullptr;
    inpSubsystem* input = nullptr;
    uiHierarchy* h = nullptr;
    // Declared before the client, which is given its address, and so destroyed after it.
    EngineViewport viewport = {};
    tsLocal client;
    bool started = false;
};

}  // namespace

TEST_F(ClientLocalTest, StartupLoadsTheMainMenuOnALoaderThreadAndSwitchesToIt)
{
    // Closed before start, so the loader is sure to be caught in the middle of its work; through
    // an open gate it could finish between two frames.
    client.gate = false;
    start();
    ASSERT_EQ(1, frame());
    // Read as stages: 0 until the menu is loaded, 1 once it is loaded, 2 once it runs.
    EXPECT_EQ(0, client.menuState());

    // The splash pushes the progress state, whose first update starts the loader.
    for (int i = 0; i < 4 && !client.isLoaderRunning(); ++i)
        ASSERT_EQ(1, frame());
    ASSERT_TRUE(client.isLoaderRunning());
    EXPECT_EQ("StartupProgress", current());
    waitLoader();

    // While the loader waits, each frame reports progress against the stored size.
    ASSERT_EQ(1, frame());
    ASSERT_FALSE(client.progress.empty());
    // The main menu's file and the probe were read on the loader thread.
    const int read = client.loadedBytes();
    // The probe alone gives 40, so a larger count shows that the menu's file was counted as well.
    EXPECT_GT(read, 40);
    EXPECT_FLOAT_EQ(static_cast<float>(read) / enClientLocalFull::DEFAULT_LOAD_BYTES, client.progress.back());
    EXPECT_EQ(0, client.menuState());

    client.gate = true;
    for (LoaderDeadline wait; client.menuState() == 0 && wait.pending();)
        ASSERT_EQ(1, frame());
    ASSERT_EQ(1, client.menuState());
    EXPECT_NE(std::this_thread::get_id(), client.loaderThread);
    EXPECT_EQ(0, client.gcDuringLoad);
    // Collection was off during the load and must be back on once the loader is done.
    EXPECT_EQ(1, Application::isGarbageCollectionEnabled());
    EXPECT_EQ(1, client.registered.load());
    EXPECT_EQ(1, client.unregistered.load());
    EXPECT_EQ(1, client.menuLoadedCalls);
    // The bar ends full, however far the bytes read fall short of the default size.
    EXPECT_FLOAT_EQ(1.0f, client.progress.back());
    // The next start scales its bar to what this run read.
    EXPECT_EQ(static_cast<uint32_t>(read), client.loadBytesSetting());
    // Loaded is not yet started: this hook has to wait until the start-up machine has ended.
    EXPECT_EQ(0, client.mainMenuStarted);

    // Back in the splash, which ends the start-up machine; the client then
    // runs the main menu in its place.
    for (int i = 0; i < 6 && client.menuState() != 2; ++i)
        ASSERT_EQ(1, frame());
    ASSERT_EQ(2, client.menuState());
    EXPECT_EQ("Menu", current());
    EXPECT_EQ(1, client.mainMenuStarted);
    ASSERT_FALSE(g_trace.empty());
    EXPECT_EQ("Menu", g_trace.front());

    // The main menu ending ends the client.
    EXPECT_EQ(1, client.onEvent("Command", "Leave"));
    // Starts at 1 so that the loop runs; the machine gets up to four frames to reach its end.
    int result = 1;
    for (int i = 0; i < 4 && result; ++i)
        result = frame();
    EXPECT_EQ(0, result);
}

// The cases use clients of their own on the fixture's viewport. The fixture's client is not
// initialized here, so its started flag stays false and TearDown leaves it alone.
TEST_F(ClientLocalTest, LoaderFailuresStopTheStartupWithAnErrorAndLeaveTheThreadClean)
{
    struct Case {
        const char* name;
        int registerResult;
        bool badMenu;
        int cached;
        const char* error;
    };
    // Each row breaks a single step, registration, menu or cached data, and leaves the others
    // working, so the logged error must name that very step.
    const Case cases[] = {
        {"register", 0, false, 1, "Failed to register renderer thread, shutting down"},
        {"menu", 1, true, 1, "Failed to load main menu, shutting down"},
        {"cache", 1, false, 0, "Failed to load cached data, shutting down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tsLocal local;
        local.setViewport(&viewport);
        local.probe = client.probe;
        local.registerResult = c.registerResult;
        local.cachedResult = c.cached;
        // No file of this name is written to the test's folder, so loading the menu fails.
        local.mainMenu = c.badMenu ? m_dir + "/missing.sm" : client.mainMenu;
        ASSERT_EQ(1, local.initialize());
        ASSERT_EQ(1, local.loadStateMachine(startupFile().c_str()));
        LogCapture log;
        int result = 1;
        // An error shows as a frame that returns 0, so here the loop waits for the result to drop
        // instead of for a menu state.
        for (LoaderDeadline wait; result && wait.pending();)
            result = local.update();
        EXPECT_EQ(0, result);
        EXPECT_EQ(S_ERROR, local.machine()->getStatus());
        EXPECT_EQ(0, local.menuState());
        EXPECT_EQ(0, local.menuLoadedCalls);
        EXPECT_TRUE(log.plain.find(c.error) != std::string::npos) << log.plain;
        EXPECT_EQ(1, local.registered.load());
        // Unregistering pairs with a successful registration: 0 for the refused one, 1 for the two
        // cases that fail later.
        EXPECT_EQ(c.registerResult ? 1 : 0, local.unregistered.load());
        // The failing paths must switch collection back on too, or it would stay off for the rest
        // of the process.
        EXPECT_EQ(1, Application::isGarbageCollectionEnabled());
        // Done by hand, as TearDown knows nothing of this local client.
        local.shutdown();
    }
}

TEST_F(ClientLocalTest, FailedMenuHookLogsAndStartsTheLoaderAgain)
{
    client.menuLoadedResult = 0;
    start();
    LogCapture log;
    // Stops right after the frame that called the hook. That frame still returns 1: a refusal from
    // _menuLoaded does not end the client as a loader error does.
    for (LoaderDeadline wait; client.menuLoadedCalls == 0 && wait.pending();)
        ASSERT_EQ(1, frame());
    EXPECT_TRUE(log.plain.find("enClientLocal::update_startupProgressCb(): Failed to execute _menuLoaded()") !=
        std::string::npos)
        << log.plain;
    EXPECT_EQ(0, client.menuState());
    client.menuLoadedResult = 1;
    for (LoaderDeadline wait; client.menuState() == 0 && wait.pending();)
        ASSERT_EQ(1, frame());
    EXPECT_EQ(2, client.menuLoadedCalls);
    // The second try is a whole new load with its own registration, not just another call of the
    // hook.
    EXPECT_EQ(2, client.registered.load());
}

TEST_F(ClientLocalTest, InitializeNeedsTheStartupCheck)
{
    client.check = 0;
    EXPECT_EQ(0, client.initialize());
    EXPECT_EQ(nullptr, client.getInputManager());
    // After a refused initialize there is neither a manager nor a machine, and these calls answer
    // 0.
    EXPECT_EQ(0, client.loadStateMachine("x.sm"));
    EXPECT_EQ(0, client.setState("A"));
    EXPECT_EQ(0, client.onEvent("Command", "Quit"));
}

TEST_F(ClientLocalTest, InputContextsBindThroughTheManagerAndRumbleFollowsItsSwitch)
{
    start();
    inpManager* manager = client.getInputManager();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(0, manager->userValue());
    // The client's own context is bound at start.
    EXPECT_EQ(1, manager->bindingCount());
    EXPECT_STREQ("enClientLocal", client.getInputContext()->name());

    // Lives on the stack, so it has to be unbound before the test ends.
    tsListener other;
    client.bindContext(&other, &g_otherContext, 0);
    EXPECT_EQ(2, manager->bindingCount());
    client.bindContext(&other, &g_otherContext, 0);
    // Binding the same pair again adds nothing, so the one unbind below brings the count from 2
    // back to 1.
    EXPECT_EQ(2, manager->bindingCount());
    client.unbindContext(&other, &g_otherContext);
    EXPECT_EQ(1, manager->bindingCount());

    client.addRumble(1, 0.25f);
    client.addRumble(1, 0.5f);
    // Rumble adds up per index: 0.25 + 0.5 = 0.75 at index 1, while index 0 stays at zero.
    EXPECT_FLOAT_EQ(0.75f, manager->rumble(1));
    EXPECT_FLOAT_EQ(0.0f, manager->rumble(0));
    client.setRumbleEnabled(false);
    client.addRumble(0, 0.5f);
    EXPECT_FLOAT_EQ(0.0f, manager->rumble(0));

    client.shutdown();
    // Keeps TearDown from shutting the client down a second time.
    started = false;
    EXPECT_EQ(nullptr, client.getInputManager());
    // Without a manager both are ignored.
    client.bindContext(&other, &g_otherContext, 0);
    client.addRumble(0, 1.0f);
}

TEST_F(ClientLocalTest, QuitCommandAndHoldGateEventsAndFrames)
{
    start();
    ASSERT_EQ(1, frame());
    EXPECT_EQ(0, client.onEvent("Command", "Other"));
    // The command is known, but no dialog file is set, so it goes unhandled; a later test sets one
    // and gets 1.
    EXPECT_EQ(0, client.onEvent("Command", "UserDisplayChange"));

    client.setHold(true);
    EXPECT_EQ(0, client.onEvent("Command", "Quit"));
    EXPECT_FALSE(client.isQuitting());
    // Taken before the held frames. Without the hold, this many frames would be enough to start
    // the loader.
    const size_t traced = client.progress.size();
    const std::string before = current();
    // Held frames still return 1, so the client lives on, but its machine does not move.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(1, frame());
    EXPECT_EQ(before, current());
    EXPECT_EQ(traced, client.progress.size());
    EXPECT_FALSE(client.isLoaderRunning());

    client.setHold(false);
    EXPECT_EQ(1, client.onEvent("Command", "Quit"));
    // The quit command is accepted at once and takes effect in the next frame.
    EXPECT_EQ(0, frame());
}

TEST_F(ClientLocalTest, ProgressRunsAgainstTheStoredSizeAndStoresTheMeasuredOne)
{
    // A size far from the measured one, so the saved file shows whether the value was replaced.
    const std::string prefs = writeFile("client.prefs.gvf", "ClientSettings_0\n{\n   LoadBytes = 500\n}\n");
    // Opened and loaded before start(), so that the client finds its section there when it starts.
    ASSERT_EQ(1, Preferences::open(prefs.c_str(), 0));
    ASSERT_EQ(1, Preferences::load(1));
    client.gate = false;
    start();
    ASSERT_NE(nullptr, client.settings());
    EXPECT_STREQ("ClientSettings_0", client.settings()->name());
    EXPECT_EQ(500u, client.loadBytesSetting());
    for (int i = 0; i < 4 && !client.isLoaderRunning(); ++i)
        ASSERT_EQ(1, frame());
    waitLoader();
    ASSERT_EQ(1, frame());
    const int read = client.loadedBytes();
    // The stored 500 is the divisor here: with 200 bytes read the bar would stand at 200 / 500 =
    // 0.4.
    EXPECT_FLOAT_EQ(read / 500.0f, client.progress.back());

    client.gate = true;
    for (LoaderDeadline wait; client.menuState() == 0 && wait.pending();)
        ASSERT_EQ(1, frame());
    ASSERT_EQ(1, Preferences::save());
    EXPECT_NE(std::string::npos, readFile(prefs).find("LoadBytes = " + std::to_string(read))) << readFile(prefs);
    // Closing the preferences deletes the section; the client lets go of it.
    Preferences::close();
    EXPECT_EQ(nullptr, client.settings());
    // With the section gone the setting falls back to the default, not to the size just measured.
    EXPECT_EQ(static_cast<uint32_t>(enClientLocalFull::DEFAULT_LOAD_BYTES), client.loadBytesSetting());
}

TEST_F(ClientLocalTest, ObjectEventsFallBackToTheObjectPathAndDisplayChangeShowsItsDialog)
{
    client.displayChange = dialogFile("Change", "");
    ASSERT_EQ(1, client.initialize());
    // Set by hand because this test loads its own machine instead of calling start(), and TearDown
    // relies on the flag.
    started = true;
    char path[1024];
    // The machine declares the event under the object's full path, so the path is asked for first
    // and written into the file.
    h->getFullName(path, sizeof(path));
    const std::string sm = writeFile("events.sm",
        "StateEvent Main\n{\n   EntryState = true\n   Update = ClientTest::stay\n"
        "   Event \"Touch\", \"" +
            std::string(path) + "\", ClientTest::trace\n}\n");
    ASSERT_EQ(1, client.loadStateMachine(sm.c_str()));
    ASSERT_EQ(1, frame());
    EXPECT_EQ(1, client.onObjectEvent("Touch", h));
    EXPECT_EQ(0, client.onObjectEvent("Other", h));
    // Exactly one entry: the state has no Init, and the unknown event "Other" ran nothing.
    EXPECT_EQ(std::vector<std::string> {"Main"}, g_trace);

    EXPECT_EQ(1, client.onEvent("Command", "UserDisplayChange"));
    EXPECT_NE(std::string::npos, onScreenNames().find("Change")) << onScreenNames();
}

TEST_F(ClientLocalTest, StartupShowsTheStatisticsHiddenAndItsActionTogglesThem)
{
    // Two names with a text widget and one with a plain view, to show that a statistic needs both
    // the right name and the right class.
    client.stats = dialogFile("Stats",
        "   uiTextWidget FPS\n   {\n   }\n   uiTextWidget polyCount\n   {\n   }\n"
        "   uiView vertCount\n   {\n   }\n");
    start();
    ASSERT_EQ(1, frame());
    uiDialog* stats = client.statsDialog();
    ASSERT_NE(nullptr, stats);
    EXPECT_NE(std::string::npos, onScreenNames().find("Stats")) << onScreenNames();
    EXPECT_EQ(0, stats->isVisible());
    EXPECT_NE(nullptr, client.statWidget(enClientLocalFull::STAT_FPS));
    EXPECT_NE(nullptr, client.statWidget(enClientLocalFull::STAT_POLYS));
    // Another class under a statistics name is not taken.
    EXPECT_EQ(nullptr, client.statWidget(enClientLocalFull::STAT_VERTS));
    // The dialog has no widget for this statistic, so its place stays null.
    EXPECT_EQ(nullptr, client.statWidget(enClientLocalFull::STAT_TX_USED));

    inpItem* toggle = itemNamed(client.getInputContext(), "ToggleStats");
    ASSERT_NE(nullptr, toggle);
    // The press does nothing; the release toggles.
    EXPECT_EQ(0, toggle->handler.button(0, &client, toggle, 1));
    EXPECT_EQ(0, stats->isVisible());
    // The handler is called directly, its last argument being 1 for a press and 0 for a release.
    // Two releases in a row therefore show the dialog and hide it again.
    EXPECT_EQ(1, toggle->handler.button(0, &client, toggle, 0));
    EXPECT_EQ(1, stats->isVisible());
    EXPECT_EQ(1, toggle->handler.button(0, &client, toggle, 0));
    EXPECT_EQ(0, stats->isVisible());
}

TEST_F(ClientLocalTest, StartupWithoutAHierarchyStopsWithAnError)
{
    // Takes away the viewport that SetUp had given, before the first frame looks for a hierarchy.
    client.setViewport(nullptr);
    start();
    EXPECT_EQ(0, frame());
    // Tells an error apart from a machine that simply came to its end, as both make frame() return
    // 0.
    EXPECT_EQ(S_ERROR, client.machine()->getStatus());
    EXPECT_FALSE(client.isLoaderRunning());
}

TEST_F(ClientLocalTest, MusicStartsWithTheMenuAndPlaylistsSwapIt)
{
    // The group waits for a start time of 100, so the effect is still playing through all the
    // checks below.
    const std::string fx =
        writeFile("song.ofx", "objEffect Fx\n{\n   eiGroup Wait\n   {\n      StartTime = [ 100.0, 100.0 ]\n   }\n}\n");
    // The music file holds the music object's effect aliases.
    client.musicFile = writeFile("music.gvf",
        "objEffectMap Menu\n{\n   Effect = ~" + fx +
            "\n}\n"
            "objEffectMap Other\n{\n   Effect = ~" +
            fx + "\n}\n");
    start();
    objEffectBase* music = client.music();
    ASSERT_NE(nullptr, music);
    EXPECT_EQ(h, music->getParent());
    // Playing right after start(), before a single frame has run.
    EXPECT_EQ(1, music->isEffectPlaying("Menu", 0));
    EXPECT_EQ(1, music->countEffectTag("Music", 0));

    // Already playing: nothing restarts.
    client.playMusicPlaylist("Menu", "Music");
    EXPECT_EQ(1, music->countEffectTag("Music", 0));
    // Swaps within the tag: "Other" begins and "Menu" stops.
    client.startMusicPlaylist("Other", "Music");
    EXPECT_EQ(0, music->isEffectPlaying("Menu", 0));
    EXPECT_EQ(1, music->isEffectPlaying("Other", 0));
    // An empty playlist name changes nothing, so the current music plays on.
    client.playMusicPlaylist("", "Music");
    EXPECT_EQ(1, music->isEffectPlaying("Other", 0));
    client.stopMusicPlaylist("Music");
    EXPECT_EQ(0, music->countEffectTag("Music", 0));
    client.playMusicPlaylist("Menu", "Music");
    EXPECT_EQ(1, music->isEffectPlaying("Menu", 0));
    // A null tag also stops what was started under "Music".
    client.stopMusicPlaylist(nullptr);
    EXPECT_EQ(0, music->isEffectPlaying("Menu", 0));
}

// Profiles are saved under a home folder of the test's own.
class ClientProfileTest : public ClientLocalTest {
protected:
    void SetUp() override
    {
        // Comes first because it makes m_dir, under which the home folder is created.
        ClientLocalTest::SetUp();
        const std::string home = m_dir + "/home";
        std::filesystem::create_directories(home);
        // The variable and the bundle path are set before ps_initPlatform, so that the platform
        // starts with the test's folders.
        setenv("ZARVO2_HOME", home.c_str(), 1);
        pa::Bundle::overridePath(m_dir);
        ASSERT_EQ(1, ps_initPlatform());
        list = new ProfileList();
        list->setSettingsType(&AppProfile::s_type);
        client.profiles = list;
    }
    void TearDown() override
    {
        // The client is shut down while the profile list still exists, as it works with the list
        // through a plain pointer.
        ClientLocalTest::TearDown();
        delete list;
        pa::Bundle::overridePath("");
        // The platform is initialized again with a neutral home before the variable is removed, so
        // later tests do not keep this test's folder.
        setenv("ZARVO2_HOME", ".", 1);
        ps_initPlatform();
        unsetenv("ZARVO2_HOME");
    }
    Profile* make(const char* name)
    {
        // strToUtf32 allocates the buffer, so it is given back to MEM_MAIN once the profile has
        // been made.
        uint32_t* wide = nullptr;
        strToUtf32(&wide, name);
        Profile* profile = list->createProfile(wide);
        memFree(MEM_MAIN, wide);
        return profile;
    }
    ProfileList* list = nullptr;
};

TEST_F(ClientProfileTest, TheStoredProfileIsSelectedWhenItExistsAndIsEnabled)
{
    Profile* ann = make("Ann");
    Profile* bob = make("Bob");
    ASSERT_TRUE(ann && bob);
    // Disabled before the start, so bob exists in the list but cannot become the current profile.
    bob->getSettings()->m_enabled = false;
    const std::string prefs = writeFile("client.prefs.gvf", "ClientSettings_0\n{\n   Profile = \"Ann\"\n}\n");
    ASSERT_EQ(1, Preferences::open(prefs.c_str(), 0));
    ASSERT_EQ(1, Preferences::load(1));
    start();
    EXPECT_EQ(ann, client.getProfile());
    EXPECT_EQ(ann->getSettings(), client.getAppProfile());
    EXPECT_EQ(0, ann->getClient());

    // A disabled profile leaves none current; the stored name stays the last current one.
    EXPECT_EQ(0, client.setProfile(bob, 1));
    EXPECT_EQ(nullptr, client.getProfile());
    // A failed choice clears the current profile but leaves the remembered name as it was.
    EXPECT_STREQ("Ann", client.settings()->profile);
    EXPECT_EQ(1, client.setProfile(ann, 1));
    EXPECT_EQ(1, client.setProfile(ann, 0));
    EXPECT_EQ(ann, client.getProfile());
    EXPECT_NE(std::string::npos, readFile(prefs).find("Ann")) << readFile(prefs);

    // The autoplay action flips the current profile's setting on its release.
    inpItem* toggle = itemNamed(client.getInputContext(), "ToggleAutoplay");
    ASSERT_NE(nullptr, toggle);
    const bool before = ann->getSettings()->m_autoplay;
    EXPECT_EQ(0, toggle->handler.button(0, &client, toggle, 1));
    EXPECT_EQ(before, ann->getSettings()->m_autoplay);
    EXPECT_EQ(1, toggle->handler.button(0, &client, toggle, 0));
    EXPECT_EQ(!before, ann->getSettings()->m_autoplay);
}

// The player is remembered by Id: a rename since (Game Center's link, a
// rebuilt list) still finds them at the start; a file of an earlier build,
// with the name alone, finds its player by name, as does an Id of a player
// who no longer plays.
struct Remembered {
    // Whole lines of the section's body, with their indent and line end, pasted between its
    // braces.
    const char* settings;
    const char* expected;
    // Nothing is removed from the list: the test clears Ann's m_enabled, and that counts as
    // deleted here.
    bool annDeleted;
};

// GoogleTest finds this by argument lookup and prints a failing case as its settings text rather
// than as raw bytes.
void PrintTo(const Remembered& remembered, std::ostream* out)
{
    *out << remembered.settings;
}

class RememberedPlayerTest : public ClientProfileTest, public ::testing::WithParamInterface<Remembered> { };

TEST_P(RememberedPlayerTest, TheStartTakesThePlayerWhateverRenamedThem)
{
    // The order of creation matters: the table counts on Ann having Id 1 and Bob Id 2.
    Profile* ann = make("Ann");
    Profile* bob = make("Bob");
    ASSERT_TRUE(ann && bob);
    uint32_t* gus = nullptr;
    strToUtf32(&gus, "Gus");
    // Renamed before the start, so the list holds Ann and Gus, and "Bob" in a file matches no
    // name.
    bob->setProfileName(gus);
    memFree(MEM_MAIN, gus);
    ann->getSettings()->m_enabled = !GetParam().annDeleted;
    const std::string prefs =
        writeFile("client.prefs.gvf", std::string("ClientSettings_0\n{\n") + GetParam().settings + "}\n");
    ASSERT_EQ(1, Preferences::open(prefs.c_str(), 0));
    ASSERT_EQ(1, Preferences::load(1));
    start();
    ASSERT_NE(nullptr, client.getProfile());
    char* name = strToUtf8(client.getProfile()->getProfileName());
    EXPECT_STREQ(GetParam().expected, name);
    memFree(MEM_MAIN, name);
}

// The Id goes before the name. In the second row the name says "Ann" but Id 2 belongs to the
// renamed Bob, so "Gus" is expected.
INSTANTIATE_TEST_SUITE_P(Preferences, RememberedPlayerTest,
    ::testing::Values(Remembered {"   Profile = \"Bob\"\n   ProfileId = 2\n", "Gus", false},
        Remembered {"   Profile = \"Ann\"\n   ProfileId = 2\n", "Gus", false},
        // An earlier build's file.
        Remembered {"   Profile = \"Ann\"\n", "Ann", false},
        // An Id no player holds any more (the list matched again): the name.
        Remembered {"   Profile = \"Ann\"\n   ProfileId = 9\n", "Ann", false},
        // The Id of a deleted player: the name.
        Remembered {"   Profile = \"Gus\"\n   ProfileId = 1\n", "Gus", true}));

// The remembered player changes where the player does: writing the
// preferences writes what was chosen and chooses nothing itself.
TEST_F(ClientProfileTest, WritingThePreferencesChoosesNoPlayer)
{
    Profile* ann = make("Ann");
    Profile* bob = make("Bob");
    ASSERT_TRUE(ann && bob);
    const std::string prefs = writeFile("client.prefs.gvf", "ClientSettings_0\n{\n   Profile = \"Bob\"\n}\n");
    ASSERT_EQ(1, Preferences::open(prefs.c_str(), 0));
    ASSERT_EQ(1, Preferences::load(1));
    start();
    ASSERT_EQ(bob, client.getProfile());
    std::string text = readFile(prefs);
    EXPECT_NE(std::string::npos, text.find("\"Bob\"")) << text;
    // The test's file held a name alone, so the Id found here was added by the start itself.
    EXPECT_NE(std::string::npos, text.find("ProfileId = " + std::to_string(bob->getId()))) << text;

    uint32_t* gus = nullptr;
    strToUtf32(&gus, "Gus");
    bob->setProfileName(gus);
    memFree(MEM_MAIN, gus);
    // Saves after the rename with nobody chosen anew, so the file must still say "Bob".
    ASSERT_EQ(1, Preferences::save());
    text = readFile(prefs);
    EXPECT_NE(std::string::npos, text.find("\"Bob\"")) << "a write chose anew: " << text;
    EXPECT_STREQ("Bob", client.settings()->profile);

    ASSERT_EQ(1, client.setProfile(ann, 1));
    // Read without a call to save: choosing a player writes the file by itself.
    text = readFile(prefs);
    EXPECT_NE(std::string::npos, text.find("\"Ann\"")) << text;
    EXPECT_NE(std::string::npos, text.find("ProfileId = " + std::to_string(ann->getId()))) << text;
}

// The runner follows the current profile's setting and plays the client's
// machine through its commands, as a player would.
TEST_F(ClientProfileTest, AProfileWithAutoplayPlaysTheMenuByItsScript)
{
    Profile* ann = make("Ann");
    Profile* bob = make("Bob");
    ASSERT_TRUE(ann && bob);
    ann->getSettings()->m_autoplay = true;
    // The node bears the name of the menu's state and the command that state declares, which is
    // how the script reaches the machine.
    client.autoplayScript = writeFile("autoplay.gvf", "StateNode Menu\n{\n   Command \"Leave\"\n   {\n   }\n}\n");
    start();
    // No stored profile means none is current, so there is no runner yet, although a script is
    // set.
    EXPECT_EQ(nullptr, client.autoplay());
    ASSERT_EQ(1, client.setProfile(bob, 1));
    EXPECT_EQ(nullptr, client.autoplay());
    ASSERT_EQ(1, client.setProfile(ann, 1));
    ASSERT_NE(nullptr, client.autoplay());
    EXPECT_EQ(1, client.autoplay()->nodeCount());

    // Through start-up into the menu, whose "Leave" the script sends: the
    // machine ends, and with it the client.
    int frames = 0;
    // Bounded by a frame count, with a yield after each frame to let the loader thread run.
    while (frame() == 1 && frames < 100000) {
        ++frames;
        std::this_thread::yield();
    }
    EXPECT_LT(frames, 100000);
    // The stage stays at 2 after the end, which shows that the client got as far as the menu and
    // did not stop during start-up.
    EXPECT_EQ(2, client.menuState());
    EXPECT_NE(g_trace.end(), std::find(g_trace.begin(), g_trace.end(), "Menu"));

    // Another profile without it drops the runner; the settings' switch makes one.
    ASSERT_EQ(1, client.setProfile(bob, 1));
    EXPECT_EQ(nullptr, client.autoplay());
    // Bob's own setting is off, so the runner comes from the switch and not from a change of
    // profile.
    enClientLocalFull::s_autoplaySwitch(&client, 1);
    EXPECT_NE(nullptr, client.autoplay());
    enClientLocalFull::s_autoplaySwitch(&client, 0);
    EXPECT_EQ(nullptr, client.autoplay());
}

TEST_F(ClientProfileTest, AStoredNameWithoutItsProfileLeavesNoneCurrent)
{
    make("Ann");
    const std::string prefs = writeFile("client.prefs.gvf", "ClientSettings_0\n{\n   Profile = \"Gone\"\n}\n");
    ASSERT_EQ(1, Preferences::open(prefs.c_str(), 0));
    ASSERT_EQ(1, Preferences::load(1));
    start();
    // Ann is the sole profile, yet she is not taken in place of the missing one.
    EXPECT_EQ(nullptr, client.getProfile());
    EXPECT_EQ(nullptr, client.getAppProfile());
}

TEST_F(ClientLocalTest, TryToQuitEndsTheStartupMachineAndTheClient)
{
    ASSERT_EQ(1, client.initialize());
    started = true;
    const std::string sm = writeFile("quit.sm",
        "State Main\n{\n   EntryState = true\n"
        "   Update = enClientLocal::update_tryToQuitCb\n}\n");
    ASSERT_EQ(1, client.loadStateMachine(sm.c_str()));
    LogCapture log;
    int result = 1;
    for (int i = 0; i < 4 && result; ++i)
        result = frame();
    EXPECT_EQ(0, result);
    // The machine must finish in the regular way; frame() returning 0 would not tell that from an
    // error.
    EXPECT_EQ(SM_DONE, client.machine()->getMode());
    EXPECT_EQ(std::string::npos, log.plain.find("unknown state")) << log.plain;
}

// The window as the options see it: full screen or not, its size, the
// display's modes.
struct tsDisplay {
    // Static, so the values last beyond one test; the test sets the mode and size it needs before
    // it starts the client.
    static inline bool full = false;
    static inline int size[2] = {1024, 768};
    // Stays at zero unless the window is asked to change its size, which the display test takes as
    // proof that it was not.
    static inline int asked[2] = {0, 0};
    // Writes width and height in turn, so the array needs room for 2 * max numbers, and returns
    // the pairs written. With max = 2 it writes 1920, 1080, 1280, 1024 and returns 2.
    static int modes(int* sizes, int max)
    {
        const int listed[][2] = {{1920, 1080}, {1280, 1024}, {800, 600}};
        int n = 0;
        for (; n < max && n < 3; ++n) {
            sizes[2 * n] = listed[n][0];
            sizes[2 * n + 1] = listed[n][1];
        }
        return n;
    }
    static const DisplayHooks* hooks()
    {
        // Lambdas without captures turn into plain function pointers. The table is static because
        // its address is handed out, and its entries must keep the order of the DisplayHooks
        // fields.
        static const DisplayHooks h = {
            [] { return full; }, [](bool on) { full = on; }, modes, [](int w, int h) { asked[0] = w, asked[1] = h; }};
        return &h;
    }
    static bool currentSize(int* w, int* h)
    {
        *w = size[0];
        *h = size[1];
        return true;
    }
};

// The options' switch and size list show the display in use, also after it
// changed under them (a change gone back on), and showing it changes no
// preference.
TEST_F(ClientLocalTest, TheDisplayControlsFollowTheDisplayInUse)
{
    uiWidgetKit::s_installHooks();
    // The hooks are shared by the whole process, so the earlier ones are kept and put back at the
    // end.
    const DisplayHooks* previous = DisplayHooks::s_get();
    DisplayHooks::s_install(tsDisplay::hooks());
    DisplayHooks::s_installCurrentSize(tsDisplay::currentSize);
    tsDisplay::full = true;
    tsDisplay::size[0] = 1280;
    tsDisplay::size[1] = 1024;
    gfxPrefs& prefs = gfxGetPrefs();
    // Copied before the controls are shown, to prove later that showing them wrote nothing.
    const int stored[2] = {prefs.resolution[0], prefs.resolution[1]};
    const std::string options =
        dialogFile("Options", "   uiToggleButton Fullscreen\n   {\n   }\n   uiPulldownMenu Resolution\n   {\n   }\n");
    ASSERT_NE(nullptr, h->loadDialog(options.c_str()));
    ASSERT_EQ(1, h->showDialog(options.c_str()));
    start();
    ASSERT_EQ(1, frame());
    auto* toggle = static_cast<uiToggleButton*>(Object::find(h, &uiToggleButton::s_type, "...Fullscreen", 0));
    auto* sizes = static_cast<uiPulldownMenu*>(Object::find(h, &uiPulldownMenu::s_type, "...Resolution", 0));
    ASSERT_TRUE(toggle && sizes && sizes->menu());
    EXPECT_EQ(1, toggle->isToggled());
    // An entry's data packs the width into the upper 16 bits and the height into the lower: 1280 x
    // 1024 becomes 83886080 + 1024 = 83887104.
    EXPECT_EQ((1280 << 16) | 1024, sizes->menu()->getSelectedData());

    // Gone back to a window of a size the display does not list.
    tsDisplay::full = false;
    tsDisplay::size[0] = 1024;
    tsDisplay::size[1] = 768;
    ASSERT_EQ(1, frame());
    EXPECT_EQ(0, toggle->isToggled());
    std::vector<intptr_t> listed;
    // Takes list items alone, since the menu may have children of other types, which have no such
    // data.
    for (const ObjectNode* n = sizes->menu()->firstChildNode(); n; n = n->next)
        if (n->child->getType()->isA(&uiListItem::s_type))
            listed.push_back(static_cast<uiListItem*>(n->child)->userData());
    // The display lists three sizes and the menu shows four: 1024 x 768 is added between 1280 and
    // 800, which keeps the widths falling.
    EXPECT_EQ((std::vector<intptr_t> {(1920 << 16) | 1080, (1280 << 16) | 1024, (1024 << 16) | 768, (800 << 16) | 600}),
        listed)
        << "the size in use is listed in its place";
    EXPECT_EQ((1024 << 16) | 768, sizes->menu()->getSelectedData());
    EXPECT_EQ(stored[0], prefs.resolution[0]) << "no preference changed";
    EXPECT_EQ(stored[1], prefs.resolution[1]);
    EXPECT_EQ(0, tsDisplay::asked[0]) << "nor the window's size";
    h->unloadDialog(options.c_str());
    DisplayHooks::s_install(previous);
    // Null removes the size function again, so later tests do not see this test's window.
    DisplayHooks::s_installCurrentSize(nullptr);
}
