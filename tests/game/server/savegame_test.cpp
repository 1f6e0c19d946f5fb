// Saving a game in play and resuming it: the file's place, its round trip
// through a fresh server, damaged files, and a kill in the middle of a write.
#include "engine/platform/fileunreadable.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/random.h"
#include "engine/platform/thread.h"
#include "engine/runtime/gamecentertransaction.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/runtime/writequeue.h"
#include "game/profile/zarvogamemode.h"
#include "game/server/gameserver_zarvo_modes.h"
#include "game/server/gameserver_zarvo_savegame.h"
#include "game/server/gameserver_zarvo_savegame_file.h"
#include "game/server/gameserverprofile_zarvo.h"
#include "game/server/zarvo1profile.h"
#include "game/shared/gamemode.h"
#include "game/shared/gameservices.h"
#include "platform/app/bundle.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/platform/temporaryfiles.h"
#include "tests/engine/ui/uienginehost.h"
#include "tests/game/server/documentsfixture.h"
#include "tests/game/server/levelplayer.h"
#include "tests/game/server/playfixture.h"
#include "tests/game/server/saveimage.h"
#include "tests/game/server/testsupport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

const int kMode = 8;  // adventure of level set 2

std::vector<uint32_t> wideName(const std::string& text)
{
    std::vector<uint32_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a resumed game must show again: every chain tail first, the score
// record's main values and the falling powerups in list order.
struct Snapshot {
    std::vector<std::string> chains;
    int64_t score = 0;
    int lives = 0, coins = 0, bullet = 0, next = 0;
    std::vector<std::string> powerups;
    std::vector<std::string> events;  // timed effects still to come
    int stage = 0, level = 0;

    static Snapshot of(gameServer_Zarvo& s)
    {
        Snapshot out;
        for (int p = 0; p < GAME_PATH_COUNT; ++p) {
            std::string text;
            int n = 0;
            for (const gamePiece* piece = s.chains()[p].tail; piece; piece = piece->previous, ++n)
                text += std::to_string(piece->type) + "/" + std::to_string(piece->state) + "@" +
                    std::to_string(static_cast<int>(piece->distance * 100)) + " ";
            if (n != s.progress().pieceCount[p])
                text += "count " + std::to_string(s.progress().pieceCount[p]) + " but linked " + std::to_string(n);
            out.chains.push_back(text);
        }
        out.score = s.score().score;
        out.lives = s.score().lives;
        out.coins = s.score().coins;
        out.bullet = s.score().shooter.bullets[s.score().shooter.currentSlot].type;
        out.next = s.score().shooter.nextBall.type;
        for (const gamePowerup* u = s.livePowerups(); u; u = u->next)
            out.powerups.push_back(std::to_string(u->type) + "@" +
                std::to_string(static_cast<int>(u->fall.position.x)) + "," +
                std::to_string(static_cast<int>(u->fall.position.y)));
        for (const gameSchedulerEvent* e = s.scheduler().getFirstEvent(); e; e = e->next)
            out.events.push_back(
                std::to_string(e->kind) + " " + std::to_string(e->trigger) + " " + std::to_string(e->elapsed));
        out.stage = s.progress().stage;
        out.level = s.progress().level;
        return out;
    }
};

void expectSameGame(const Snapshot& before, const Snapshot& after)
{
    EXPECT_EQ(before.chains, after.chains);
    EXPECT_EQ(before.score, after.score);
    EXPECT_EQ(before.lives, after.lives);
    EXPECT_EQ(before.coins, after.coins);
    EXPECT_EQ(before.bullet, after.bullet);
    EXPECT_EQ(before.next, after.next);
    EXPECT_EQ(before.powerups, after.powerups);
    EXPECT_EQ(before.events, after.events);
    EXPECT_EQ(before.stage, after.stage);
    EXPECT_EQ(before.level, after.level);
}

// The player is a profile of a running engine's list, bound to client 0, as
// the program finds it for the save paths and the server's profile.
class SaveGameTest : public DocumentsTest {
protected:
    void SetUp() override
    {
        DocumentsTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        RecordingDriver::install();
        ASSERT_EQ(1, m_engine.start(nullptr));
        useSourceData();
        ProfileList* list = m_engine.profiles();
        ASSERT_NE(nullptr, list);
        list->load();
        list->setSettingsType(&Zarvo1_Profile::s_type);
        m_player = list->createProfile(wideName("Ivy").data());
        ASSERT_NE(nullptr, m_player);
        m_player->setId(7);
        m_player->setClient(0);
        m_gameProfile.reset(new gameServerProfile_Zarvo(0));
    }

    void TearDown() override
    {
        gameSaveFile::s_setWriteFunction(nullptr);
        stopGame();
        m_gameProfile.reset();
        // The engine takes the file layer down with it: it goes after the server.
        m_engine.stop();
        DocumentsTest::TearDown();
    }

    gameServer_Zarvo& newGame(gameServerProfile* profile = nullptr)
    {
        stopGame();
        m_game.reset(new ScriptedServer<gameServer_Zarvo>("data/scripts/state/gsvadventure.sm"));
        attachServer(*m_game, profile ? profile : m_gameProfile.get());
        return *m_game;
    }

    void stopGame()
    {
        if (m_game)
            m_game->shutdown();
        m_game.reset();
    }

    // Level 1-1 (or the one given) of Easy started and played until balls
    // roll and a coin falls.
    gameServer_Zarvo& gameInPlay(int stage = 1, int level = 1)
    {
        gameServer_Zarvo& s = newGame();
        s.setSeed(11);
        s.sendMessage(MSG_SET_DIFFICULTY, 0, 0, 0, nullptr, nullptr, 0);
        s.sendMessage(MSG_SET_STAGE, 0, 0, stage, nullptr, reinterpret_cast<void*>(intptr_t(level)), 0);
        s.postMessage(MSG_START_GAME, 0, 0, 0, nullptr, nullptr, 0);
        int played = 0;
        for (int f = 0; f < 60 * 60 && played < 60 * 8; ++f) {
            EXPECT_EQ(1, s.updateFrame(1.0f / 60.0f));
            played += s.isInState("Server_Play") ? 1 : 0;
        }
        EXPECT_TRUE(s.isInState("Server_Play")) << describePlay(s);
        const float at[3] = {300.0f, 200.0f, 0.0f};
        EXPECT_NE(nullptr, s._spawnCoin(at));
        s.score().score = 12345;
        return s;
    }

    gameServer_Zarvo& newSurvivalGame()
    {
        stopGame();
        m_game.reset(new ScriptedServer<gameServer_Zarvo_Survival>("data/scripts/state/gsvsurvival.sm"));
        attachServer(*m_game, m_gameProfile.get());
        return *m_game;
    }

    // Survival on the first map of level set 2, in play, with no save of
    // an earlier game.
    gameServer_Zarvo& survivalInPlay()
    {
        gameServer_Zarvo& s = newSurvivalGame();
        char path[gameServer_Zarvo::SAVE_PATH_SIZE];
        if (gameServer_Zarvo::s_getSaveGamePath(0, s.getGameMode(), path))
            fs::remove(path);
        s.setSeed(11);
        s.sendMessage(MSG_SET_DIFFICULTY, 0, 0, 0, nullptr, nullptr, 0);
        s.sendMessage(MSG_SET_STAGE, 0, 0, 51, nullptr, reinterpret_cast<void*>(intptr_t(1)), 0);
        s.postMessage(MSG_START_GAME, 0, 0, 0, nullptr, nullptr, 0);
        for (int f = 0; f < 60 * 60 && !s.isInState("Server_Play"); ++f)
            EXPECT_EQ(1, s.updateFrame(1.0f / 60.0f));
        EXPECT_TRUE(s.isInState("Server_Play")) << describePlay(s);
        return s;
    }

    void save(gameServer_Zarvo& s) { s.sendMessage(MSG_SAVE_GAME, 0, 0, kMode, nullptr, nullptr, 0); }

    std::string savePath() const { return m_home + "/savegames/adventure_zarvo_2/7.sav"; }

    tsEngineHost m_engine;
    Profile* m_player = nullptr;
    std::unique_ptr<gameServerProfile_Zarvo> m_gameProfile;
    std::unique_ptr<gameServer_Zarvo> m_game;
};

TEST_F(SaveGameTest, AGameInPlayResumesInAFreshServerWithItsChainsScoreAndPowerups)
{
    gameServer_Zarvo& s = gameInPlay();
    const Snapshot before = Snapshot::of(s);
    int pieces = 0;
    for (int n : s.progress().pieceCount)
        pieces += n;
    ASSERT_GT(pieces, 0) << "balls on the field";
    ASSERT_FALSE(before.powerups.empty());
    // A powerup's timed effects are part of the game in play.
    s.scheduler().schedule(1, 9.5f, 2.25f);
    s.scheduler().schedule(2, 7.0f, 0.5f);
    const Snapshot timed = Snapshot::of(s);
    ASSERT_EQ(before.events.size() + 2, timed.events.size());
    save(s);
    ASSERT_TRUE(fs::exists(savePath())) << "named after the profile's Id in the mode's folder";
    EXPECT_TRUE(temporaryFilesOf(savePath()).empty());

    uint8_t header[gameServer_Zarvo::SAVE_HEADER_SIZE];
    ASSERT_EQ(1, gameServer_Zarvo::s_testSaveGame(0, kMode, header));
    EXPECT_EQ(0, memcmp(header, "ZRV2", 4));
    EXPECT_EQ(12345,
        static_cast<int64_t>(uint64_t(header[16]) | uint64_t(header[17]) << 8 | uint64_t(header[18]) << 16 |
            uint64_t(header[19]) << 24));
    EXPECT_EQ(0, gameServer_Zarvo::s_testSaveGame(0, 0, header)) << "another mode's save";

    gameServer_Zarvo& resumed = newGame();
    ASSERT_EQ(1, resumed._readSaveGame(kMode));
    expectSameGame(timed, Snapshot::of(resumed));
    EXPECT_TRUE(resumed.progress().playFlags & PF_RESTORED);
    EXPECT_STREQ("Server_Play", gameServer_Zarvo::s_checkpointName());

    // The resumed game plays on from there.
    resumed.sendMessage(MSG_BEGIN_MODE, 0, 0, 0, nullptr, nullptr, 0);
    for (int f = 0; f < 120; ++f)
        ASSERT_EQ(1, resumed.updateFrame(1.0f / 60.0f));
    EXPECT_EQ(1, gameServer_Zarvo::s_deleteSaveGame(0, kMode));
    EXPECT_EQ(0, gameServer_Zarvo::s_saveGameExists(0, kMode));
}

TEST_F(SaveGameTest, ADamagedSaveIsRefusedAndKeptAsideNeverRead)
{
    gameServer_Zarvo& s = gameInPlay();
    save(s);
    const std::vector<char> good = readBytes(savePath());
    ASSERT_GT(good.size(), 60u);
    struct Damage {
        const char* what;
        std::vector<char> bytes;
    };
    std::vector<Damage> cases;
    cases.push_back({"truncated", std::vector<char>(good.begin(), good.begin() + good.size() / 2)});
    cases.push_back({"header only", std::vector<char>(good.begin(), good.begin() + 36)});
    for (size_t at : {size_t(18), size_t(40), good.size() / 2, good.size() - 6}) {
        Damage flip {"bit flipped", good};
        flip.bytes[at] ^= 0x10;
        cases.push_back(flip);
    }
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.what);
        fs::remove(savePath() + ".damaged");
        writeBytes(savePath(), damage.bytes);
        EXPECT_EQ(0, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
        EXPECT_EQ(damage.bytes, readBytes(savePath())) << "a lookup only reads";
        gameServices::s_refreshSaveGames(0);
        EXPECT_EQ(0, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
        EXPECT_FALSE(fs::exists(savePath())) << "moved out of the way";
        ASSERT_TRUE(fs::exists(savePath() + ".damaged"));
        EXPECT_EQ(damage.bytes, readBytes(savePath() + ".damaged")) << "kept as it was";

        // The reader refuses it too and the game in the server stays as it was.
        writeBytes(savePath(), damage.bytes);
        fs::remove(savePath() + ".damaged");
        const Snapshot before = Snapshot::of(s);
        EXPECT_EQ(0, s._readSaveGame(kMode));
        EXPECT_EQ(before.chains, Snapshot::of(s).chains);
        EXPECT_EQ(before.score, s.score().score);
        EXPECT_TRUE(fs::exists(savePath() + ".damaged"));
    }
}

// Counts that would size the piece lists are bounded before they are added
// up: two large ones once overflowed the total and passed (found by fuzzing).
TEST(SaveGameImage, HostileCountsAreRefusedBeforeAnythingIsSized)
{
    const struct {
        const char* what;
        std::string body;
        int whole;
    } cases[] = {
        {"a game in play", saveBodyBytes(true), 1},
        {"one count over the pool", saveBodyBytes(true, GAME_PIECE_COUNT + 1), 0},
        {"two counts overflowing the total", saveBodyBytes(true, 2082144259, 1634729986), 0},
        {"a negative count", saveBodyBytes(true, -2), 0},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = packedSave(saveHeaderBytes(0, 1, 10, 1, 1) + c.body);
        EXPECT_EQ(c.whole, gameSaveCheck(file.data(), file.size())) << c.what;
    }
}

// The child dies by SIGKILL with half of the new save written.
long writeHalfThenDie(int fd, const void* data, size_t size)
{
    if (::write(fd, data, size / 2) < 0)
        _exit(3);
    raise(SIGKILL);
    return -1;
}

long failingWrite(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

TEST_F(SaveGameTest, AWriteCutShortLeavesThePreviousSaveLoadable)
{
    gameServer_Zarvo& s = gameInPlay();
    save(s);
    const std::vector<char> old = readBytes(savePath());

    s.score().score = 99999;
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        gameSaveFile::s_setWriteFunction(writeHalfThenDie);
        s._writeSaveGame();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was killed in the write";
    EXPECT_EQ(1u, temporaryFilesOf(savePath()).size()) << "the cut write stayed in the temporary file";
    EXPECT_EQ(old, readBytes(savePath()));

    // A write that fails outright reports it and keeps the old file too.
    gameSaveFile::s_setWriteFunction(failingWrite);
    EXPECT_EQ(SAVE_WRITE_FAILED, s._writeSaveGame());
    gameSaveFile::s_setWriteFunction(nullptr);
    EXPECT_EQ(old, readBytes(savePath()));
    EXPECT_EQ(1u, temporaryFilesOf(savePath()).size()) << "only the killed writer's is left";

    gameServer_Zarvo& resumed = newGame();
    ASSERT_EQ(1, resumed._readSaveGame(kMode));
    EXPECT_EQ(12345, resumed.score().score) << "the old save's game";
}

// The menus look the saves up many times a second: a lookup makes no
// folder; a save makes its own.
TEST_F(SaveGameTest, LookingSavesUpMakesNoFolderAndASaveMakesItsOwn)
{
    gameServer_Zarvo& s = gameInPlay();
    gameServices::s_refreshSaveGames(0);
    for (int mode = 0; mode < GM_COUNT; ++mode) {
        char path[gameServer_Zarvo::SAVE_PATH_SIZE];
        EXPECT_EQ(1, gameServer_Zarvo::s_getSaveGamePath(0, mode, path));
        EXPECT_EQ(0, gameServices::s_testSaveGame(0, mode, nullptr));
        EXPECT_EQ(0, gameServices::s_saveGameExists(0, mode));
        EXPECT_EQ(0, gameServices::s_saveGameInPlay(0, mode));
    }
    EXPECT_FALSE(fs::exists(m_home + "/savegames"));
    save(s);
    EXPECT_TRUE(fs::exists(savePath()));
}

TEST_F(SaveGameTest, ASaveWithoutCheckpointHoldsNoChainsAndReadsBackWithout)
{
    gameServer_Zarvo& s = gameInPlay();
    gameServer_Zarvo::s_checkpointName()[0] = 0;
    save(s);
    ASSERT_TRUE(fs::exists(savePath()));
    gameServer_Zarvo& resumed = newGame();
    ASSERT_EQ(1, resumed._readSaveGame(kMode));
    EXPECT_EQ(12345, resumed.score().score);
    for (int p = 0; p < GAME_PATH_COUNT; ++p)
        EXPECT_EQ(nullptr, resumed.chains()[p].head) << "path " << p;
    EXPECT_EQ(nullptr, resumed.livePowerups());
    EXPECT_FALSE(resumed.progress().playFlags & PF_ONE_SHOT_REQUEST);
}

}  // namespace

namespace {

TEST_F(SaveGameTest, ABackgroundSaveReportsItsResultToTheClients)
{
    gameServer_Zarvo& s = gameInPlay();
    takeClientMessages();
    for (int i = 0; i < 2; ++i)
        s.sendMessage(MSG_SAVE_GAME_ASYNC, 0, 0, kMode, nullptr, nullptr, 0);
    gameServer_Zarvo::s_waitForWriter();
    int done = 0;
    for (const ClientMessage& m : takeClientMessages())
        if (m.type == EV_SAVE_DONE) {
            EXPECT_EQ(SAVE_OK, m.b);
            ++done;
        }
    EXPECT_EQ(2, done) << "each save answers for itself";
    EXPECT_EQ(1, gameServer_Zarvo::s_saveGameExists(0, kMode));
    // The adventure score also goes to the level set's leaderboard.
    int64_t queued = -1;
    for (const ObjectNode* n = m_player->getSettings()->firstChildNode(); n; n = n->next)
        if (auto* report = dynamic_cast<GameCenterTransaction_Leaderboard*>(n->child))
            if (std::string(report->m_leaderboard ? report->m_leaderboard : "") == "001")
                queued = report->m_score;
    EXPECT_EQ(12345, queued);
}

}  // namespace

namespace {

// Holds the save thread's write until the main thread has played its frames,
// so the thread is alive while they run. A write on the main thread (a save
// made at once) is never held. Each write is noted with its file and whether
// the main thread made it; with failSaves, writes of saved games fail.
class HeldWrites {
public:
    struct Written {
        bool onMain;
        std::string file;  // the name it is put in place under
    };
    static void hold()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_held = true;
    }
    static void release()
    {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_held = false;
        }
        s_released.notify_all();
    }
    static long write(int fd, const void* data, size_t size)
    {
        const bool onMain = std::this_thread::get_id() == s_mainThread;
        std::error_code error;
        std::string file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).filename().string();
        file = file.substr(0, file.find(".tmp."));
        {
            std::unique_lock<std::mutex> lock(s_mutex);
            if (s_written.empty() || s_written.back().file != file || s_written.back().onMain != onMain)
                s_written.push_back(Written {onMain, file});
            if (!onMain)
                s_released.wait(lock, [] { return !s_held; });
        }
        if (s_failSaves && file.size() > 4 && file.compare(file.size() - 4, 4, ".sav") == 0) {
            errno = ENOSPC;
            return -1;
        }
        return static_cast<long>(::write(fd, data, size));
    }
    static std::vector<Written> takeWritten()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        std::vector<Written> out;
        out.swap(s_written);
        return out;
    }
    static std::thread::id s_mainThread;
    static std::atomic<bool> s_failSaves;

private:
    static std::mutex s_mutex;
    static std::condition_variable s_released;
    static bool s_held;
    static std::vector<Written> s_written;
};
std::thread::id HeldWrites::s_mainThread;
std::atomic<bool> HeldWrites::s_failSaves {false};
std::vector<HeldWrites::Written> HeldWrites::s_written;
std::mutex HeldWrites::s_mutex;
std::condition_variable HeldWrites::s_released;
bool HeldWrites::s_held = false;

// The save thread starts when the test says, some frames after the save was
// asked for: whatever the thread itself read of the server would be of then.
Thread* g_unstarted = nullptr;
int startLater(Thread* thread)
{
    g_unstarted = thread;
    return 1;
}

// Whatever ends the test, the thread runs and its held write goes on (the
// server's end waits for it).
struct ReleaseAtEnd {
    ~ReleaseAtEnd()
    {
        gameServer_Zarvo::s_startThread = original;
        if (g_unstarted)
            g_unstarted->start();
        g_unstarted = nullptr;
        HeldWrites::s_failSaves = false;
        HeldWrites::release();
        gameServer_Zarvo::s_waitForWriter();
        gameSaveFile::s_setWriteFunction(nullptr);
    }
    int (*const original)(Thread*) = gameServer_Zarvo::s_startThread;
};

// The game plays on while a background save runs: every frame writes the
// records, the timers and the chains, and the client reads the restored flag.
// The file written holds the game as it was when the save was asked for, not
// as the frames left it: the thread writes only the image made before it
// starts. The save clears the restored flag before its thread starts.
TEST_F(SaveGameTest, ABackgroundSaveReadsNothingTheFramesWrite)
{
    gameServer_Zarvo& s = gameInPlay();
    save(s);
    gameServer_Zarvo& resumed = newGame();
    ASSERT_EQ(1, resumed._readSaveGame(kMode));
    ASSERT_TRUE(resumed.progress().playFlags & PF_RESTORED);
    resumed.sendMessage(MSG_BEGIN_MODE, 0, 0, 0, nullptr, nullptr, 0);
    resumed.sendMessage(MSG_UNPAUSE, 0, 0, 0, nullptr, nullptr, 0);
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_EQ(1, resumed.updateFrame(1.0f / 60.0f));
    gameServer_Zarvo::s_waitForWriter();
    // The pause's save cleared it; a game resumed again has it set.
    resumed.progress().playFlags |= PF_RESTORED;
    const gameProgress* published = &resumed.progress();
    int loaded = 0;
    HeldWrites::s_mainThread = std::this_thread::get_id();
    gameSaveFile::s_setWriteFunction(HeldWrites::write);
    ReleaseAtEnd releaseAtEnd;
    gameServer_Zarvo::s_startThread = startLater;
    std::vector<Snapshot> asked;
    std::vector<std::vector<char>> written;
    for (int round = 0; round < 3; ++round) {
        // The writer's thread ends, so the next save starts one when the test says.
        WriteQueue::s_finish();
        HeldWrites::hold();
        asked.push_back(Snapshot::of(resumed));
        resumed.sendMessage(MSG_SAVE_GAME_ASYNC, 0, 0, kMode, nullptr, nullptr, 0);
        for (int frame = 0; frame < 60; ++frame) {
            if (frame == 30) {
                ASSERT_NE(nullptr, g_unstarted);
                ASSERT_EQ(1, g_unstarted->start());
                g_unstarted = nullptr;
            }
            ASSERT_EQ(1, resumed.updateFrame(1.0f / 60.0f)) << "frame " << frame << " of round " << round;
            loaded += (published->playFlags & PF_RESTORED) ? 1 : 0;
        }
        EXPECT_NE(asked.back().chains, Snapshot::of(resumed).chains) << "the chains moved while it saved";
        HeldWrites::release();
        gameServer_Zarvo::s_waitForWriter();
        written.push_back(readBytes(savePath()));
    }
    EXPECT_EQ(0, loaded) << "cleared as the save was asked for";
    EXPECT_TRUE(resumed.isInState("Server_Play")) << describePlay(resumed);

    // Each file, resumed, is the game of the moment its save was asked for.
    gameSaveFile::s_setWriteFunction(nullptr);
    for (size_t round = 0; round < written.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        writeBytes(savePath(), written[round]);
        gameServer_Zarvo& read = newGame();
        ASSERT_EQ(1, read._readSaveGame(kMode));
        expectSameGame(asked[round], Snapshot::of(read));
    }
}

TEST_F(SaveGameTest, ASaveThreadThatCannotStartStillAnswersTheClients)
{
    gameServer_Zarvo& s = gameInPlay();
    // No writer's thread is up: the level's start had the player's file
    // written by one, which would take the save too.
    WriteQueue::s_finish();
    takeClientMessages();
    int (*const start)(Thread*) = gameServer_Zarvo::s_startThread;
    gameServer_Zarvo::s_startThread = [](Thread*) { return 0; };
    s.sendMessage(MSG_SAVE_GAME_ASYNC, 0, 0, kMode, nullptr, nullptr, 0);
    gameServer_Zarvo::s_startThread = start;
    gameServer_Zarvo::s_waitForWriter();
    std::vector<int> results;
    for (const ClientMessage& m : takeClientMessages())
        if (m.type == EV_SAVE_DONE)
            results.push_back(m.b);
    ASSERT_EQ(1u, results.size()) << "a client waiting to quit gets its answer";
    EXPECT_NE(SAVE_OK, results[0]);
    EXPECT_FALSE(fs::exists(savePath()));
}

TEST_F(SaveGameTest, TheDescriptionOfASaveListsItsChainsAndReadsAlikeAfterAResume)
{
    gameServer_Zarvo& s = gameInPlay();
    save(s);
    std::string before;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(savePath().c_str(), &before));
    EXPECT_NE(std::string::npos, before.find("score 12345")) << before;
    EXPECT_NE(std::string::npos, before.find("chain ")) << before;
    EXPECT_NE(std::string::npos, before.find("powerup ")) << "the falling coin: " << before;

    gameServer_Zarvo& resumed = newGame();
    ASSERT_EQ(1, resumed._readSaveGame(kMode));
    save(resumed);
    std::string after;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(savePath().c_str(), &after));
    EXPECT_EQ(before, after);

    std::vector<char> bytes = readBytes(savePath());
    bytes[bytes.size() / 2] ^= 0x40;
    writeBytes(savePath(), bytes);
    EXPECT_EQ(0, gameServer_Zarvo::s_describeSaveGame(savePath().c_str(), &after));
}

}  // namespace

namespace {

// The program's own save (it ends, or goes to the background) between two
// levels: no checkpoint, so the file holds no chains to put back.
TEST_F(SaveGameTest, TheProgramsSaveWithoutACheckpointHoldsNoChains)
{
    gameServer_Zarvo& s = gameInPlay();
    s.saveCurrentGame();
    std::string inPlay;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(savePath().c_str(), &inPlay));
    EXPECT_NE(std::string::npos, inPlay.find("\nchain ")) << inPlay;

    gameServer_Zarvo::s_checkpointName()[0] = 0;
    s.saveCurrentGame();
    std::string between;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(savePath().c_str(), &between));
    EXPECT_EQ(std::string::npos, between.find("\nchain ")) << between;
    EXPECT_NE(std::string::npos, between.find("score 12345")) << between;
}

}  // namespace

namespace {

TEST_F(SaveGameTest, OnlyASaveWithTheLevelInPlayCountsAsInPlay)
{
    gameServer_Zarvo& s = gameInPlay();
    EXPECT_EQ(0, gameServer_Zarvo::s_saveGameInPlay(0, kMode)) << "no save yet";
    s.saveCurrentGame();
    EXPECT_EQ(1, gameServer_Zarvo::s_saveGameInPlay(0, kMode));
    gameServer_Zarvo::s_checkpointName()[0] = 0;
    s.saveCurrentGame();
    EXPECT_EQ(0, gameServer_Zarvo::s_saveGameInPlay(0, kMode)) << "between levels";
    EXPECT_EQ(1, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr)) << "yet a whole save";
}

// The map after a level left shows a fresh server with an unstarted game:
// the program's saves there (the window losing the focus, say) must leave
// the game just left in its place; a game started there replaces it.
TEST_F(SaveGameTest, AFreshGameNobodyPlayedNeverReplacesTheSavedGame)
{
    save(gameInPlay());
    const std::vector<char> left = readBytes(savePath());
    ASSERT_FALSE(left.empty());
    gameServer_Zarvo& fresh = newGame();
    gameServer_Zarvo::s_checkpointName()[0] = 0;
    fresh.sendMessage(MSG_SET_DIFFICULTY, 0, 0, 0, nullptr, nullptr, 0);
    fresh.sendMessage(MSG_SET_STAGE, 0, 0, 1, nullptr, reinterpret_cast<void*>(intptr_t(1)), 0);
    for (int f = 0; f < 10; ++f)
        ASSERT_EQ(1, fresh.updateFrame(1.0f / 60.0f));
    fresh.saveCurrentGame();
    fresh.sendMessage(MSG_SAVE_GAME_ASYNC, 0, 0, kMode, nullptr, nullptr, 0);
    gameServer_Zarvo::s_waitForWriter();
    EXPECT_EQ(left, readBytes(savePath()));
    EXPECT_EQ(1, gameServer_Zarvo::s_saveGameInPlay(0, kMode)) << "the game left is still offered";

    fresh.postMessage(MSG_START_GAME, 0, 0, 0, nullptr, nullptr, 0);
    for (int f = 0; f < 10; ++f)
        ASSERT_EQ(1, fresh.updateFrame(1.0f / 60.0f));
    fresh.saveCurrentGame();
    EXPECT_NE(left, readBytes(savePath())) << "a new game started there is saved";
}

}  // namespace

namespace {

// An older save ends at its end marker: it carries no result. A result
// after the marker is read, and after the results one lifetime score (its
// high word too); anything else there is damage.
TEST(SaveGameImage, AResultAfterTheEndMarkerIsReadAndAnOlderSaveCarriesNone)
{
    uint8_t section[2 * SAVE_RESULT_SIZE];
    gameSaveWriter w(section, sizeof(section));
    w.result(gamePendingResult {RESULT_WON, 8, 0, 1, 1, 51, 3, 0});
    // 5,000,000,000: above what the low word holds.
    w.result(gamePendingResult {SAVE_TOTALS_KIND, 705032704, 1, 0, 0, 0, 0, 0});
    ASSERT_TRUE(w.ok());
    const std::string result(reinterpret_cast<char*>(section), SAVE_RESULT_SIZE);
    const std::string lifetime(reinterpret_cast<char*>(section) + SAVE_RESULT_SIZE, SAVE_RESULT_SIZE);
    const std::string header = saveHeaderBytes(8, 0, 10, 1, 1);
    const struct {
        const char* what;
        std::string body;
        int whole;
        const char* described;
    } cases[] = {
        {"an older save", saveBodyBytes(true), 1, nullptr},
        {"a win waiting for the profile", saveBodyBytes(true) + result, 1,
            "result won mode 8 difficulty 0 level 1-1 map 51 count 3\n"},
        {"a lifetime score after the result", saveBodyBytes(true) + result + lifetime, 1,
            "result won mode 8 difficulty 0 level 1-1 map 51 count 3\nlifetime 5000000000\n"},
        {"two lifetime scores", saveBodyBytes(true) + lifetime + lifetime, 0, nullptr},
        {"a cut result", saveBodyBytes(true) + result.substr(0, 20), 0, nullptr},
        {"bytes after the result", saveBodyBytes(false) + result + "x", 0, nullptr},
        {"no marker before the result", saveBodyBytes(true) + result.substr(8) + "12345678", 0, nullptr},
    };
    const fs::path path = fs::temp_directory_path() / ("zarvo2-result-" + std::to_string(getpid()) + ".sav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = packedSave(header + c.body);
        EXPECT_EQ(c.whole, gameSaveCheck(file.data(), file.size()));
        writeBytes(path.string(), std::vector<char>(file.begin(), file.end()));
        std::string text;
        EXPECT_EQ(c.whole, gameServer_Zarvo::s_describeSaveGame(path.c_str(), &text));
        const size_t at = text.find("result ");
        const std::string described = at == std::string::npos ? "" : text.substr(at);
        EXPECT_EQ(c.described ? c.described : "", described);
    }
    fs::remove(path);
}

// What the profile keeps of the level's results.
struct Kept {
    int wins = 0, losses = 0, deaths = 0, mapWins = 0, mapLosses = 0;

    bool operator==(const Kept& o) const
    {
        return wins == o.wins && losses == o.losses && deaths == o.deaths && mapWins == o.mapWins &&
            mapLosses == o.mapLosses;
    }
};

std::ostream& operator<<(std::ostream& out, const Kept& k)
{
    return out << "wins " << k.wins << " losses " << k.losses << " deaths " << k.deaths << " map " << k.mapWins << "/"
               << k.mapLosses;
}

class SavedResultTest : public SaveGameTest {
protected:
    Kept kept(int mapId) const
    {
        Kept k;
        auto* p = dynamic_cast<Zarvo1_Profile*>(m_player->getSettings());
        if (!p)
            return k;
        k.wins = p->getLevelWins(kMode, 0, 1, 1);
        k.losses = p->getLevelLosses(kMode, 0, 1, 1);
        k.deaths = p->statistics()->lives[1];
        if (const zarvoMapStats* map = p->mapStats(mapId)) {
            k.mapWins = map->wins;
            k.mapLosses = map->losses;
        }
        return k;
    }

    // Level 1-1 played to its result, as far as the profile keeping it.
    void playToResult(gameServer_Zarvo& s, const std::string& result)
    {
        decide(s, result);
        const char* end = endOf(result);
        for (int f = 0; f < 60 * 30 && !s.isInState(end); ++f)
            ASSERT_EQ(1, frame(s));
        ASSERT_TRUE(s.isInState(end)) << describePlay(s);
        // What the writer still holds (a lost game's removal) is on disk.
        gameServer_Zarvo::s_waitForWriter();
    }

    // How the writer's thread runs in a killed child.
    enum Writer {
        WRITER_FREE,
        // Jobs run at once on the main thread, as when no thread can start:
        // all the main thread queued before the kill is on disk.
        WRITER_AT_ONCE,
        // The writer runs only while a frame waits for it: a job queued after
        // the last wait is not run at the kill.
        WRITER_BEHIND,
    };

    static Thread*& heldWriter()
    {
        static Thread* held = nullptr;
        return held;
    }

    // Level 1-1 played to its result in a child process, which ends by
    // SIGKILL right after the result's save, before the profile keeps it.
    void killedAfterTheSave(gameServer_Zarvo& s, const std::string& result, Writer writer = WRITER_FREE)
    {
        const pid_t child = fork();
        ASSERT_NE(-1, child);
        if (child == 0) {
            if (writer == WRITER_AT_ONCE)
                WriteQueue::s_startThread = [](Thread*) { return 0; };
            if (writer == WRITER_BEHIND) {
                WriteQueue::s_startThread = [](Thread* t) { return (heldWriter() = t), 1; };
                WriteQueue::s_beforeWait = [] {
                    if (Thread* t = std::exchange(heldWriter(), nullptr)) {
                        t->start();
                        WriteQueue::s_finish();
                    }
                };
            }
            setenv("ZARVO2_STOP_AFTER_RESULT_SAVE", result.c_str(), 1);
            playToResult(s, result);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "stopped after the save";
    }

    // The game on disk resumed in a fresh server and played on.
    gameServer_Zarvo& resumedInPlay()
    {
        gameServer_Zarvo& resumed = newGame();
        EXPECT_EQ(1, resumed._readSaveGame(kMode));
        resumed.sendMessage(MSG_BEGIN_MODE, 0, 0, 0, nullptr, nullptr, 0);
        resumed.sendMessage(MSG_UNPAUSE, 0, 0, 0, nullptr, nullptr, 0);
        for (int f = 0; f < 10; ++f)
            EXPECT_EQ(1, resumed.updateFrame(1.0f / 60.0f));
        EXPECT_TRUE(resumed.isInState("Server_Play")) << describePlay(resumed);
        return resumed;
    }

    // One frame. A result that waits for its save gets the writer's report
    // before the next frame, as a fixed-step run's clock waits for it.
    static int frame(gameServer_Zarvo& s)
    {
        const int running = s.updateFrame(1.0f / 60.0f);
        if (WriteQueue::s_clockHeld())
            gameServer_Zarvo::s_waitForWriter();
        return running;
    }

    static const char* endOf(const std::string& result)
    {
        return result == "win" ? "Server_LevelWin_Vise"
            : result == "foul" ? "Server_LevelFoul_Retry"
                               : "Server_GameOverLose";
    }

    // The field of level 1-1 emptied, the level won or its last chain in the hole.
    void decide(gameServer_Zarvo& s, const std::string& result)
    {
        if (result == "win") {
            s.score().levelStats.ballsDestroyed = s.levelScript().winCondition;
        } else {
            s.score().lives = result == "foul" ? 1 : 0;
            s.stateMachine()->csQueueSetState("Server_LevelLosing");
            ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
        }
        for (int path = 0; path < GAME_PATH_COUNT; ++path)
            while (s.chains()[path].head)
                s._removePiece(&s.chains()[path], s.chains()[path].head);
        s._freeAllPowerups();
    }

    std::string saved() const
    {
        std::string text;
        return gameServer_Zarvo::s_describeSaveGame(savePath().c_str(), &text) ? text : std::string();
    }

    Zarvo1_Adventure* adventure() const
    {
        auto* p = dynamic_cast<Zarvo1_Profile*>(m_player->getSettings());
        return p ? dynamic_cast<Zarvo1_Adventure*>(p->modeRecord(gameModeLevelSet(kMode), Zarvo_Profile::RK_ADVENTURE))
                 : nullptr;
    }

    // Level 1-1 in play, saved, with no other save before it.
    gameServer_Zarvo& savedGameInPlay()
    {
        fs::remove(savePath());
        gameServer_Zarvo& s = gameInPlay();
        save(s);
        gameServer_Zarvo::s_waitForWriter();
        return s;
    }

    // The writer's writes wait for HeldWrites::release(); with saveFails,
    // those of saved games then fail.
    static void holdWrites(bool saveFails)
    {
        HeldWrites::s_mainThread = std::this_thread::get_id();
        HeldWrites::s_failSaves = saveFails;
        HeldWrites::takeWritten();
        gameSaveFile::s_setWriteFunction(HeldWrites::write);
        HeldWrites::hold();
    }

    // Frames until the state is reached, then more while it stays.
    static void runInto(gameServer_Zarvo& s, const char* state, int more)
    {
        for (int f = 0; f < 60 * 30 && !s.isInState(state); ++f)
            ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
        for (int f = 0; f < more; ++f)
            ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
        ASSERT_TRUE(s.isInState(state)) << describePlay(s);
    }

    // The pause's "Quit to menu": the level is left for the stage map.
    void quitToMap(gameServer_Zarvo& s)
    {
        s.postMessage(MSG_PAUSE, 0, 0, 0, nullptr, nullptr, 0);
        for (int f = 0; f < 5; ++f)
            ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
        s.postMessage(MSG_HIGH_SCORE_DONE, 0, 0, 0, nullptr, nullptr, 0);
        s.postMessage(MSG_UNPAUSE, 0, 0, 0, nullptr, nullptr, 0);
        for (int f = 0; f < 60 * 10 && !s.isInState("Server_StageMapAdventure"); ++f)
            ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
        ASSERT_TRUE(s.isInState("Server_StageMapAdventure")) << describePlay(s);
    }

    // Level 1-1 again, from the stage map after "Quit to menu".
    void playAgain(gameServer_Zarvo& s)
    {
        quitToMap(s);
        startFromTheMap(s);
    }

    // Level 1-1 started from the stage map, played once its balls roll.
    void startFromTheMap(gameServer_Zarvo& s)
    {
        s.sendMessage(MSG_SET_STAGE, 0, 0, 1, nullptr, reinterpret_cast<void*>(intptr_t(1)), 0);
        s.postMessage(MSG_START_GAME, 0, 0, 0, nullptr, nullptr, 0);
        for (int f = 0; f < 60 * 60 && !s.isInState("Server_Play"); ++f)
            ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
        ASSERT_TRUE(s.isInState("Server_Play")) << describePlay(s);
    }

    // Easy's last level, 4-6, won and its result left for the level's
    // end, saved there with no other save before it.
    gameServer_Zarvo& savedOnTheWonLastLevel()
    {
        fs::remove(savePath());
        gameServer_Zarvo& s = gameInPlay(4, 6);
        playToResult(s, "win");
        runInto(s, "Server_LevelComplete", 0);
        gameServer_Zarvo::s_waitForWriter();
        EXPECT_EQ("Server_LevelComplete", checkpoint());
        return s;
    }

    // The player's file as this run holds it, then closed to the program as
    // another user's would be (a loop of links reads as root's chmod cannot):
    // the player plays on the defaults, never written.
    void closeThePlayersFile()
    {
        const std::string file = m_home + "/profiles/7.gvf";
        ASSERT_EQ(1, m_player->saveSettings());
        fs::rename(file, file + ".held");
        fs::create_symlink("7.gvf", file);
        m_player->loadSettings();
        ASSERT_NE(nullptr, m_engine.profiles()->resetSettings(m_player)) << "a start's defaults";
        ASSERT_EQ(0, m_player->saveSettings()) << "the file is left as it is";
    }

    // The file readable again, as a later start finds it.
    void openThePlayersFile()
    {
        const std::string file = m_home + "/profiles/7.gvf";
        fs::remove(file);
        fs::rename(file + ".held", file);
        fileForgetUnreadable();
        ASSERT_EQ(1, m_player->loadSettings());
    }

    // Level 1-1 won, then played again from the map and won again.
    void winTwice(gameServer_Zarvo& s)
    {
        playToResult(s, "win");
        ASSERT_FALSE(HasFatalFailure());
        playAgain(s);
        ASSERT_FALSE(HasFatalFailure());
        playToResult(s, "win");
    }

    // A new game of the mode, played and saved.
    void newGameSaved()
    {
        save(gameInPlay());
        gameServer_Zarvo::s_waitForWriter();
    }

    // The state the save on disk resumes in; empty without a save.
    std::string checkpoint() const
    {
        const std::string text = saved();
        const size_t at = text.find("checkpoint ");
        return at == std::string::npos ? std::string() : text.substr(at + 11, text.find(' ', at + 11) - at - 11);
    }
};

// A result is saved with the game and kept by the profile after it. Killed
// between the two, the next start keeps it; killed after both, it keeps
// nothing more. Either way it counts once, and the save carries it no longer.
TEST_F(SavedResultTest, AResultSavedBeforeAKillIsKeptOnceByTheNextStart)
{
    const struct {
        const char* result;
        const char* hook;
        const char* carried;
        Kept added;
        int offered;  // a game to go on with
    } cases[] = {
        {"win", "win", "result won mode 8 difficulty 0 level 1-1", {1, 0, 0, 1, 0}, 1},
        {"foul", "foul", "result lost mode 8 difficulty 0 level 1-1", {0, 1, 1, 0, 1}, 1},
        {"lost game", "lost game", "result lost mode 8 difficulty 0 level 1-1", {0, 1, 1, 0, 1}, 0},
    };
    for (const auto& c : cases) {
        for (const bool killed : {true, false}) {
            SCOPED_TRACE(
                std::string(c.result) + (killed ? ", killed between the save and the record" : ", not killed"));
            fs::remove(savePath());
            gameServer_Zarvo& s = gameInPlay();
            const int mapId = s.levelScript().mapId;
            const Kept before = kept(mapId);
            Kept after = before;
            after.wins += c.added.wins, after.losses += c.added.losses, after.deaths += c.added.deaths;
            after.mapWins += c.added.mapWins, after.mapLosses += c.added.mapLosses;
            if (killed) {
                killedAfterTheSave(s, c.hook);
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(before, kept(mapId)) << "the profile did not keep it yet";
                const std::string text = saved();
                EXPECT_NE(std::string::npos, text.find(c.carried)) << text;
                EXPECT_EQ(c.offered == 0, text.find(" game over") != std::string::npos) << text;
            } else {
                playToResult(s, c.result);
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(after, kept(mapId));
            }
            // A lookup only reads: the save and the profile stay as they are.
            const Kept found = kept(mapId);
            const std::vector<char> file = readBytes(savePath());
            gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr);
            gameServer_Zarvo::s_saveGameInPlay(0, kMode);
            EXPECT_EQ(found, kept(mapId));
            EXPECT_EQ(file, readBytes(savePath()));
            // The next start settles the player's saves, then finds the save,
            // and again, and resumes it.
            gameServices::s_refreshSaveGames(0);
            EXPECT_EQ(after, kept(mapId));
            EXPECT_EQ(c.offered, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
            EXPECT_EQ(after, kept(mapId));
            EXPECT_EQ(c.offered, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
            EXPECT_EQ(c.offered, newGame()._readSaveGame(kMode));
            EXPECT_EQ(after, kept(mapId));
            EXPECT_EQ(c.offered == 1, fs::exists(savePath())) << "a lost game is not kept";
            EXPECT_EQ(std::string::npos, saved().find("result ")) << saved();
        }
    }
}

// One write(2) that fails for the player's files alone, as a disk that
// refuses them (full for their size, or failing) while the saves go through.
long failingPlayersFileWrite(int fd, const void* data, size_t size)
{
    char target[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)).find("/profiles/") != std::string::npos) {
        errno = EIO;
        return -1;
    }
    return ::write(fd, data, size);
}

// A start keeps what a save carries, but the player's file that counts it
// fails to write: the save stays as it was, so the next start, whose write
// goes through, counts it, once.
TEST_F(SavedResultTest, ASaveKeepsWhatItCarriesWhileThePlayersFileCountingItFailsToWrite)
{
    const struct {
        const char* hook;
        Kept added;
        bool offered;
    } cases[] = {
        {"win", {1, 0, 0, 1, 0}, true},
        {"lost game", {0, 1, 1, 0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        fs::remove(savePath());
        gameServer_Zarvo& s = gameInPlay();
        const int mapId = s.levelScript().mapId;
        killedAfterTheSave(s, c.hook);
        ASSERT_FALSE(HasFatalFailure());
        stopGame();
        ASSERT_EQ(1, m_player->saveSettings());
        const Kept before = kept(mapId);
        Kept after = before;
        after.wins += c.added.wins, after.losses += c.added.losses, after.deaths += c.added.deaths;
        after.mapWins += c.added.mapWins, after.mapLosses += c.added.mapLosses;
        const std::vector<char> bytes = readBytes(savePath());

        gameSaveFile::s_setWriteFunction(failingPlayersFileWrite);
        gameServices::s_refreshSaveGames(0);
        gameSaveFile::s_setWriteFunction(nullptr);
        EXPECT_EQ(bytes, readBytes(savePath())) << "the file did not count it";

        // The next start reads the file as the failed write left it.
        ASSERT_EQ(1, m_player->loadSettings());
        ASSERT_EQ(before, kept(mapId));
        gameServices::s_refreshSaveGames(0);
        EXPECT_EQ(after, kept(mapId));
        EXPECT_EQ(c.offered, fs::exists(savePath()));
        EXPECT_EQ(std::string::npos, saved().find("result ")) << saved();
        ASSERT_EQ(1, m_player->loadSettings());
        gameServices::s_refreshSaveGames(0);
        EXPECT_EQ(after, kept(mapId)) << "once";
    }
}

// The same failed write, and the player goes on with the game at once: the
// win is counted in play, and every save of the game goes on carrying it,
// so a stop before the player's file is written still counts it, once.
TEST_F(SavedResultTest, AGameContinuedWhileThePlayersFileFailsToWriteCarriesItsResultsOn)
{
    fs::remove(savePath());
    gameServer_Zarvo& s = gameInPlay();
    const int mapId = s.levelScript().mapId;
    killedAfterTheSave(s, "win");
    ASSERT_FALSE(HasFatalFailure());
    stopGame();
    ASSERT_EQ(1, m_player->saveSettings());
    const Kept before = kept(mapId);
    Kept after = before;
    after.wins += 1, after.mapWins += 1;

    gameSaveFile::s_setWriteFunction(failingPlayersFileWrite);
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(after, kept(mapId)) << "counted in play";
    gameServer_Zarvo& resumed = newGame();
    ASSERT_EQ(1, resumed._readSaveGame(kMode));
    EXPECT_NE(std::string::npos, saved().find("result won")) << "the save it went on from\n" << saved();
    resumed.saveCurrentGame();
    gameServer_Zarvo::s_waitForWriter();
    EXPECT_NE(std::string::npos, saved().find("result won")) << "the game's own save\n" << saved();
    EXPECT_EQ(after, kept(mapId)) << "counted once in play";
    stopGame();
    gameSaveFile::s_setWriteFunction(nullptr);

    // The next start reads the file as the failed writes left it.
    ASSERT_EQ(1, m_player->loadSettings());
    ASSERT_EQ(before, kept(mapId));
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(after, kept(mapId));
    ASSERT_EQ(1, m_player->loadSettings());
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(after, kept(mapId)) << "once";
}

// While the player's file cannot be read the game plays on the defaults,
// which are never written: a win that the save carries stays in it, and in
// every save of the game resumed from it, until a start that reads the file
// again counts it, once.
TEST_F(SavedResultTest, AWinASaveCarriesStaysInItWhileThePlayersFileCannotBeRead)
{
    fs::remove(savePath());
    gameServer_Zarvo& s = gameInPlay();
    const int mapId = s.levelScript().mapId;
    killedAfterTheSave(s, "win");
    ASSERT_FALSE(HasFatalFailure());
    stopGame();
    const std::string carried = "result won mode 8 difficulty 0 level 1-1";
    ASSERT_NE(std::string::npos, saved().find(carried)) << saved();
    // The player's file as the run before the kill left it, then closed to
    // the program (a loop of links reads as root's chmod cannot).
    const std::string file = m_home + "/profiles/7.gvf";
    ASSERT_EQ(1, m_player->saveSettings());
    Kept after = kept(mapId);
    ++after.wins, ++after.mapWins;
    fs::rename(file, file + ".held");
    fs::create_symlink("7.gvf", file);
    m_player->loadSettings();
    ASSERT_EQ(0, m_player->saveSettings()) << "the file is left as it is";

    const std::vector<char> bytes = readBytes(savePath());
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(bytes, readBytes(savePath())) << "nothing is settled";
    // Resumed on its win and saved again.
    gameServer_Zarvo& resumed = newGame();
    ASSERT_EQ(1, resumed._readSaveGame(kMode));
    resumed.sendMessage(MSG_BEGIN_MODE, 0, 0, 0, nullptr, nullptr, 0);
    resumed.sendMessage(MSG_UNPAUSE, 0, 0, 0, nullptr, nullptr, 0);
    for (int f = 0; f < 10; ++f)
        ASSERT_EQ(1, frame(resumed));
    save(resumed);
    gameServer_Zarvo::s_waitForWriter();
    stopGame();
    EXPECT_NE(std::string::npos, saved().find(carried)) << saved();

    fs::remove(file);
    fs::rename(file + ".held", file);
    fileForgetUnreadable();  // a later start's, which reads it
    ASSERT_EQ(1, m_player->loadSettings());
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(after, kept(mapId));
    EXPECT_EQ(std::string::npos, saved().find("result ")) << saved();
    ASSERT_EQ(1, m_player->loadSettings());
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(after, kept(mapId)) << "once";
    EXPECT_EQ(1, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
}

// Wins decided while the player's file cannot be read are counted against
// the defaults the game plays on; the file holds a win of that level
// already. A new game then leaves their save as it is, unsaved itself. The
// next start that reads the file counts each win once against the file's
// own count, and only once the save holds those counts.
TEST_F(SavedResultTest, ResultsDecidedWhileThePlayersFileCannotBeReadCountOnceAgainstItWhenItCan)
{
    gameServer_Zarvo& first = savedGameInPlay();
    const int mapId = first.levelScript().mapId;
    playToResult(first, "win");
    ASSERT_FALSE(HasFatalFailure());
    stopGame();
    const Kept before = kept(mapId);
    ASSERT_EQ(1, before.wins);
    closeThePlayersFile();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(0, kept(mapId).wins) << "the defaults";

    gameServer_Zarvo& s = savedGameInPlay();
    winTwice(s);
    ASSERT_FALSE(HasFatalFailure());
    {
        LogText log;
        stopGame();
        EXPECT_EQ(2u, log.count("the win of level 1-1 stays in the saved game until the player's file can be written"))
            << log.text();
        EXPECT_FALSE(log.has("not kept")) << log.text();
    }
    const std::string carried = saved();
    const std::string win = "result won mode 8 difficulty 0 level 1-1";
    size_t wins = 0;
    for (size_t at = carried.find(win); at != std::string::npos; at = carried.find(win, at + 1))
        ++wins;
    ASSERT_EQ(2u, wins) << carried;
    const std::vector<char> bytes = readBytes(savePath());

    newGameSaved();
    EXPECT_EQ(1, gameServices::s_saveGameUnreadable(0, kMode)) << "the new game is not saved";
    stopGame();
    EXPECT_EQ(bytes, readBytes(savePath())) << "the save that carries the wins stays";

    openThePlayersFile();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(before, kept(mapId));
    // A save that cannot take the file's counts keeps them all for later.
    gameSaveFile::s_setWriteFunction(failingWrite);
    gameServices::s_refreshSaveGames(0);
    gameSaveFile::s_setWriteFunction(nullptr);
    EXPECT_EQ(before, kept(mapId));
    EXPECT_EQ(bytes, readBytes(savePath()));
    Kept after = before;
    after.wins += 2, after.mapWins += 2;
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(after, kept(mapId));
    EXPECT_EQ(std::string::npos, saved().find("result ")) << saved();
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(after, kept(mapId)) << "once";
    EXPECT_EQ(1, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
}

// A won game's end played while the player's file cannot be read leaves its
// save; a new game started in the same run does not replace it, and the
// next start that reads the file offers the won game at its last level.
TEST_F(SavedResultTest, AWonGamesSaveOutlivesANewGameWhileThePlayersFileCannotBeRead)
{
    closeThePlayersFile();
    ASSERT_FALSE(HasFatalFailure());
    gameServer_Zarvo& s = savedOnTheWonLastLevel();
    ASSERT_FALSE(HasFatalFailure());
    s.sendMessage(MSG_GAME_WIN, 0, 0, 0, nullptr, nullptr, 0);
    for (int f = 0; f < 10 && !s.isInState("Server_HighScore_Test"); ++f)
        ASSERT_EQ(1, frame(s));
    ASSERT_TRUE(s.isInState("Server_HighScore_Test")) << describePlay(s);
    stopGame();
    const std::vector<char> bytes = readBytes(savePath());
    ASSERT_FALSE(bytes.empty()) << "nothing ended the game in a file";

    newGameSaved();
    stopGame();
    EXPECT_EQ(bytes, readBytes(savePath()));

    openThePlayersFile();
    ASSERT_FALSE(HasFatalFailure());
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(1, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
    EXPECT_EQ("Server_LevelComplete", checkpoint());
    auto* p = dynamic_cast<Zarvo1_Profile*>(m_player->getSettings());
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, p->getLevelWins(kMode, 0, 4, 6)) << "the last level's win, once";
}

// The player's file written at once (a menu's change) lands after the older
// copy still queued for the writer, never under it.
TEST_F(SavedResultTest, APlayersFileWrittenAtOnceLandsAfterTheOlderCopyQueued)
{
    auto* settings = dynamic_cast<Zarvo1_Profile*>(m_player->getSettings());
    ASSERT_NE(nullptr, settings);
    const std::string file = m_home + "/profiles/7.gvf";
    ReleaseAtEnd releaseAtEnd;
    gameServer_Zarvo::s_waitForWriter();
    holdWrites(false);
    WriteQueue::s_beforeWait = [] { HeldWrites::release(); };
    settings->addLevelWin(kMode, 0, 1, 1);
    ASSERT_NE(0u, m_player->queueSaveSettings());
    settings->addLevelWin(kMode, 0, 1, 1);
    EXPECT_EQ(1, m_player->saveSettings());
    const std::vector<char> newer = readBytes(file);
    HeldWrites::release();
    gameServer_Zarvo::s_waitForWriter();
    WriteQueue::s_beforeWait = nullptr;
    EXPECT_EQ(newer, readBytes(file)) << "the older copy landed over the newer one";
    std::vector<bool> onMain;
    for (const HeldWrites::Written& w : HeldWrites::takeWritten())
        onMain.push_back(w.onMain);
    EXPECT_EQ((std::vector<bool> {false, true}), onMain) << "the queued copy first";
}

// Keeping a result queues, besides the player's file, a job that reads a
// save on the writer, and so takes the lock of the save files.
class ReadingSavesProfile : public gameServerProfile_Zarvo {
public:
    ReadingSavesProfile() : gameServerProfile_Zarvo(0) { }
    void save() override
    {
        gameServerProfile_Zarvo::save();
        WriteQueue::s_push([] { return gameServer_Zarvo::s_saveGameExists(0, kMode); });
        ++saves;
    }
    int saves = 0;
};

// A save carrying a result the profile keeps now: the save lets go of it
// only once the player's file is written, and that wait is made outside
// the save files' lock, which the writer's jobs may take (it hung there).
TEST_F(SavedResultTest, AResultKeptFromASaveWaitsForTheWriterOutsideTheSaveFilesLock)
{
    fs::remove(savePath());
    gameServer_Zarvo& s = gameInPlay();
    const int mapId = s.levelScript().mapId;
    Kept after = kept(mapId);
    ++after.wins, ++after.mapWins;
    killedAfterTheSave(s, "win");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(std::string::npos, saved().find("result won")) << saved();

    ReadingSavesProfile profile;
    ASSERT_EQ(1, newGame(&profile)._readSaveGame(kMode));
    EXPECT_GE(profile.saves, 1) << "the player's file was queued with the result";
    EXPECT_EQ(after, kept(mapId));
    EXPECT_EQ(std::string::npos, saved().find("result ")) << saved();
    stopGame();
}

// A level's result waits for its save on the file writer while the frames go
// on: nothing is written on the main thread, the state stays until the writer
// tells, and only then does the profile keep the result, its file written
// behind the save. A save that failed leaves the result to a later save.
TEST_F(SavedResultTest, AResultWaitsForItsSaveOnTheWriterAndIsKeptBehindIt)
{
    const struct {
        const char* result;
        const char* waitsIn;
        Kept added;
        bool saveFails;
        std::vector<std::string> written;  // after the release, in order
    } cases[] = {
        {"win", "Server_LevelWin", {1, 0, 0, 1, 0}, false, {"7.sav", "7.gvf"}},
        {"foul", "Server_LevelFoul", {0, 1, 1, 0, 1}, false, {"7.sav", "7.gvf"}},
        {"lost game", "Server_HideLevel_Lose", {0, 1, 1, 0, 1}, false, {"7.sav", "7.gvf"}},
        // The win waits for a save that carries it: the one at the level's end.
        {"win", "Server_LevelWin", {0, 0, 0, 0, 0}, true, {"7.sav"}},
        {"foul", "Server_LevelFoul", {0, 0, 0, 0, 0}, true, {"7.sav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.result) + (c.saveFails ? ", its save failing" : ""));
        gameServer_Zarvo& s = savedGameInPlay();
        const int mapId = s.levelScript().mapId;
        const Kept before = kept(mapId);
        Kept after = before;
        after.wins += c.added.wins, after.losses += c.added.losses, after.deaths += c.added.deaths;
        after.mapWins += c.added.mapWins, after.mapLosses += c.added.mapLosses;
        ReleaseAtEnd releaseAtEnd;
        holdWrites(c.saveFails);
        decide(s, c.result);
        ASSERT_FALSE(HasFatalFailure());
        // Until the result's save is with the writer (a lost game's after
        // the hide's delay), then on: the state waits for it.
        for (int f = 0; f < 60 * 30 && !(s.isInState(c.waitsIn) && WriteQueue::s_clockHeld()); ++f)
            ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
        ASSERT_TRUE(WriteQueue::s_clockHeld()) << "the result's save was queued: " << describePlay(s);
        for (int f = 0; f < 60; ++f)
            ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
        EXPECT_TRUE(s.isInState(c.waitsIn)) << describePlay(s);
        EXPECT_EQ(before, kept(mapId)) << "not kept before its save is written";
        std::vector<HeldWrites::Written> written = HeldWrites::takeWritten();
        for (const HeldWrites::Written& w : written)
            EXPECT_FALSE(w.onMain) << w.file << " written on the main thread";

        HeldWrites::release();
        const char* end = endOf(c.result);
        for (int f = 0; f < 60 * 30 && !s.isInState(end); ++f)
            ASSERT_EQ(1, frame(s));
        ASSERT_TRUE(s.isInState(end)) << describePlay(s);
        EXPECT_EQ(c.saveFails ? before : after, kept(mapId));
        gameServer_Zarvo::s_waitForWriter();
        const std::vector<HeldWrites::Written> more = HeldWrites::takeWritten();
        written.insert(written.end(), more.begin(), more.end());
        std::vector<std::string> files;
        for (const HeldWrites::Written& w : written) {
            EXPECT_FALSE(w.onMain) << w.file << " written on the main thread";
            files.push_back(w.file);
        }
        EXPECT_EQ(c.written, files);
        EXPECT_EQ(std::string(c.result) != "lost game", fs::exists(savePath())) << "a lost game goes after its loss";

        if (std::string(c.result) == "win") {
            // The level's end is saved behind it, and carries a win whose own
            // save failed until the profile keeps it.
            HeldWrites::s_failSaves = false;
            for (int f = 0; f < 60 * 30 && !s.isInState("Server_LevelComplete"); ++f)
                ASSERT_EQ(1, frame(s));
            EXPECT_EQ("Server_LevelComplete", checkpoint()) << saved();
            EXPECT_EQ(c.saveFails, saved().find("result won") != std::string::npos) << saved();
            // Kept at the frame after the writer reports that save written.
            ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
            Kept won = before;
            ++won.wins, ++won.mapWins;
            EXPECT_EQ(won, kept(mapId));
        }
    }
}

// The player pauses while the win's save is with the writer and quits to the
// stage map, then plays the same level and wins it again: the first win is
// kept once its save is written, whatever the server does meanwhile, and the
// second is saved with the count that includes the first.
TEST_F(SavedResultTest, AWinLeftWaitingForItsSaveIsKeptOnceAndBeforeTheNextWin)
{
    for (const bool releasedOnTheMap : {true, false}) {
        SCOPED_TRACE(releasedOnTheMap ? "written while the map shows" : "written while the next win waits");
        gameServer_Zarvo& s = savedGameInPlay();
        const int mapId = s.levelScript().mapId;
        const Kept before = kept(mapId);
        ReleaseAtEnd releaseAtEnd;
        holdWrites(false);
        decide(s, "win");
        runInto(s, "Server_LevelWin", 30);
        ASSERT_FALSE(HasFatalFailure()) << "waits for the writer";

        // "Quit to menu" from the pause: the client leaves the level.
        quitToMap(s);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(before, kept(mapId)) << "not kept before its save is written";
        if (releasedOnTheMap) {
            HeldWrites::release();
            gameServer_Zarvo::s_waitForWriter();
            for (int f = 0; f < 3; ++f)
                ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
            Kept first = before;
            ++first.wins, ++first.mapWins;
            EXPECT_EQ(first, kept(mapId)) << "kept once written, on the map";
            HeldWrites::hold();
        }

        // The same level again, won again.
        startFromTheMap(s);
        ASSERT_FALSE(HasFatalFailure());
        decide(s, "win");
        runInto(s, "Server_LevelWin", 30);
        ASSERT_FALSE(HasFatalFailure());
        HeldWrites::release();
        for (int f = 0; f < 60 * 30 && !s.isInState("Server_LevelWin_Vise"); ++f)
            ASSERT_EQ(1, frame(s));
        ASSERT_TRUE(s.isInState("Server_LevelWin_Vise")) << describePlay(s);
        gameServer_Zarvo::s_waitForWriter();
        Kept both = before;
        both.wins += 2, both.mapWins += 2;
        EXPECT_EQ(both, kept(mapId)) << "each win counted once";
        // The second win's save noted the first as kept: a kill after it
        // and the next start would keep nothing more.
        const std::string noted = "result won mode 8 difficulty 0 level 1-1 map " + std::to_string(mapId) + " count " +
            std::to_string(before.wins + before.mapWins + 2);
        EXPECT_NE(std::string::npos, saved().find(noted)) << saved();
        gameServices::s_refreshSaveGames(0);
        EXPECT_EQ(both, kept(mapId));
    }
}

// The lost game's save fails (the disk is full): the game saved before it
// must not stay to be offered with its loss counted, whether the program is
// killed before the profile keeps the loss or not.
TEST_F(SavedResultTest, ALostGameWhoseSaveFailsLeavesNoGameToResume)
{
    enum { NOT_KILLED, KILLED_REMOVAL_WRITTEN, KILLED_REMOVAL_QUEUED };
    const char* const names[] = {"not killed", "killed before the record, the removal written",
        "killed before the record, the removal still queued"};
    for (const int kill : {NOT_KILLED, KILLED_REMOVAL_WRITTEN, KILLED_REMOVAL_QUEUED}) {
        SCOPED_TRACE(names[kill]);
        fs::remove(savePath());
        gameServer_Zarvo& s = gameInPlay();
        save(s);
        ASSERT_EQ(1, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr)) << "a game to resume";
        const int mapId = s.levelScript().mapId;
        const Kept before = kept(mapId);
        Kept lost = before;
        ++lost.losses, ++lost.deaths, ++lost.mapLosses;
        gameSaveFile::s_setWriteFunction(failingWrite);
        if (kill == NOT_KILLED)
            playToResult(s, "lost game");
        else
            killedAfterTheSave(s, "lost game", kill == KILLED_REMOVAL_WRITTEN ? WRITER_AT_ONCE : WRITER_BEHIND);
        ASSERT_FALSE(HasFatalFailure());
        gameSaveFile::s_setWriteFunction(nullptr);
        gameServices::s_refreshSaveGames(0);
        if (kill != KILLED_REMOVAL_QUEUED) {
            EXPECT_FALSE(fs::exists(savePath())) << "the game saved before the loss went first";
            EXPECT_EQ(0, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
            EXPECT_EQ(kill == NOT_KILLED ? lost : before, kept(mapId));
            continue;
        }
        // Killed before the writer removed it, the game saved before the
        // loss stays with the loss uncounted: resumed and lost again, the
        // loss counts once.
        EXPECT_EQ(before, kept(mapId));
        gameServer_Zarvo& resumed = resumedInPlay();
        ASSERT_TRUE(resumed.isInState("Server_Play"));
        playToResult(resumed, "lost game");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(fs::exists(savePath()));
        EXPECT_EQ(lost, kept(mapId));
    }
}

// A foul's or a win's save fails (the disk is full) and the game saved a few
// seconds before it stays, to be resumed: the profile keeps the result only
// with a save that carries it, so the result counts once, whether the older
// save is resumed and the result played again, or a later save carries it.
TEST_F(SavedResultTest, AResultWhoseSaveFailsCountsOnceWhicheverSaveIsResumed)
{
    const struct {
        const char* result;
        Kept added;
    } cases[] = {
        {"win", {1, 0, 0, 1, 0}},
        {"foul", {0, 1, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        for (const bool laterSave : {false, true}) {
            SCOPED_TRACE(std::string(c.result) + (laterSave ? ", then a save that works" : ", no save after it"));
            fs::remove(savePath());
            gameServer_Zarvo& s = gameInPlay();
            save(s);
            const int mapId = s.levelScript().mapId;
            const Kept before = kept(mapId);
            Kept after = before;
            after.wins += c.added.wins, after.losses += c.added.losses, after.deaths += c.added.deaths;
            after.mapWins += c.added.mapWins, after.mapLosses += c.added.mapLosses;
            gameSaveFile::s_setWriteFunction(failingWrite);
            playToResult(s, c.result);
            gameSaveFile::s_setWriteFunction(nullptr);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(before, kept(mapId)) << "only the game before the result is on disk";
            if (laterSave)
                save(s);
            // The next start, then the game on disk resumed and played to
            // the same result where it was not played yet.
            gameServices::s_refreshSaveGames(0);
            EXPECT_EQ(laterSave ? after : before, kept(mapId));
            if (laterSave) {
                ASSERT_EQ(1, newGame()._readSaveGame(kMode));
            } else {
                gameServer_Zarvo& resumed = resumedInPlay();
                ASSERT_TRUE(resumed.isInState("Server_Play"));
                playToResult(resumed, c.result);
                ASSERT_FALSE(HasFatalFailure());
            }
            EXPECT_EQ(after, kept(mapId));
        }
    }
}

// Results in a row on a full disk: every result's own save fails, and so do
// the saves between them. Each waits in the list, and the first save that
// is written (room again) keeps them all, in order and once. Killed after
// that save is written, or after the profile kept them, the next start
// counts none twice. Past eight, the oldest are dropped (logged) and the
// eight newest are kept.
TEST_F(SavedResultTest, ResultsWhoseSavesFailInARowAreEachKeptOnce)
{
    const std::vector<std::vector<std::string>> runs = {
        {"win", "win"},
        {"win", "foul"},
        {"foul", "win"},
        {"win", "win", "win"},
        {"win", "foul", "win"},
        // The wins after a dropped win counted it as kept before them.
        {"win", "foul", "win", "win", "win", "win", "win", "win", "win"},
        {"win", "win", "foul", "win", "win", "win", "win", "win", "win", "foul"},
    };
    enum { NOT_KILLED, KILLED_AFTER_THE_SAVE, KILLED_AFTER_THE_KEEP };
    const size_t most = gameResultLife::MAX_WAITING;
    for (const std::vector<std::string>& run : runs) {
        const size_t dropped = run.size() > most ? run.size() - most : 0;
        for (const int kill : {NOT_KILLED, KILLED_AFTER_THE_SAVE, KILLED_AFTER_THE_KEEP}) {
            SCOPED_TRACE(::testing::PrintToString(run) + " kill " + std::to_string(kill));
            gameServer_Zarvo& s = savedGameInPlay();
            const int mapId = s.levelScript().mapId;
            const Kept before = kept(mapId);
            Kept after = before;
            for (size_t i = dropped; i < run.size(); ++i) {
                const std::string& result = run[i];
                if (result == "win")
                    ++after.wins, ++after.mapWins;
                else
                    ++after.losses, ++after.deaths, ++after.mapLosses;
            }
            const auto playRun = [&] {
                gameSaveFile::s_setWriteFunction(failingWrite);
                for (size_t i = 0; i < run.size(); ++i) {
                    if (i > 0)
                        playAgain(s);
                    ASSERT_FALSE(HasFatalFailure());
                    playToResult(s, run[i]);
                    ASSERT_FALSE(HasFatalFailure());
                }
                EXPECT_EQ(before, kept(mapId)) << "no save that carries them was written";
                gameSaveFile::s_setWriteFunction(nullptr);
                // The writer's save carries them all.
                s.sendMessage(MSG_SAVE_GAME_ASYNC, 0, 0, kMode, nullptr, nullptr, 0);
                gameServer_Zarvo::s_waitForWriter();
                if (kill == KILLED_AFTER_THE_SAVE)
                    raise(SIGKILL);
                ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
                gameServer_Zarvo::s_waitForWriter();
                if (kill == KILLED_AFTER_THE_KEEP)
                    raise(SIGKILL);
            };
            if (kill == NOT_KILLED) {
                const LogText log;
                playRun();
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(dropped, log.count("the win of level 1-1 cannot be kept: 8 results wait")) << log.text();
                EXPECT_EQ(after, kept(mapId)) << "kept with the writer's save";
                for (int f = 0; f < 10; ++f)
                    ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
                EXPECT_EQ(after, kept(mapId)) << "and once";
            } else {
                const pid_t child = fork();
                ASSERT_NE(-1, child);
                if (child == 0) {
                    playRun();
                    _exit(0);
                }
                int status = 0;
                ASSERT_EQ(child, waitpid(child, &status, 0));
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed";
                // What the killed run left in the player's file.
                ASSERT_EQ(1, m_player->loadSettings());
                EXPECT_EQ(kill == KILLED_AFTER_THE_KEEP ? after : before, kept(mapId));
            }
            gameServices::s_refreshSaveGames(0);
            EXPECT_EQ(after, kept(mapId)) << "the next start";
            EXPECT_EQ(std::string::npos, saved().find("result ")) << saved();
            stopGame();
        }
    }
}

// A lost game ends a run of failed saves: the results before it are kept
// with its loss, each once, and no game is left to resume.
TEST_F(SavedResultTest, ALostGameAfterResultsWhoseSavesFailedKeepsThemAll)
{
    gameServer_Zarvo& s = savedGameInPlay();
    const int mapId = s.levelScript().mapId;
    Kept after = kept(mapId);
    after.wins += 2, after.mapWins += 2;
    ++after.losses, ++after.deaths, ++after.mapLosses;
    gameSaveFile::s_setWriteFunction(failingWrite);
    playToResult(s, "win");
    for (const char* result : {"win", "lost game"}) {
        ASSERT_FALSE(HasFatalFailure());
        playAgain(s);
        ASSERT_FALSE(HasFatalFailure());
        playToResult(s, result);
    }
    ASSERT_FALSE(HasFatalFailure());
    gameSaveFile::s_setWriteFunction(nullptr);
    EXPECT_EQ(after, kept(mapId));
    EXPECT_FALSE(fs::exists(savePath()));
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(after, kept(mapId));
}

// The adventure is won while the disk is full: its save goes, so the wins
// whose saves failed have no save to come and none to be played again from;
// the profile keeps them with the game's win, and the next start adds none.
TEST_F(SavedResultTest, AWonGameKeepsTheResultsWhoseSavesFailed)
{
    gameServer_Zarvo& s = savedGameInPlay();
    const int mapId = s.levelScript().mapId;
    Kept after = kept(mapId);
    after.wins += 2, after.mapWins += 2;
    gameSaveFile::s_setWriteFunction(failingWrite);
    winTwice(s);
    ASSERT_FALSE(HasFatalFailure());
    s.sendMessage(MSG_GAME_WIN, 0, 0, 0, nullptr, nullptr, 0);
    for (int f = 0; f < 10 && !s.isInState("Server_HighScore_Test"); ++f)
        ASSERT_EQ(1, frame(s));
    ASSERT_TRUE(s.isInState("Server_HighScore_Test")) << describePlay(s);
    gameServer_Zarvo::s_waitForWriter();
    gameSaveFile::s_setWriteFunction(nullptr);
    EXPECT_EQ(after, kept(mapId));
    EXPECT_FALSE(fs::exists(savePath()));
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(after, kept(mapId));
}

// The won game's save goes once the player's file holding the game's end
// (the win, the lives bonus, the high-score entry, which the client puts in
// the records) is written: not at the Victory's end, and not when that file
// cannot be written, so that a stop before it resumes the game on its end.
// A player's file the writer never gets: queueing it was turned down (its
// encoding failed).
class TurnedDownProfile : public gameServerProfile_Zarvo {
public:
    TurnedDownProfile() : gameServerProfile_Zarvo(0) { }
    int queueSave(uint32_t* ticket) override { return (*ticket = 0); }
};

TEST_F(SavedResultTest, AWonGamesSaveGoesOnlyBehindAPlayersFileHoldingItsEnd)
{
    enum { WRITTEN, WRITE_FAILS, TURNED_DOWN };
    const char* const names[] = {
        "the player's file is written", "the player's file cannot be written", "the player's file is turned down"};
    for (const int file : {WRITTEN, WRITE_FAILS, TURNED_DOWN}) {
        SCOPED_TRACE(names[file]);
        const bool fileFails = file != WRITTEN;
        if (file == TURNED_DOWN)
            m_gameProfile.reset(new TurnedDownProfile);
        gameServer_Zarvo& s = savedGameInPlay();
        playToResult(s, "win");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(fs::exists(savePath()));
        // What the client's Victory and high-score test put in the records.
        Zarvo1_Adventure* won = adventure();
        ASSERT_NE(nullptr, won);
        won->m_wonGame = s.progress().gameNumber;
        won->m_wonGameDifficulty = 0;
        won->endWonGame(s.progress().gameNumber, 0);
        if (file == WRITE_FAILS)
            gameSaveFile::s_setWriteFunction(failingWrite);
        s.sendMessage(MSG_GAME_WIN, 0, 0, 0, nullptr, nullptr, 0);
        for (int f = 0; f < 10 && !s.isInState("Server_GameWin"); ++f)
            ASSERT_EQ(1, frame(s));
        ASSERT_TRUE(s.isInState("Server_GameWin")) << describePlay(s);
        gameServer_Zarvo::s_waitForWriter();
        EXPECT_TRUE(fs::exists(savePath())) << "before the high-score test";
        for (int f = 0; f < 10 && !s.isInState("Server_HighScore_Test"); ++f)
            ASSERT_EQ(1, frame(s));
        ASSERT_TRUE(s.isInState("Server_HighScore_Test")) << describePlay(s);
        gameServer_Zarvo::s_waitForWriter();
        EXPECT_EQ(fileFails, fs::exists(savePath()));
        // Stopped there: the next start finds the player's file as the disk
        // holds it.
        stopGame();
        gameSaveFile::s_setWriteFunction(nullptr);
        ASSERT_EQ(1, m_player->loadSettings());
        gameServices::s_refreshSaveGames(0);
        EXPECT_EQ(fileFails ? 1 : 0, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
    }
}

// A lost game's save carries the loss until the player's file that counts
// it is written: turned down, the save stays, and the next start counts the
// loss once and offers no game.
TEST_F(SavedResultTest, ALostGamesSaveStaysWhileThePlayersFileCountingItIsTurnedDown)
{
    m_gameProfile.reset(new TurnedDownProfile);
    gameServer_Zarvo& s = savedGameInPlay();
    const int mapId = s.levelScript().mapId;
    ASSERT_EQ(1, m_player->saveSettings());
    Kept lost = kept(mapId);
    ++lost.losses, ++lost.deaths, ++lost.mapLosses;
    playToResult(s, "lost game");
    ASSERT_FALSE(HasFatalFailure());
    stopGame();
    EXPECT_NE(std::string::npos, saved().find("result lost")) << saved();

    ASSERT_EQ(1, m_player->loadSettings());
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(lost, kept(mapId));
    EXPECT_EQ(0, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
    ASSERT_EQ(1, m_player->loadSettings());
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(lost, kept(mapId)) << "once";
}

// A stop between the player's file that holds a won game's end and the
// save's removal leaves a save that is over: it is neither offered nor
// resumed, and the next start removes it. Any other save stays.
TEST_F(SavedResultTest, AWonGamesSaveBesideItsEndIsOver)
{
    gameServer_Zarvo& s = savedOnTheWonLastLevel();
    ASSERT_FALSE(HasFatalFailure());
    const int32_t game = s.progress().gameNumber;
    stopGame();
    const std::vector<char> bytes = readBytes(savePath());
    const struct {
        const char* what;
        int32_t won, difficulty, ended;
        bool over;
    } cases[] = {
        {"its whole end kept", game, 0, game, true},
        {"only its win kept", game, 0, -1, false},
        {"another game's end kept", game + 1, 0, game + 1, false},
        {"its end at another difficulty kept", game, 1, game, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(savePath(), bytes);
        Zarvo1_Adventure* record = adventure();
        ASSERT_NE(nullptr, record);
        record->m_wonGame = c.won;
        record->m_wonGameDifficulty = c.difficulty;
        record->m_endedGame = c.ended;
        EXPECT_EQ(!c.over, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr) == 1);
        EXPECT_EQ(!c.over, gameServer_Zarvo::s_saveGameInPlay(0, kMode) == 1);
        EXPECT_EQ(!c.over, newGame()._readSaveGame(kMode) == 1);
        stopGame();
        EXPECT_EQ(bytes, readBytes(savePath())) << "a lookup only reads";
        gameServices::s_refreshSaveGames(0);
        EXPECT_EQ(!c.over, fs::exists(savePath()));
    }
}

// A won game ends; one flipped bit or a lost value takes the player's game
// counter back to that game's number. The next game takes a number past the
// won game's, so its own win is not taken as counted; and a save whose
// number names the ended game (a damaged file can give it again), saved in
// play and left, is offered at the next start, not removed as the won game's.
TEST_F(SavedResultTest, AGameTakingAnEndedGamesNumberAgainIsOfferedAtTheNextStart)
{
    gameServer_Zarvo& s = savedOnTheWonLastLevel();
    ASSERT_FALSE(HasFatalFailure());
    const int32_t game = s.progress().gameNumber;
    // What the client's Victory and high-score test put in the records.
    Zarvo1_Adventure* record = adventure();
    ASSERT_NE(nullptr, record);
    record->m_wonGame = game;
    record->m_wonGameDifficulty = 0;
    record->endWonGame(game, 0);
    s.sendMessage(MSG_GAME_WIN, 0, 0, 0, nullptr, nullptr, 0);
    for (int f = 0; f < 10 && !s.isInState("Server_HighScore_Test"); ++f)
        ASSERT_EQ(1, frame(s));
    ASSERT_TRUE(s.isInState("Server_HighScore_Test")) << describePlay(s);
    gameServer_Zarvo::s_waitForWriter();
    ASSERT_FALSE(fs::exists(savePath())) << "the won game ended";
    stopGame();
    ASSERT_EQ(1, m_player->saveSettings());
    ASSERT_EQ(1, m_player->loadSettings());
    adventure()->m_gameId = game;

    gameInPlay();
    EXPECT_GT(m_game->progress().gameNumber, game);
    EXPECT_FALSE(adventure()->isWonGame(m_game->progress().gameNumber, 0)) << "its win is its own";
    m_game->progress().gameNumber = game;
    save(*m_game);
    gameServer_Zarvo::s_waitForWriter();
    stopGame();
    const std::vector<char> bytes = readBytes(savePath());
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(1, m_player->loadSettings());
    ASSERT_TRUE(adventure()->isEndedGame(game, 0));
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(bytes, readBytes(savePath()));
    EXPECT_EQ(1, gameServer_Zarvo::s_testSaveGame(0, kMode, nullptr));
    EXPECT_EQ(1, newGame()._readSaveGame(kMode));
}

// The program ends while a result's save is with the writer, the level still
// showing it or already left: the server's end waits for the save and the
// profile keeps the result before the player's file is written at exit.
TEST_F(SavedResultTest, TheEndKeepsAResultWhoseSaveIsStillWriting)
{
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "its level left" : "its level still showing");
        gameServer_Zarvo& s = savedGameInPlay();
        const int mapId = s.levelScript().mapId;
        Kept after = kept(mapId);
        ++after.wins, ++after.mapWins;
        ReleaseAtEnd releaseAtEnd;
        holdWrites(false);
        WriteQueue::s_beforeWait = [] { HeldWrites::release(); };
        decide(s, "win");
        runInto(s, "Server_LevelWin", 30);
        ASSERT_FALSE(HasFatalFailure());
        if (left)
            quitToMap(s);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(after.wins - 1, kept(mapId).wins) << "its save is still held";
        stopGame();
        WriteQueue::s_beforeWait = nullptr;
        EXPECT_EQ(after, kept(mapId));
        gameServices::s_refreshSaveGames(0);
        EXPECT_EQ(after, kept(mapId)) << "once";
    }
}

// The win's save fails for a moment (the disk full, then room): the
// writer's save made by "Save and quit" carries it and is written, so the
// win is kept as the game ends; a new game winning 1-1 again counts a
// second win, and the next start nothing more.
TEST_F(SavedResultTest, AWinWhoseSaveFailedIsKeptByTheWritersSaveAtSaveAndQuit)
{
    gameServer_Zarvo& s = savedGameInPlay();
    const int mapId = s.levelScript().mapId;
    const Kept before = kept(mapId);
    gameSaveFile::s_setWriteFunction(failingWrite);
    playToResult(s, "win");
    ASSERT_FALSE(HasFatalFailure());
    gameSaveFile::s_setWriteFunction(nullptr);
    EXPECT_EQ(before, kept(mapId));
    s.sendMessage(MSG_SAVE_GAME_ASYNC, 0, 0, kMode, nullptr, nullptr, 0);
    stopGame();
    Kept won = before;
    ++won.wins, ++won.mapWins;
    EXPECT_EQ(won, kept(mapId)) << "kept as the game ended";

    gameServer_Zarvo& again = gameInPlay();
    playToResult(again, "win");
    ASSERT_FALSE(HasFatalFailure());
    ++won.wins, ++won.mapWins;
    EXPECT_EQ(won, kept(mapId)) << "two wins";
    stopGame();
    gameServices::s_refreshSaveGames(0);
    EXPECT_EQ(won, kept(mapId));
}

// A game saved on a map the player has not reached (an earlier build's save,
// say) opens that map once it is resumed, as a level loaded afresh does.
TEST_F(SavedResultTest, AResumedGameOpensTheMapOfItsLevel)
{
    gameServer_Zarvo& s = savedGameInPlay();
    const int mapId = s.levelScript().mapId;
    stopGame();
    auto* settings = dynamic_cast<Zarvo1_Profile*>(m_player->getSettings());
    ASSERT_NE(nullptr, settings);
    ASSERT_NE(nullptr, settings->mapStats(mapId));
    settings->mapStats(mapId)->reached = false;
    ASSERT_EQ(1, newGame()._readSaveGame(kMode));
    EXPECT_TRUE(settings->mapStats(mapId)->reached);
    gameServer_Zarvo::s_waitForWriter();
    ASSERT_EQ(1, m_player->loadSettings());
    settings = dynamic_cast<Zarvo1_Profile*>(m_player->getSettings());
    ASSERT_NE(nullptr, settings);
    EXPECT_TRUE(settings->mapStats(mapId)->reached) << "in the player's file";
}

// Survival's end goes the way of the adventure's lost game: the save holds
// only the loss until the profile keeps it, so a kill between the two leaves
// the loss to the next start, and no game is offered either way.
TEST_F(SavedResultTest, SurvivalsEndIsSavedWithItsLossThenRemovedOnceTheProfileKeepsIt)
{
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed between the save and the record" : "not killed");
        gameServer_Zarvo* survival = &survivalInPlay();
        ASSERT_FALSE(HasFailure());
        const int mode = survival->getGameMode();
        char path[512];
        ASSERT_EQ(1, gameServer_Zarvo::s_getSaveGamePath(0, mode, path));
        survival->sendMessage(MSG_SAVE_GAME, 0, 0, mode, nullptr, nullptr, 0);
        ASSERT_EQ(1, gameServer_Zarvo::s_testSaveGame(0, mode, nullptr)) << "a game in play";
        const int mapId = survival->levelScript().mapId;
        const Kept before = kept(mapId);
        Kept after = before;
        ++after.deaths, ++after.mapLosses;

        const auto playToEnd = [&] {
            survival->stateMachine()->csQueueSetState("Server_LevelLosing");
            ASSERT_EQ(1, survival->updateFrame(1.0f / 60.0f));
            for (int p = 0; p < GAME_PATH_COUNT; ++p)
                while (survival->chains()[p].head)
                    survival->_removePiece(&survival->chains()[p], survival->chains()[p].head);
            survival->_freeAllPowerups();
            for (int f = 0; f < 60 * 30 && !survival->isInState("Server_HideLevel_Lose"); ++f)
                ASSERT_EQ(1, frame(*survival));
            ASSERT_TRUE(survival->isInState("Server_HideLevel_Lose")) << describePlay(*survival);
            survival->postMessage(MSG_HIDE_LEVEL_DONE, 0, 0, 0, nullptr, nullptr, 0);
            for (int f = 0; f < 10 && !survival->isInState("Server_SurvivalComplete"); ++f)
                ASSERT_EQ(1, frame(*survival));
            ASSERT_TRUE(survival->isInState("Server_SurvivalComplete"));
            // The save's removal follows the loss on the writer.
            gameServer_Zarvo::s_waitForWriter();
        };
        if (killed) {
            const pid_t child = fork();
            ASSERT_NE(-1, child);
            if (child == 0) {
                setenv("ZARVO2_STOP_AFTER_RESULT_SAVE", "lost game", 1);
                playToEnd();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "stopped after the save";
            EXPECT_EQ(before, kept(mapId)) << "the profile did not keep it yet";
            std::string text;
            ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(path, &text));
            EXPECT_NE(std::string::npos, text.find("result lost mode " + std::to_string(mode))) << text;
            EXPECT_NE(std::string::npos, text.find(" game over")) << text;
        } else {
            playToEnd();
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(0, survival->score().gameStats.fouls) << "the end is no foul";
            EXPECT_EQ(after, kept(mapId));
            EXPECT_FALSE(fs::exists(path));
        }
        // The next start keeps the loss once and offers nothing.
        gameServices::s_refreshSaveGames(0);
        EXPECT_EQ(0, gameServer_Zarvo::s_testSaveGame(0, mode, nullptr));
        EXPECT_EQ(0, gameServer_Zarvo::s_testSaveGame(0, mode, nullptr));
        EXPECT_EQ(after, kept(mapId));
        EXPECT_FALSE(fs::exists(path)) << "a lost game is not kept";
    }
}

}  // namespace

namespace {

// Survival left from its menu while the chain runs into the hole (the head
// ball is all that is left): the game continued from that save goes on with
// the loss under way, to the end it had, and never plays a new chain that
// ends by itself.
TEST_F(SaveGameTest, SurvivalSavedAsTheChainEntersTheHoleResumesWithItsLossUnderWay)
{
    const auto total = [](gameServer_Zarvo& s) {
        int n = 0;
        for (int count : s.progress().pieceCount)
            n += count;
        return n;
    };
    gameServer_Zarvo& s = survivalInPlay();
    ASSERT_FALSE(HasFailure());
    const int mode = s.getGameMode();
    for (int f = 0; f < 60 * 3; ++f)
        ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
    s.stateMachine()->csQueueSetState("Server_LevelLosing");
    for (int f = 0; f < 60 * 30 && (total(s) > 1 || !s.isInState("Server_LevelLosing")); ++f)
        ASSERT_EQ(1, s.updateFrame(1.0f / 60.0f));
    ASSERT_EQ(1, total(s)) << describePlay(s);
    s.score().levelStats.shotsFired = 15;
    s.sendMessage(MSG_SAVE_GAME, 0, 0, mode, nullptr, nullptr, 0);
    char path[gameServer_Zarvo::SAVE_PATH_SIZE];
    ASSERT_EQ(1, gameServer_Zarvo::s_getSaveGamePath(0, mode, path));
    std::string text;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(path, &text));
    EXPECT_NE(std::string::npos, text.find("checkpoint Server_LevelLosing_Resume ")) << text;

    gameServer_Zarvo& resumed = newSurvivalGame();
    ASSERT_EQ(1, resumed._readSaveGame(mode));
    resumed.sendMessage(MSG_BEGIN_MODE, 0, 0, 0, nullptr, nullptr, 0);
    resumed.sendMessage(MSG_UNPAUSE, 0, 0, 0, nullptr, nullptr, 0);
    std::vector<std::string> states;
    int most = 0;
    for (int f = 0; f < 60 * 10 && !resumed.isInState("Server_HideLevel_Lose"); ++f) {
        ASSERT_EQ(1, resumed.updateFrame(1.0f / 60.0f));
        const std::string now = resumed.stateMachine()->getCurrentState(0)->name();
        if (states.empty() || states.back() != now)
            states.push_back(now);
        most = std::max(most, total(resumed));
    }
    EXPECT_TRUE(resumed.isInState("Server_HideLevel_Lose")) << ::testing::PrintToString(states);
    EXPECT_EQ(states.end(), std::find(states.begin(), states.end(), "Server_Play"))
        << "played on: " << ::testing::PrintToString(states);
    EXPECT_LE(most, 1) << "no new chain rolls in";
    resumed.postMessage(MSG_HIDE_LEVEL_DONE, 0, 0, 0, nullptr, nullptr, 0);
    // The end waits, frames going on, for its loss's save, as a fixed-step
    // run's clock waits for it.
    for (int f = 0; f < 10 && !resumed.isInState("Server_SurvivalComplete"); ++f) {
        ASSERT_EQ(1, resumed.updateFrame(1.0f / 60.0f));
        if (WriteQueue::s_clockHeld())
            gameServer_Zarvo::s_waitForWriter();
    }
    EXPECT_TRUE(resumed.isInState("Server_SurvivalComplete"));
    EXPECT_EQ(15, resumed.score().levelStats.shotsFired) << "the shots of the game saved";
}

}  // namespace
