// Saving a game in play and resuming it: the file's place, its round trip
// through a fresh server, damaged files, and a kill in the middle of a write.
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/random.h"
#include "engine/platform/thread.h"
#include "engine/runtime/gamecentertransaction.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "game/server/gameserver_zarvo_savegame.h"
#include "game/server/gameserver_zarvo_savegame_file.h"
#include "game/server/gameserverprofile_zarvo.h"
#include "game/server/zarvo1profile.h"
#include "platform/app/bundle.h"
#include "tests/engine/gfx/recordingdriver.h"
#include "tests/engine/platform/temporaryfiles.h"
#include "tests/engine/ui/uienginehost.h"
#include "tests/game/server/documentsfixture.h"
#include "tests/game/server/levelplayer.h"
#include "tests/game/server/playfixture.h"
#include "tests/game/server/saveimage.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

    gameServer_Zarvo& newGame()
    {
        stopGame();
        m_game.reset(new ScriptedServer<gameServer_Zarvo>("data/scripts/state/gsvadventure.sm"));
        attachServer(*m_game, m_gameProfile.get());
        return *m_game;
    }

    void stopGame()
    {
        if (m_game)
            m_game->shutdown();
        m_game.reset();
    }

    // Level 1-1 started and played until balls roll and a coin falls.
    gameServer_Zarvo& gameInPlay()
    {
        gameServer_Zarvo& s = newGame();
        randomSeed(11);
        s.sendMessage(MSG_SET_DIFFICULTY, 0, 0, 0, nullptr, nullptr, 0);
        s.sendMessage(MSG_SET_STAGE, 0, 0, 1, nullptr, reinterpret_cast<void*>(intptr_t(1)), 0);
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
    const Snapshot after = Snapshot::of(resumed);
    EXPECT_EQ(before.chains, after.chains);
    EXPECT_EQ(before.score, after.score);
    EXPECT_EQ(before.lives, after.lives);
    EXPECT_EQ(before.coins, after.coins);
    EXPECT_EQ(before.bullet, after.bullet);
    EXPECT_EQ(before.next, after.next);
    EXPECT_EQ(before.powerups, after.powerups);
    EXPECT_EQ(timed.events, after.events);
    EXPECT_EQ(before.stage, after.stage);
    EXPECT_EQ(before.level, after.level);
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
    gameServer_Zarvo::s_joinSaveThread();
    int done = 0;
    for (const ClientMessage& m : takeClientMessages())
        if (m.type == EV_SAVE_DONE) {
            EXPECT_EQ(SAVE_OK, m.b);
            ++done;
        }
    EXPECT_EQ(2, done) << "each save answers for itself";
    EXPECT_EQ(1, gameServer_Zarvo::s_saveGameExists(0, kMode));
    EXPECT_EQ(1, gameServer_Zarvo::s_hasSaveGame(0, kMode));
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

TEST_F(SaveGameTest, ASaveThreadThatCannotStartStillAnswersTheClients)
{
    gameServer_Zarvo& s = gameInPlay();
    takeClientMessages();
    int (*const start)(Thread*) = gameServer_Zarvo::s_startThread;
    gameServer_Zarvo::s_startThread = [](Thread*) { return 0; };
    s.sendMessage(MSG_SAVE_GAME_ASYNC, 0, 0, kMode, nullptr, nullptr, 0);
    gameServer_Zarvo::s_startThread = start;
    gameServer_Zarvo::s_joinSaveThread();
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

}  // namespace
