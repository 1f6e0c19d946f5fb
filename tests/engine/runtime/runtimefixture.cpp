/*
 * Stands in for the engine around the message handlers, clients and servers under test. Messages
 * sent through enEngineLink's routes reach whichever server and clients a test has put in
 * g_engine, while the state function RtTest::update records its runs in a shared trace that
 * traceTake hands over and empties. SetUp starts the layers and clears what an earlier test left
 * in these globals; TearDown expects every handler to be gone before it takes the layers down.
 */
#include "tests/engine/runtime/runtimefixture.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/memorymanager.h"
#include "engine/state/statemachine.h"

FakeEngine g_engine;

namespace {

// Guards g_trace, so states may update on another thread than the one that calls traceTake.
std::mutex g_traceLock;
std::vector<std::string> g_trace;

int testUpdate(State* state, StateMachine* machine, void*, int* status, const char** argument)
{
    {
        std::lock_guard<std::mutex> lock(g_traceLock);
        g_trace.push_back("U:" + std::string(state->name()));
    }
    const std::string script = (argument && *argument) ? *argument : "";
    // Matches only at the very start of the text. "set:Menu" queues a change to "Menu", four
    // characters in; a null or empty argument just leaves the run in the trace.
    if (script.rfind("set:", 0) == 0)
        return machine->queueSetState(script.c_str() + 4, status);
    return 0;
}

const StateFunctionRegistrar g_update("RtTest::update", testUpdate);

void postServer(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    // Without a server the message is dropped. The routes carry no param2, so receivers see 0
    // there.
    if (g_engine.server)
        g_engine.server->postMessage(type, param1, 0, param3, pointer1, pointer2, param4);
}

void broadcastClients(int type, int param1, intptr_t param3, void* pointer1, void* pointer2, int param4)
{
    // The clients are not owned or checked for null: each must stay alive for as long as it is
    // listed.
    for (enMessageHandler* client : g_engine.clients)
        client->postMessage(type, param1, 0, param3, pointer1, pointer2, param4);
}

// Both functions have the same signature, so swapping them would still compile and send server
// messages to the clients.
const enEngineLink::Routes g_routes = {postServer, broadcastClients};

}  // namespace

std::ostream& operator<<(std::ostream& out, const SeenMessage& m)
{
    return out << "{type " << m.type << ", " << m.param1 << ", " << m.param2 << ", " << m.param3 << ", " << m.pointer1
               << ", " << m.pointer2 << ", " << m.param4 << "}";
}

SeenMessage seen(const enMessage* m)
{
    return SeenMessage {m->type, m->param1, m->param2, m->param3, m->pointer1, m->pointer2, m->param4};
}

void RecordingHandler::handleMessage(enMessage* message)
{
    messages.push_back(seen(message));
    if (message->type == echoType) {
        // Cleared before posting, so later messages of that type are only recorded. With echoType
        // 5, a message of type 5 is followed by one of type 6 with the same param1.
        echoType = -1;
        postMessage(message->type + 1, message->param1, 0, 0, nullptr, nullptr, 0);
    }
}

// A refused name returns 0 and leaves no record. popState passes an empty name, so it is recorded
// as plain "pop", and an empty string in refuse makes it fail.
int TestClient::change(const char* kind, const char* name)
{
    for (const std::string& refused : refuse)
        if (refused == name)
            return 0;
    changes.push_back(std::string(kind) + name);
    return 1;
}

std::vector<std::string> traceTake()
{
    std::lock_guard<std::mutex> lock(g_traceLock);
    std::vector<std::string> out;
    out.swap(g_trace);
    return out;
}

void RuntimeTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "runtime-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_dir = pattern;
    ASSERT_EQ(1, File::initialize(0));
    m_cache = memNew(MEM_GVF, gvFileFactory)();
    ASSERT_EQ(1, m_cache->initialize());
    State::s_initialize();
    traceTake();
    g_engine = FakeEngine();
    enEngineLink::s_setRoutes(&g_routes);
    enMessageHandler::s_setPoolSize(enMessageHandler::POOL_FIRST_BLOCK, enMessageHandler::POOL_GROWTH);
}

void RuntimeTest::TearDown()
{
    // An expectation, not an assertion, so a leaked handler fails the test while the rest of the
    // teardown still runs.
    EXPECT_EQ(0, enMessageHandler::s_handlerCount()) << "a handler outlived its test";
    enMessageHandler::s_setPoolSize(enMessageHandler::POOL_FIRST_BLOCK, enMessageHandler::POOL_GROWTH);
    enEngineLink::s_setRoutes(nullptr);
    g_engine = FakeEngine();
    State::s_terminate();
    memDelete(MEM_GVF, m_cache);
    File::shutdown();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::string RuntimeTest::writeSm(const std::string& name, const std::string& text) const
{
    const std::string path = m_dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f) << path;
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return path;
}
