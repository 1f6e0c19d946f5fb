/*
 * Drives a started engine frame by frame and checks which steps ran and in what order. The
 * engine's input, objects, hierarchy, clients and servers are test parts that append lines to one
 * shared trace. A test sets results through the knobs or on a part, clears the trace, acts, then
 * compares the whole trace or the entries with a given prefix. Start-up has already made client 0
 * and window 0, so ids handed out inside a test begin at 1. The later groups cover id reuse,
 * windows and viewports, shutdown order, and messages between server and clients.
 */
#include <algorithm>
#include <functional>

#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/thread.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/writequeue.h"
#include "tests/engine/runtime/enginefixture.h"

namespace {

// Same type as engineTrace() returns, so EXPECT_EQ compares content, order and repeats in one
// step.
typedef std::vector<std::string> Trace;

// ---- frames ----

class EngineFrameTest : public EngineTest {
public:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(1, startApp());
        // Drops the start-up lines, so each test's trace begins with its own actions.
        engineTrace().clear();
    }
};

TEST_F(EngineFrameTest, OneFrameRunsEveryStepInOrder)
{
    ASSERT_EQ(1, engine()->createServer(3));
    // createServer() has traced "create server 3" and "server 3 start", which are not part of the
    // frame.
    engineTrace().clear();
    EXPECT_EQ(1, engine()->update());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Trace {"input update", "server 3 update", "client 0 update", "profiles update", "objects update",
                  "hierarchy update", "gfx draw"}),
        engineTrace());
    ASSERT_EQ(1u, hierarchy()->frameTimes.size());
    EXPECT_EQ(Engine::s_getFrameTime(), hierarchy()->frameTimes[0]) << "the window gets the frame time";
    EXPECT_GT(hierarchy()->frameTimes[0], 0.0f);
}

TEST_F(EngineFrameTest, TheFirstFailingStepEndsTheFrame)
{
    // One way to break a frame: setup runs on a fresh engine, and trace is the complete list
    // expected, ending with the step that failed.
    struct Case {
        const char* what;
        std::function<void(EngineFrameTest&)> setup;
        Trace trace;
    };
    const Case cases[] = {
        {"input fails", [](EngineFrameTest&) { knobs().inputUpdate = 0; }, {"input update"}},
        {"no live window", [](EngineFrameTest& t) { t.engine()->destroyWindow(0); }, {"input update"}},
        {"server fails",
            [](EngineFrameTest& t) {
                // The server runs before the clients, so this case expects no "client 0 update"
                // line.
                t.engine()->createServer(1);
                // The cast holds because the test application creates only EngineTestServer
                // objects.
                static_cast<EngineTestServer*>(t.engine()->server())->updateResult = 0;
            },
            {"input update", "server 1 update"}},
        {"the last client ends", [](EngineFrameTest& t) { t.client(0)->alive = 0; },
            {"input update", "client 0 update"}},
        {"objects fail", [](EngineFrameTest&) { knobs().objectsUpdate = 0; },
            {"input update", "client 0 update", "profiles update", "objects update"}},
        {"the window's update fails", [](EngineFrameTest& t) { t.hierarchy()->updateResult = 0; },
            {"input update", "client 0 update", "profiles update", "objects update", "hierarchy update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new engine and default knobs. The framework's own SetUp() ran before
        // the loop and its TearDown() runs after it, so the calls stay paired.
        TearDown();
        SetUp();
        c.setup(*this);
        // The setup itself may trace, as createServer(1) does, and those lines would spoil the
        // exact comparison.
        engineTrace().clear();
        EXPECT_EQ(0, engine()->update());
        EXPECT_EQ(c.trace, engineTrace());
        EXPECT_TRUE(tracedWith("gfx draw").empty()) << "nothing is drawn after a failed step";
    }
}

TEST_F(EngineFrameTest, AnEndedClientLosesItsWindowAtOnceAndStaysInTheTable)
{
    // The new client gets no window of its own; window 0 belongs to client 0. That is why the
    // frame ends with 0 although client 1 still runs.
    ASSERT_EQ(1, engine()->createClient());
    client(0)->alive = 0;
    EXPECT_EQ(0, engine()->update()) << "client 1 lives on, but no window is left";
    EXPECT_EQ(nullptr, engine()->getWindow(0));
    ASSERT_NE(nullptr, client(0)) << "the ended client stays";
    EXPECT_EQ(nullptr, client(0)->viewport());
    EXPECT_EQ(nullptr, client(0)->getWindow());
    // Client 1 is updated in the same frame in which client 0 ends. "create client 1" is not
    // listed, since the prefix must stand at the start of an entry.
    EXPECT_EQ((Trace {"client 0 update", "client 1 update"}), tracedWith("client"));
    EXPECT_EQ(0, engine()->update());
}

TEST_F(EngineFrameTest, AHeldClientsWindowIsUpdatedWithoutTime)
{
    // A hold lasts until it is taken back. The hierarchy is updated in both frames, first with
    // exactly 0 and then with the real frame time.
    client(0)->setHold(true);
    EXPECT_EQ(1, engine()->update());
    client(0)->setHold(false);
    EXPECT_EQ(1, engine()->update());
    ASSERT_EQ(2u, hierarchy()->frameTimes.size());
    EXPECT_EQ(0.0f, hierarchy()->frameTimes[0]);
    EXPECT_GT(hierarchy()->frameTimes[1], 0.0f);
}

TEST_F(EngineFrameTest, AHeldClientIsStillUpdatedWhileTheServerStands)
{
    ASSERT_EQ(1, engine()->createServer(3));
    ASSERT_EQ(1, engine()->createClient());
    // One held client is enough to stop the server, while client 0, which is not held, runs on as
    // before.
    client(1)->setHold(true);
    engineTrace().clear();
    EXPECT_EQ(1, engine()->update());
    EXPECT_EQ((Trace {"client 0 update", "client 1 update"}), tracedWith("client"))
        << "its input and messages run in its own update";
    EXPECT_TRUE(tracedWith("server").empty()) << "the game under the question stands";
    EXPECT_NE(nullptr, engine()->getWindow(0));
    client(1)->setHold(false);
    engineTrace().clear();
    EXPECT_EQ(1, engine()->update());
    EXPECT_EQ((Trace {"server 3 update"}), tracedWith("server"));
}

// ---- ids ----

TEST_F(EngineFrameTest, IdsStartAtZeroAndFreedIdsQueueBehindEarlierOnes)
{
    // Free ids form a queue. After start-up it holds 1, 2; taking both and freeing 2 then 1 leaves
    // 2, 1, which is the order they come back in.
    Engine* e = engine();
    EXPECT_EQ(1, e->createClient());
    EXPECT_EQ(2, e->createClient());
    e->destroyClient(2);
    e->destroyClient(1);
    EXPECT_EQ(2, e->createClient()) << "freed first, taken first";
    EXPECT_EQ(1, e->createClient());
    // The queue is empty here, so ids 3, 4 and 5 are added and 3 is taken.
    EXPECT_EQ(3, e->createClient()) << "the table grows by three, in ascending order";
    EXPECT_EQ(4, e->createClient());
    EXPECT_EQ((Trace {"client 2 shutdown", "client 1 shutdown"}), tracedWith("client"));

    e->destroyClient(4);
    // Covers a negative id, the one just freed, the first id past the six in the table, and one
    // far beyond.
    for (int id : {-1, 4, 6, 99})
        EXPECT_EQ(nullptr, e->getClient(id)) << id;
    // A live client would answer 70 plus its id, so 0 can only mean that no client was reached.
    EXPECT_EQ(0, e->sendClientEvent(4, "Command", "Quit"));

    // The window table follows the same rule: the queue holds 1, 2, then 2, 1 once window 1 is
    // destroyed, so the next window gets 2.
    EXPECT_EQ(1, e->createWindow("second", 0, 0, 10, 10));
    EXPECT_EQ(1, e->destroyWindow(1));
    EXPECT_EQ(0, e->destroyWindow(1)) << "already gone";
    EXPECT_EQ(0, e->destroyWindow(-1));
    EXPECT_EQ(2, e->createWindow("third", 0, 0, 10, 10)) << "id 1 waits behind 2";
    for (int id : {-1, 1, 3, 99})
        EXPECT_EQ(nullptr, e->getWindow(id)) << id;
    EXPECT_EQ(0, e->setWindowTitle(1, "x"));
    EXPECT_EQ(1, e->setWindowTitle(2, "x"));
}

TEST_F(EngineFrameTest, ANullClientObjectGivesItsIdBack)
{
    // With 1, 2 free, the failed call takes 1 and returns it behind 2. The next two calls
    // therefore give 2, then 1.
    knobs().clientNull = true;
    EXPECT_EQ(-1, engine()->createClient());
    knobs().clientNull = false;
    EXPECT_EQ(2, engine()->createClient());
    EXPECT_EQ(1, engine()->createClient()) << "the id given back waits at the end of the queue";
}

// ---- windows ----

TEST_F(EngineFrameTest, WindowNamesKeepOnlyLettersAndDigits)
{
    LogCapture log;
    // Each other character becomes one underscore, so the space and the exclamation mark both
    // leave a trace in the name.
    const int id = engine()->createWindow("Main Window!", 0, 0, 640, 480);
    EXPECT_EQ(1, id);
    EXPECT_NE(std::string::npos, log.plain.find("[Engine] Create Engine Window \"Main_Window_\"...")) << log.plain;
    EXPECT_NE(std::string::npos, log.plain.find("[Engine] Create Window \"Main_Window_\": Success\n"));

    knobs().rendererNull = true;
    log.clear();
    EXPECT_EQ(-1, engine()->createWindow("x y", 0, 0, 1, 1));
    EXPECT_NE(std::string::npos, log.plain.find("[Engine] Create Window \"x_y\": Failed!\n"));
    // Windows 0 and 1 exist, so 2 is the id the failed call had taken.
    EXPECT_EQ(nullptr, engine()->getWindow(2)) << "a failed window gives its id back";
}

TEST_F(EngineFrameTest, ADisplayDeviceChangeSendsOneCommand)
{
    EngineWindow* window = engine()->getWindow(0);
    // This frame must come before the knob changes: it stores the device that later updates
    // compare against, and sends nothing itself.
    EXPECT_EQ(1, engine()->update()) << "the first update after creation records the device";
    EXPECT_TRUE(client(0)->events.empty());
    knobs().displayDevice = 8;
    EXPECT_EQ(1, window->update(0.0f));
    // The device is still 8 and already recorded, so this second update adds no event.
    EXPECT_EQ(1, window->update(0.0f));
    EXPECT_EQ(Trace {"Command DeviceChange"}, client(0)->events);
}

TEST_F(EngineFrameTest, EventsGoToTheClientOfTheFirstViewport)
{
    EngineWindow* window = engine()->getWindow(0);
    // 70 is client 0's answer passed back through the window. The request is recognised whatever
    // its case, yet the client receives the text in its original spelling.
    EXPECT_EQ(70, window->onEvent("cOMMAND", "forcedFULLscreen"));
    EXPECT_TRUE(window->forcedFullscreenRequested());
    engine()->pauseClients();
    engine()->quitClients();
    EXPECT_EQ((Trace {"cOMMAND forcedFULLscreen", "Command Pause", "Command Quit"}), client(0)->events);

    window->revertDisplayMode();
    EXPECT_TRUE(window->revertDisplayModeRequested());

    EngineWindow bare;
    EXPECT_EQ(0, bare.onEvent("Command", "Quit")) << "no viewport, no client";
}

TEST_F(EngineFrameTest, ViewportsShareTheScreenAndForeignOnesAreIgnored)
{
    int width = 0;
    int height = 0;
    ps_getScreenSize(&width, &height);
    EngineWindow* window = engine()->getWindow(0);
    TestHierarchy* left = new TestHierarchy();
    // The last two values scale the screen: on an 800 by 600 screen the new hierarchy would be
    // told 400 by 150.
    const float half[4] = {0.0f, 0.0f, 0.5f, 0.25f};
    EngineViewport* added = window->addViewport(half, left);
    EXPECT_EQ(width * 0.5f, left->screenSize[0]);
    EXPECT_EQ(height * 0.25f, left->screenSize[1]);
    EXPECT_EQ(static_cast<float>(width), hierarchy()->screenSize[0]) << "every viewport is laid out again";

    EngineWindow other;
    other.removeViewport(added);
    EXPECT_EQ(added, window->firstViewport()->next) << "another window cannot remove it";
    window->removeViewport(added);
    EXPECT_EQ(nullptr, window->firstViewport()->next);
    // Removing a viewport leaves its hierarchy alive, so the test frees it, and only after the
    // window has let go of it.
    delete left;
}

TEST_F(EngineFrameTest, AClientLosesItsViewportWithItsWindow)
{
    // The client outlives the window, so its viewport pointer has to be cleared or it would point
    // to freed memory.
    EXPECT_EQ(1, engine()->destroyWindow(0));
    EXPECT_EQ(nullptr, client(0)->viewport()) << "the viewport was freed with the window";
    EXPECT_EQ(0, engine()->update());
}

// ---- lifetime ----

TEST_F(EngineFrameTest, OneEngineAtATimeLivesInTheEngineBlock)
{
    EXPECT_EQ(1, Engine::s_liveCount());
    // A new expression that yields null has not run the constructor, so the live engine is
    // untouched and the count stays at 1.
    EXPECT_EQ(nullptr, new Engine()) << "a second engine would overwrite the first";
    EXPECT_EQ(1, Engine::s_liveCount());
}

TEST_F(EngineFrameTest, WindowsAndClientsLeftOpenAreClosedWithTheEngine)
{
    ASSERT_EQ(1, engine()->createClient());
    ASSERT_EQ(2, engine()->createClient());
    ASSERT_EQ(1, engine()->createWindow("extra", 0, 0, 1, 1));
    LogCapture log;
    EXPECT_EQ(1, app->terminate());
    // Two windows and three clients exist, but the log counts one and two: window 0 and client 0
    // are not among those left over.
    EXPECT_NE(std::string::npos, log.plain.find("Engine::~Engine(): 1 windows and 2 clients were still open."));
    EXPECT_EQ((Trace {"client 0 shutdown", "client 1 shutdown", "client 2 shutdown"}), tracedWith("client"));
}

// The players' files queued as the engine ends are written before any
// subsystem stops: the writer runs only once the engine waits for it.
TEST_F(EngineFrameTest, ThePlayersFilesQueuedAtTheEndAreWrittenBeforeAnySubsystemStops)
{
    // The hooks below are plain function pointers, so their lambdas cannot capture. A static local
    // can be used without capturing.
    static Thread* held;
    // A static keeps its value between runs, so it is cleared by hand each time the test starts.
    held = nullptr;
    // Finishes earlier writes before the hooks are exchanged.
    WriteQueue::s_finish();
    int (*const start)(Thread*) = WriteQueue::s_startThread;
    void (*const beforeWait)() = WriteQueue::s_beforeWait;
    // Reports success but only keeps the thread, so nothing is written until the wait hook starts
    // it.
    WriteQueue::s_startThread = [](Thread* t) { return (held = t), 1; };
    // Called when someone waits for the queue. Clearing the pointer makes sure the kept thread is
    // started once only.
    WriteQueue::s_beforeWait = [] {
        if (held)
            held->start();
        held = nullptr;
    };
    // Runs inside the "profiles save" step and queues a job whose only effect is a trace entry,
    // which marks the moment of writing.
    knobs().profilesSave = [] { WriteQueue::s_push([] { return traceEngine("player's file written"), 1; }); };
    EXPECT_EQ(1, app->terminate());
    // The hooks go back before the first check, because a failing ASSERT leaves the test at once
    // and later tests would inherit them.
    WriteQueue::s_startThread = start;
    WriteQueue::s_beforeWait = beforeWait;
    const Trace trace = engineTrace();
    // Gives the position of an entry, or the trace's size when it is missing.
    const auto at = [&trace](const std::string& entry) {
        return std::find(trace.begin(), trace.end(), entry) - trace.begin();
    };
    // Must hold before the order is compared, as a missing entry would otherwise count as a
    // position.
    ASSERT_LT(at("player's file written"), static_cast<long>(trace.size())) << ::testing::PrintToString(trace);
    EXPECT_LT(at("profiles save"), at("player's file written"));
    for (const char* stop : {"profiles delete", "objects shutdown", "input shutdown"})
        EXPECT_LT(at("player's file written"), at(stop)) << stop << " " << ::testing::PrintToString(trace);
}

TEST_F(EngineFrameTest, DestroyingARunningApplicationTakesItsEngineDown)
{
    // No terminate() first: the destructor has to end the engine. TearDown() accepts the empty
    // pointer.
    app.reset();
    EXPECT_EQ(nullptr, Engine::s_instance());
    EXPECT_EQ(0, Engine::s_liveCount());
    EXPECT_EQ((Trace {"client 0 shutdown"}), tracedWith("client"));
}

TEST(EnginePartLink, APartialTableIsRefused)
{
    enPartLink::Objects empty = {nullptr};
    LogCapture log;
    EXPECT_EQ(0, enPartLink::s_setObjects(&empty));
    // The refused table is not kept. No fixture is active here, so no objects table is installed
    // either.
    EXPECT_EQ(nullptr, enPartLink::s_objects());
    EXPECT_NE(std::string::npos, log.plain.find("enPartLink::s_setObjects(): The table has an empty entry."));
    // Null as a whole is accepted, unlike a table with a null entry: it is how parts are
    // withdrawn.
    EXPECT_EQ(1, enPartLink::s_setObjects(nullptr));
}

// ---- server and routing ----

TEST_F(EngineFrameTest, ANewServerReplacesTheOldAndHearsOfEveryLiveClient)
{
    Engine* e = engine();
    ASSERT_EQ(1, e->createServer(4));
    ASSERT_EQ(1, e->createClient());
    ASSERT_EQ(1, e->createServer(5));
    // The old server is shut down before the new one is created, so the two never overlap.
    EXPECT_EQ((Trace {"create server 4", "server 4 start", "create client 1", "server 4 shutdown", "create server 5",
                  "server 5 start"}),
        engineTrace());
    auto* server = static_cast<EngineTestServer*>(e->server());
    // Pairs of message type and third parameter, which carries the client's id in the attach
    // messages.
    typedef std::vector<std::pair<int, intptr_t>> Messages;
    EXPECT_EQ((Messages {{EN_MSG_CLIENT_ATTACHED, 0}, {EN_MSG_CLIENT_ATTACHED, 1}}), server->messages);
    EXPECT_EQ(0, server->clientId());

    e->destroyClient(0);
    e->destroyClient(1);
    ASSERT_EQ(1, e->createServer(6));
    server = static_cast<EngineTestServer*>(e->server());
    EXPECT_TRUE(server->messages.empty());
    EXPECT_EQ(-1, server->clientId()) << "no client to take";

    // A negative type makes the application return null. Server 6 is gone all the same, so a
    // failed replacement leaves no server.
    EXPECT_EQ(0, e->createServer(-1)) << "the application made none";
    EXPECT_EQ(nullptr, e->server());
    e->saveServer();
    EXPECT_TRUE(tracedWith("server 6 save").empty());
}

TEST_F(EngineFrameTest, ServerAndClientsTalkThroughTheEngine)
{
    Engine* e = engine();
    ASSERT_EQ(1, e->createClient());
    ASSERT_EQ(1, e->createServer(0));
    auto* server = static_cast<EngineTestServer*>(e->server());
    // Removes the attach messages, so the counts below start from zero.
    server->messages.clear();

    server->requestClientState("Client_Menu");
    EXPECT_EQ(0, server->isClientReady());
    engineTrace().clear();
    // The trace was cleared after the request, so the state changes found below happened in this
    // update and not when the request was made.
    EXPECT_EQ(1, e->update());
    EXPECT_EQ(Trace {"client 0 set Client_Menu"}, tracedWith("client 0 set"));
    EXPECT_EQ(Trace {"client 1 set Client_Menu"}, tracedWith("client 1 set"));

    // Both clients got the request, but this one answer is enough to make the server ready.
    client(1)->sendReply();
    EXPECT_EQ(0, server->isClientReady()) << "a posted answer waits for the server's update";
    EXPECT_EQ(1, e->update());
    EXPECT_EQ(1, server->isClientReady());
    ASSERT_EQ(1u, server->messages.size());
    EXPECT_EQ(EN_MSG_CLIENT_READY, server->messages[0].first);

    server->messages.clear();
    // Sending and posting differ in timing: the count is 1 right after the send, stays 1 after the
    // post, and reaches 2 with the next update.
    e->sendServerMessage(0x1000, 1, 2, nullptr, nullptr, 3);
    EXPECT_EQ(1u, server->messages.size()) << "a sent message is handled at once";
    e->postServerMessage(0x1001, 1, 2, nullptr, nullptr, 3);
    EXPECT_EQ(1u, server->messages.size());
    EXPECT_EQ(1, e->update());
    EXPECT_EQ(2u, server->messages.size());

    e->saveServer();
    EXPECT_EQ(Trace {"server 0 save"}, tracedWith("server 0 save"));
}

TEST_F(EngineFrameTest, ClientOperationsReachTheirClients)
{
    Engine* e = engine();
    ASSERT_EQ(1, e->createClient());
    e->bindClientInputContext(1, nullptr, nullptr);
    e->unbindClientInputContext(1, nullptr, nullptr);
    e->addClientRumble(0, 1, 3.0f);
    // Id -1 addresses every client, hence two "rumble 0 2" entries for one call.
    e->addClientRumble(-1, 0, 2.0f);
    // No client has id 5, so the call is dropped without a trace entry.
    e->bindClientInputContext(5, nullptr, nullptr);
    EXPECT_EQ((Trace {"client 1 bind 0", "client 1 unbind", "client 0 rumble 1 3", "client 0 rumble 0 2",
                  "client 1 rumble 0 2"}),
        tracedWith("client "));
    Object named;
    named.setName("Thing");
    EXPECT_EQ(1, e->sendClientObjectEvent(1, "Pick", &named));
    EXPECT_EQ(0, e->sendClientObjectEvent(7, "Pick", &named));
    EXPECT_EQ(Trace {"Pick object Thing"}, client(1)->events);
    // 70 plus index 1 shows that client 1 answered.
    EXPECT_EQ(71, e->sendClientEvent(1, "Command", "Go"));
}

}  // namespace
