/*
 * Plays clients and servers against each other through their message queues, with g_engine naming
 * the server and the clients that messages go to. Entering a server state posts a request for a
 * client state; the client takes it in its update and arms a reply, sendReply() posts the answer,
 * and the server reads it in its own update and may then run the state's Update. A test that lets
 * the two talk must therefore fill g_engine first. traceTake() returns the Update calls since the
 * last take and empties the record.
 */
#include <cstring>
#include <memory>

#include "engine/state/statemachine.h"
#include "engine/state/stateserver.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/runtimefixture.h"

namespace {

typedef std::vector<std::string> Trace;

// ---- client ----

typedef RuntimeTest ClientTest;

TEST_F(ClientTest, StateRequestsChangeTheStateAndArmOneReplyRepeatingTheRequest)
{
    RecordingHandler server;
    g_engine.server = &server;
    // The message carries the address of the name and not its text, and the reply must bring back
    // this same address.
    static const char NAME[] = "Client_Menu";
    int token = 0;
    // A push by alias ends in the same change as a plain push.
    const struct {
        int type;
        const char* change;
    } cases[] = {
        {EN_MSG_SET_STATE, "set:Client_Menu"},
        {EN_MSG_PUSH_STATE, "push:Client_Menu"},
        {EN_MSG_PUSH_STATE_ALIAS, "push:Client_Menu"},
    };
    for (const auto& c : cases) {
        TestClient client;
        client.postMessage(c.type, 5, 6, reinterpret_cast<intptr_t>(NAME), &token, &server, 7);
        // Posting only queues the message; the state changes and the reply is armed in update().
        EXPECT_FALSE(client.isReplyArmed());
        EXPECT_EQ(1, client.update());
        EXPECT_EQ(Trace {c.change}, client.changes) << c.type;
        EXPECT_TRUE(client.isReplyArmed()) << c.type;

        // The first call sends the reply and disarms it, so the second must send nothing.
        client.sendReply();
        client.sendReply();
        server.dispatchMessages();
        // Only the name and the token come back from the request. Its 5, 6 and 7 return as 0, and
        // the sender as null.
        const SeenMessage reply = {EN_MSG_CLIENT_READY, 0, 0, reinterpret_cast<intptr_t>(NAME), &token, nullptr, 0};
        EXPECT_EQ(std::vector<SeenMessage> {reply}, server.messages) << "one reply per request, type " << c.type;
        EXPECT_FALSE(client.isReplyArmed());
        // The server is shared by the cases, while the client is new in each.
        server.messages.clear();
    }
}

TEST_F(ClientTest, RefusedStateIsLoggedAndLeavesNoReply)
{
    RecordingHandler server;
    g_engine.server = &server;
    TestClient client;
    // The test client turns down a change to a name in this list.
    client.refuse = {"Nowhere"};
    const struct {
        int type;
        const char* text;
    } cases[] = {
        {EN_MSG_SET_STATE, "enClient::_stateSet(): Failed to set client state: Nowhere"},
        {EN_MSG_PUSH_STATE, "enClient::_statePush(): Failed to push client state: Nowhere"},
        {EN_MSG_PUSH_STATE_ALIAS, "enClient::_statePush(): Failed to push client state: Nowhere"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // Handled inside the call, without a queue or an update, so the log and the reply can be
        // checked right after it.
        client.sendMessage(c.type, 0, 0, reinterpret_cast<intptr_t>("Nowhere"), nullptr, nullptr, 0);
        EXPECT_NE(std::string::npos, log.plain.find(c.text)) << log.plain;
        EXPECT_FALSE(client.isReplyArmed()) << c.type;
        // Nothing is armed, so this must post nothing; the dispatch after the loop would bring it
        // to light.
        client.sendReply();
    }
    EXPECT_TRUE(client.changes.empty());
    server.dispatchMessages();
    EXPECT_TRUE(server.messages.empty()) << "no reply leaves for a refused state";
}

TEST_F(ClientTest, PlatformAndUserMessagesReachTheirHooksAndOthersAreIgnored)
{
    TestClient client;
    // Only the first four types have a hook. The plain numbers after them must pass without a
    // trace, a state change or a reply.
    const int types[] = {
        EN_MSG_USER, EN_MSG_GC_AUTHENTICATED, EN_MSG_GC_AUTH_ERROR, EN_MSG_GC_AUTH_DONE, 0, 1, 15, 23, 0x1000};
    for (int type : types)
        client.postMessage(type, type, 0, 0, nullptr, nullptr, 0);
    client.dispatchMessages();
    EXPECT_EQ((Trace {"user:19", "gc-authenticated", "gc-error", "gc-done"}), client.hooks);
    EXPECT_TRUE(client.changes.empty());
    EXPECT_FALSE(client.isReplyArmed());
}

// ---- server ----

class ServerTest : public RuntimeTest {
protected:
    // Start-up's hook table lets server states reach their server.
    void SetUp() override
    {
        RuntimeTest::SetUp();
        enServer::s_link();
    }

    // Intro waits for Client_Intro, then its Update leaves for Play, which
    // waits for Client_Play; Free has no client state; Stop ends the machine.
    std::string file()
    {
        return writeSm("server.sm",
            "StateServer Intro\n{\n   EntryState = true\n   Init = enServer::init_initGameCb\n"
            "   Update = RtTest::update set:Play\n   ClientState = \"Client_Intro\"\n}\n"
            "StateServer Play\n{\n   Update = RtTest::update\n   ClientState = \"Client_Play\"\n}\n"
            "StateServer Free\n{\n   Update = RtTest::update\n}\n"
            "StateServer Stop\n{\n   Update = RtTest::update set:TERM\n}\n");
    }

    // One engine frame: the server first, then the clients.
    void frame(TestServer& server, const std::vector<TestClient*>& clients)
    {
        // With the server first, a request posted in its step can be taken by the clients in the
        // same frame.
        EXPECT_EQ(1, server.update());
        for (TestClient* client : clients)
            EXPECT_EQ(1, client->update());
    }
};

TEST_F(ServerTest, FollowsItsClientThroughTheHandshake)
{
    TestServer server(file());
    TestClient client;
    g_engine.server = &server;
    g_engine.clients = {&client};

    // Intro is entered here already: its Init runs and its request goes out, so the server is
    // waiting before its first update.
    ASSERT_EQ(1, server.initialize());
    EXPECT_EQ(1, server.initGames) << "Intro's Init runs enServer::init_initGameCb";
    EXPECT_EQ(enServer::READY_WAITING, server.readyFlag());
    EXPECT_EQ(0, server.isClientReady());

    frame(server, {&client});
    EXPECT_EQ(Trace {"set:Client_Intro"}, client.changes);
    frame(server, {&client});
    EXPECT_TRUE(traceTake().empty()) << "no Update before the client answers";

    client.sendReply();
    // The server steps its machine first and reads its queue after that. This update only marks
    // the client as ready, and the next one runs Intro's Update.
    EXPECT_EQ(1, server.update());
    EXPECT_TRUE(traceTake().empty()) << "the answer is handled after this frame's step";
    EXPECT_EQ(1, server.isClientReady());
    EXPECT_EQ(1, server.update());
    EXPECT_EQ(Trace {"U:Intro"}, traceTake());
    // Intro's Update asks for Play, and the change is made in the same update. Entering Play posts
    // a new request, which takes the ready mark away again.
    EXPECT_TRUE(server.stateMachine()->isCurrentState("Play", 0));
    EXPECT_EQ(enServer::READY_WAITING, server.readyFlag()) << "Play asks again";

    client.update();
    EXPECT_EQ((Trace {"set:Client_Intro", "set:Client_Play"}), client.changes);
    client.sendReply();
    // Two updates again: one to read the answer, one to run Play's Update.
    server.update();
    server.update();
    EXPECT_EQ(Trace {"U:Play"}, traceTake());
}

TEST_F(ServerTest, AnAnswerToAnEarlierRequestDoesNotReleaseALaterWait)
{
    TestServer server(file());
    TestClient client;
    g_engine.server = &server;
    g_engine.clients = {&client};
    ASSERT_EQ(1, server.initialize());
    client.update();  // takes Client_Intro, reply armed

    // The server is moved on from outside before the client answered.
    ASSERT_EQ(1, server.stateMachine()->queueSetState("Play", nullptr));
    // Play is entered and posts a second request, while the client still holds the reply to the
    // first.
    server.update();
    ASSERT_TRUE(server.stateMachine()->isCurrentState("Play", 0));
    client.sendReply();  // still answers Client_Intro
    // Two updates are enough to read an answer and act on it, so if the late reply were accepted,
    // "U:Play" would be in the trace.
    server.update();
    server.update();
    EXPECT_EQ(enServer::READY_WAITING, server.readyFlag());
    EXPECT_TRUE(traceTake().empty()) << "Play must wait for Client_Play";

    // The client now takes Client_Play, so its reply names the state the server is waiting for.
    client.update();
    client.sendReply();
    server.update();
    server.update();
    EXPECT_EQ(Trace {"U:Play"}, traceTake());
}

TEST_F(ServerTest, AttachedClientMakesTheServerReadyAndATransitionLeavesAWaitingState)
{
    TestServer server(file());
    g_engine.server = &server;
    // The fourth argument is the id of the client, here 0. Until the message is dispatched both
    // ids stay at -1.
    server.postMessage(EN_MSG_CLIENT_ATTACHED, 0, 0, 0, nullptr, nullptr, 0);
    EXPECT_EQ(-1, server.clientId());
    EXPECT_EQ(-1, server.attachedClientId());
    server.dispatchMessages();
    EXPECT_EQ(1, server.isClientReady());
    EXPECT_EQ(0, server.attachedClientId());

    // With nobody to answer, Intro waits; a set from outside still leaves it.
    ASSERT_EQ(1, server.initialize());
    // Entering Intro has cleared the ready mark set by the attach, because Intro asks for a client
    // state of its own.
    EXPECT_EQ(0, server.isClientReady());
    server.update();
    EXPECT_TRUE(traceTake().empty());
    ASSERT_EQ(1, server.stateMachine()->queueSetState("Free", nullptr));
    // The first update makes the queued change, the second runs Free's Update.
    server.update();
    server.update();
    EXPECT_EQ(Trace {"U:Free"}, traceTake()) << "no client state: Update runs at once";
}

TEST_F(ServerTest, StoppedOrMissingMachineEndsTheServer)
{
    {
        TestServer server(m_dir + "/missing.sm");
        LogCapture log;
        EXPECT_EQ(0, server.initialize());
        EXPECT_NE(std::string::npos,
            log.plain.find("enServer::initialize(): Failed to load server state machine: " + m_dir + "/missing.sm."))
            << log.plain;
        EXPECT_EQ(nullptr, server.stateMachine());
        EXPECT_EQ(0, server.update()) << "no machine";
    }
    TestServer server(file());
    ASSERT_EQ(1, server.initialize());
    ASSERT_EQ(1, server.stateMachine()->queueSetState("Stop", nullptr));
    server.postMessage(EN_MSG_CLIENT_ATTACHED, 0, 0, 3, nullptr, nullptr, 0);
    EXPECT_EQ(1, server.update()) << "enters Stop";
    EXPECT_EQ(0, server.update()) << "Stop's Update ends the machine";
    EXPECT_EQ(Trace {"U:Stop"}, traceTake());
    EXPECT_EQ(0, server.update()) << "stays stopped";
    // The attach message was posted before the machine stopped, and its id can still be read after
    // the stop.
    EXPECT_EQ(3, server.attachedClientId());
    EXPECT_EQ(1, server.shutdown());
    EXPECT_EQ(nullptr, server.stateMachine());
    EXPECT_EQ(0, server.update());
}

TEST_F(ServerTest, ClientsJoinAndLeaveWhileTheServerWaits)
{
    // Held by pointers so that the server and each client can be destroyed at a chosen point of
    // the exchange.
    auto server = std::make_unique<TestServer>(file());
    auto first = std::make_unique<TestClient>();
    auto second = std::make_unique<TestClient>();
    g_engine.server = server.get();
    g_engine.clients = {first.get(), second.get()};
    ASSERT_EQ(1, server->initialize());
    // One request is queued once for each client, which takes two messages from the pool.
    EXPECT_EQ(1, first->queuedCount());
    EXPECT_EQ(1, second->queuedCount());

    // One leaves before reading its request: the request goes back unread.
    g_engine.clients = {first.get()};
    // Already off the client list, so the server cannot post to it any more. Its unread message
    // returns to the pool, and only the first client's is left.
    second.reset();
    EXPECT_EQ(1, enMessageHandler::s_poolUsed());

    // One joins late: it gets no earlier request, only later ones.
    auto late = std::make_unique<TestClient>();
    g_engine.clients = {first.get(), late.get()};
    frame(*server, {first.get(), late.get()});
    EXPECT_EQ(Trace {"set:Client_Intro"}, first->changes);
    EXPECT_TRUE(late->changes.empty());
    first->sendReply();
    server->update();
    server->update();
    EXPECT_EQ(Trace {"U:Intro"}, traceTake());
    late->update();
    // Intro's Update has moved the server to Play since this client joined, so Client_Play is the
    // first request it gets.
    EXPECT_EQ(Trace {"set:Client_Play"}, late->changes);

    // The server goes while the clients still hold its request: the name
    // they read must outlive the server and its states.
    first.reset();
    g_engine.clients = {late.get()};
    ASSERT_EQ(1, server->stateMachine()->queueSetState("Intro", nullptr));
    // Makes the queued change to Intro, which posts Client_Intro to the one client left.
    server->update();
    // Cleared before the server is destroyed, so that the reply sent below finds no server instead
    // of a deleted one.
    g_engine.server = nullptr;
    server.reset();
    EXPECT_EQ(1, late->queuedCount());
    late->update();
    EXPECT_EQ((Trace {"set:Client_Play", "set:Client_Intro"}), late->changes);
    late->sendReply();  // no server: goes nowhere
    // The handler left is the late client. Its request has been read and its reply was not queued,
    // so the pool is empty.
    EXPECT_EQ(1, enMessageHandler::s_handlerCount());
    EXPECT_EQ(0, enMessageHandler::s_poolUsed());
}

}  // namespace
