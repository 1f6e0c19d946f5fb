#include "tests/game/server/serverfixture.h"

#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/enenginelink.h"
#include "engine/state/statemachine.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

ServerTest* g_test = nullptr;
// The save thread answers from its own thread, as the engine's message queue
// allows.
std::mutex g_clientMessagesLock;
// Filled by broadcastClients and emptied by takeClientMessages, both under the lock. The pointer d
// is stored bare, so recording a message does not keep its data alive.
std::vector<ClientMessage> g_clientMessages;
// Set by attachServer; while it is null, postServer drops its messages.
enMessageHandler* g_serverHandler = nullptr;

// Adds the fixture's current mask; a "set:" argument leaves for that state.
uint32_t g_mask = 0;

int maskUpdate(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    // The mask is added before the argument is looked at, so a step that leaves the state still
    // reports its activity. "set:Server_Play" skips four characters and queues Server_Play; a null
    // or other argument stays in the state and returns 0.
    static_cast<gameServer_Zarvo*>(owner)->addActivity(g_mask);
    const std::string text = (argument && *argument) ? *argument : "";
    if (text.rfind("set:", 0) == 0)
        return machine->queueSetState(text.c_str() + 4, status);
    return 0;
}

// Registered as a static object, so the name exists before a test loads the script from
// stateScript, whose states all name it as their Update.
const StateFunctionRegistrar g_maskUpdate("ZTest::mask", maskUpdate);

void postServer(int type, int a, intptr_t b, void* c, void* d, int e)
{
    if (g_serverHandler)
        g_serverHandler->postMessage(type, a, 0, b, c, d, e);
}

// The client shows every screen the server asks for at once.
void broadcastClients(int type, int a, intptr_t b, void*, void* d, int)
{
    {
        // The inner block releases the lock before the reply below is posted, so the server's
        // handler is never entered with it held.
        std::lock_guard<std::mutex> lock(g_clientMessagesLock);
        g_clientMessages.push_back({type, a, b, d});
    }
    if (type == EN_MSG_SET_STATE)
        postServer(EN_MSG_CLIENT_READY, 0, b, nullptr, nullptr, 0);
}

// Static, so the address given to s_setRoutes stays valid for the whole run.
const enEngineLink::Routes g_routes = {postServer, broadcastClients};

}  // namespace

void setTestMask(uint32_t mask)
{
    g_mask = mask;
}

float wordFloat(intptr_t b)
{
    // The cast keeps the low 32 bits, which are copied as a float's bit pattern: 0x3F800000 gives
    // 1.0.
    const uint32_t bits = static_cast<uint32_t>(b);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

intptr_t floatArgument(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    // Widening from unsigned leaves the upper half zero on 64-bit targets, even for negative
    // floats: -1.0 gives 0xBF800000, not a sign-extended word.
    return static_cast<intptr_t>(bits);
}

void FakeProfile::addStatistic(const char* group, const char* key, float amount)
{
    char text[96];
    // %g drops trailing zeros and keeps six significant digits, so an amount of 1.0 is expected as
    // "1". Text beyond 95 characters is cut.
    snprintf(text, sizeof(text), "%s %s %g", group, key, amount);
    statistics.push_back(text);
}

void FakeProfile::raiseStatistic(const char* group, const char* key, float value)
{
    char text[96];
    // The "max" prefix tells raised values from added ones, as both share one list in call order.
    snprintf(text, sizeof(text), "max %s %s %g", group, key, value);
    statistics.push_back(text);
}

void FakeProfile::raiseBestStage(int d, int stage)
{
    calls.push_back("best stage " + std::to_string(d) + " " + std::to_string(stage));
}

void FakeProfile::unlockLevel(int d, int stage, int level)
{
    calls.push_back("unlock " + std::to_string(d) + " " + std::to_string(stage) + "-" + std::to_string(level));
}

void FakeProfile::setResumePoint(int d, int stage, int level)
{
    calls.push_back("resume " + std::to_string(d) + " " + std::to_string(stage) + "-" + std::to_string(level));
}

void TracedServer::setShooterMode(int player, int mode)
{
    // Traced before the base call, so this line precedes any that the base produces. The base
    // still runs, unlike in the hooks that only trace.
    trace.push_back("mode " + std::to_string(mode));
    gameServer_Zarvo::setShooterMode(player, mode);
}

void TracedServer::_updateShooters()
{
    trace.push_back("shooters");
    stepTimes.push_back(getFrameTime());
}

void TracedServer::_endShot(int player, int missed)
{
    trace.push_back("end shot " + std::to_string(player) + " " + std::to_string(missed));
}

std::vector<std::string> TracedServer::take()
{
    std::vector<std::string> out;
    // Swapping empties the trace, so each take returns only what happened since the previous one;
    // stepTimes is not cleared.
    out.swap(trace);
    return out;
}

void ServerTest::SetUp()
{
    g_test = this;
    g_mask = 0;
    // Discards messages left from an earlier test, as the list outlives the fixture.
    takeClientMessages();
    ASSERT_EQ(1, File::initialize(0));
    m_cache = memNew(MEM_GVF, gvFileFactory)();
    ASSERT_EQ(1, m_cache->initialize());
    State::s_initialize();
    enEngineLink::s_setRoutes(&g_routes);
    gameServer_Zarvo::s_setAnalyticsRoute(nullptr);
    useScratchRoot();
    // A path the root does not hold is also tried as it stands: from the
    // scratch folder, so a source checkout as working folder cannot answer.
    m_previousDirectory = std::filesystem::current_path().string();
    std::filesystem::current_path(m_root);
}

void ServerTest::TearDown()
{
    // Shut down while the routes and handler are still set, so messages sent on the way out still
    // have somewhere to go.
    if (m_server)
        m_server->shutdown();
    m_server.reset();
    g_serverHandler = nullptr;
    enEngineLink::s_setRoutes(nullptr);
    gameServer_Zarvo::s_setAnalyticsRoute(nullptr);
    State::s_terminate();
    memDelete(MEM_GVF, m_cache);
    File::shutdown();
    std::error_code ec;
    // Leaves the scratch folder before it is deleted. The error_code overloads keep a failed
    // cleanup from throwing.
    std::filesystem::current_path(m_previousDirectory, ec);
    std::filesystem::remove_all(m_root, ec);
    g_test = nullptr;
}

void ServerTest::useSourceData(bool archive)
{
    if (!archive) {
        ASSERT_EQ(1, File::setRoot(ZARVO_TEST_SOURCE_DIR, "data/levels/difficulty.gvf"));
        return;
    }
    const char* build = getenv("ZARVO_BINARY_DIR");
    ASSERT_NE(nullptr, build);
    const std::string qzz = std::string(build) + "/game/data.qzz";
    ASSERT_TRUE(std::filesystem::exists(qzz)) << qzz;
    ASSERT_EQ(1, File::initialize(1)) << "archive only: nothing may come from the folders";
    ASSERT_EQ(1, File::loadArchive(qzz.c_str(), 0));
}

void ServerTest::useScratchRoot()
{
    // The folder is made once per test, so a later call returns to the same root and its files.
    if (m_root.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "hserver-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable string.
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_root = pattern;
    }
    write("probe", "x");
    ASSERT_EQ(1, File::setRoot(m_root.c_str(), "probe"));
}

std::string ServerTest::write(const std::string& relative, const std::string& text) const
{
    const std::filesystem::path path = std::filesystem::path(m_root) / relative;
    std::filesystem::create_directories(path.parent_path());
    FILE* f = fopen(path.string().c_str(), "wb");
    // ASSERT needs a void function, so EXPECT records the failure and the test below guards the
    // null file.
    EXPECT_NE(nullptr, f) << path;
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return path.string();
}

void ServerTest::writeLineLevel(const std::string& extra, int groupCount) const
{
    // These files refer to each other: "adv" is the level's folder, MapPath leads to rules.gvf,
    // and that names p.obj. Rename them together. The extra text lands after the closed Path_1
    // block, at the top level.
    write("data/levels/difficulty.gvf", "Easy\n{\n   Directory = \"adv\"\n}\n");
    write("data/levels/powerups.gvf", "spawn_slow = 3\n");
    write("data/levels/adv/level_1_1.lvl",
        "MapPath = ~data/levels/maps/m\nActivePaths = 1\nWinCondition = 100\nViseGroupCount = " +
            std::to_string(groupCount) +
            "\nPath_1\n{\n   ViseSpawnDistance = 0.3\n   MidStartDistance = 0.2\n   MidEndDistance = 0.6\n}\n" + extra);
    write("data/levels/maps/m/rules.gvf", "Path_1\n{\n   File = \"p.obj\"\n}\n");
    write("data/levels/maps/m/p.obj", "v 0 0 0\nv 500 0 0\nv 1000 0 0\nl 1 2 3\n");
    write("data/shooter_path.obj", "v 80 -560 0\nv 720 -560 0\nl 1 2\n");
}

std::string ServerTest::stateScript()
{
    static const char text[] =
        "StateServer Server_Start\n{\n   EntryState = true\n   Init = enServer::init_initGameCb\n"
        "   Update = ZTest::mask\n}\n";
    std::string all = text;
    const char* const others[] = {"Server_GamePaused", "Server_LevelFoul", "Server_HideLevel_Lose", "Server_LevelWin",
        "Server_StartGame", "Server_GameWin_Continue", "Server_HudExit", "Server_HudExit_Restart", "Server_Play",
        "Server_LevelLosing", "Server_BonusWin"};
    for (const char* name : others)
        all += std::string("StateServer ") + name + "\n{\n   Update = ZTest::mask\n}\n";
    const std::filesystem::path path = std::filesystem::path(m_root) / "states.sm";  // the test's own folder
    FILE* f = fopen(path.string().c_str(), "wb");
    EXPECT_NE(nullptr, f);
    if (f) {
        fwrite(all.data(), 1, all.size(), f);
        fclose(f);
    }
    return path.string();
}

TracedServer& ServerTest::startServer()
{
    m_server.reset(new TracedServer(stateScript()));
    attachServer(*m_server);
    return *m_server;
}

void ServerTest::attachServer(gameServer_Zarvo& server, gameServerProfile* profile)
{
    g_serverHandler = &server;
    server.setProfile(profile ? profile : &m_profile);
    // Posted before initialize, which is expected to leave the client ready.
    server.postMessage(EN_MSG_CLIENT_ATTACHED, 0, 0, 0, nullptr, nullptr, 0);
    EXPECT_EQ(1, server.initialize());
    EXPECT_EQ(1, server.isClientReady());
}

std::vector<ClientMessage> ServerTest::takeClientMessages()
{
    std::vector<ClientMessage> out;
    std::lock_guard<std::mutex> lock(g_clientMessagesLock);
    out.swap(g_clientMessages);
    return out;
}

std::vector<gamePiece*> buildChain(gameServer_Zarvo& server, gameChain& chain, const std::string& text, float from)
{
    const float diameter = 32.0f;
    struct Spec {
        int type;
        float d;
    };
    std::vector<Spec> specs;
    float d = from;
    for (char c : text) {
        int type = -1;
        switch (c) {
        case 'V': type = PT_VISE; break;
        case 'R': type = PT_1; break;
        case 'G': type = PT_2; break;
        case 'B': type = PT_3; break;
        case 'W': type = PT_WILD_CARD; break;
        case 'S': type = PT_SCORPION; break;
        // Adds distance without a piece: "R|G" from 100 puts R at 100 and G at 232, 32 for the
        // ball plus the gap.
        case '|': d += 100.0f; break;
        default: break;
        }
        if (type < 0)
            continue;
        specs.push_back({type, d});
        d += diameter;
    }
    std::vector<gamePiece*> out(specs.size());
    // Allocates from the last character to the first, while out keeps the order of the text.
    for (size_t i = specs.size(); i-- > 0;) {
        gamePiece* p = server._allocPiece(&chain);
        p->type = specs[i].type;
        p->distance = specs[i].d;
        // Filling the history with the current distance makes the piece start as if it had not
        // moved.
        for (float& last : p->lastDistances)
            last = p->distance;
        if (p->type == PT_VISE) {
            p->state = PS_VISE;
            server._setViseEffect(p, VE_NORMAL);
        } else if (p->type == PT_SCORPION) {
            p->state = PS_SCORPION;
            server._setViseEffect(p, VE_NORMAL);
        }
        server._updatePieceTransform(p);
        out[i] = p;
    }
    // Text without piece letters gives an empty list, on which back() would be undefined.
    if (!out.empty())
        server._updateGapFlags(out.back());
    return out;
}
