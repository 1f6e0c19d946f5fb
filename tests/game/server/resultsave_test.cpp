// A level's result and the saved game agree at every moment: the save that
// matches a result is written before the profile keeps it (or, for a lost
// game, the save goes first), and a game resumed from such a save does not
// count its result again.
#include "tests/game/server/playfixture.h"

#include "engine/state/statemachine.h"

#include <algorithm>

namespace {

// Saves and deletions land in the profile's call list, so their order
// against the profile's results shows.
class SavingServer : public ScriptedServer<gameServer_Zarvo> {
public:
    SavingServer(std::string script, std::vector<std::string>* calls)
        : ScriptedServer<gameServer_Zarvo>(std::move(script)), m_calls(calls)
    {
    }
    int _saveNow() override
    {
        record(failSaves ? "failed to save '" : "saved '");
        return failSaves ? 0 : 1;
    }
    // The result's save, which the writer reports at once here.
    void _startResultSave() override { record(failSaves ? "failed to save '" : "saved '"); }
    int _pollResultSave(bool) override { return failSaves ? 0 : 1; }
    // Handed to the save thread, which writes it behind every save before it.
    int _startSaveThread(bool) override
    {
        record("queued '");
        return 1;
    }
    void record(const std::string& what)
    {
        m_calls->push_back(what + s_checkpointName() + "' " + std::to_string(progress().stage) + "-" +
            std::to_string(progress().level) + " lives " + std::to_string(score().lives) + " score " +
            std::to_string(score().score) + carried());
    }
    std::string carried() const
    {
        const gamePendingResult& r = levelResult.held;
        if (r.kind == RESULT_NONE)
            return "";
        return std::string(" with ") + (r.kind == RESULT_WON ? "win" : "loss") + " count " +
            std::to_string(r.countBefore) + ((r.flags & RF_GAME_OVER) ? " game over" : "");
    }
    void _deleteSaveGame(int, uint32_t) override { m_calls->push_back("deleted"); }
    bool failSaves = false;

private:
    std::vector<std::string>* m_calls;
};

class ResultSaveTest : public PlayTest {
protected:
    SavingServer& start()
    {
        writeLineLevel();
        // A second level, so a won first one is followed by a level.
        write("data/levels/adv/level_1_2.lvl", readText(m_root + "/data/levels/adv/level_1_1.lvl"));
        const std::string text = readText(std::string(ZARVO_TEST_SOURCE_DIR) + "/data/scripts/state/gsvadventure.sm");
        m_server.reset(new SavingServer(write("data/scripts/state/gsvadventure.sm", text), &m_profile.calls));
        attachServer(*m_server);
        EXPECT_EQ(1, m_server->_loadDifficulty(0));
        m_server->progress().stage = 1;
        m_server->progress().level = 1;
        m_server->score().lives = 1;
        post(MSG_START_GAME);
        EXPECT_TRUE(runTo("Server_Play"));
        return *m_server;
    }

    void TearDown() override
    {
        if (m_server)
            m_server->shutdown();
        m_server.reset();
        PlayTest::TearDown();
    }

    bool runTo(const char* state, int limit = 500)
    {
        for (int i = 0; i < limit && !m_server->isInState(state); ++i)
            if (m_server->updateFrame(kStep) != 1)
                return false;
        return m_server->isInState(state);
    }

    void post(int type) { m_server->postMessage(type, 0, 0, 0, nullptr, nullptr, 0); }

    void emptyField(bool won)
    {
        if (won)
            m_server->score().levelStats.ballsDestroyed = m_server->levelScript().winCondition;
        gameChain& c = m_server->chains()[0];
        while (c.head)
            m_server->_removePiece(&c, c.head);
    }

    // The calls from the first one starting with prefix on.
    std::vector<std::string> callsFrom(const std::string& prefix) const
    {
        const auto& calls = m_profile.calls;
        auto at =
            std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        std::vector<std::string> out(at, calls.end());
        out.erase(std::remove_if(out.begin(), out.end(),
                      [](const std::string& c) { return c == "save" || c.rfind("play map", 0) == 0; }),
            out.end());
        return out;
    }

    long count(const std::string& prefix) const
    {
        return std::count_if(m_profile.calls.begin(), m_profile.calls.end(),
            [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }

    std::unique_ptr<SavingServer> m_server;
};

TEST_F(ResultSaveTest, AWonLevelIsSavedWithEachStepOfItsEndBeforeTheProfileKeepsIt)
{
    SavingServer& s = start();
    const std::string map = " map " + std::to_string(s.levelScript().mapId);
    const std::string score = std::to_string(s.score().score);
    s.score().levelStats.shotsFired = 4;
    s.score().levelStats.shotsNoHit = 1;
    emptyField(true);
    ASSERT_TRUE(runTo("Server_LevelComplete"));
    const int64_t final = s.score().score;
    post(MSG_LEVEL_COMPLETE_DONE);
    ASSERT_TRUE(runTo("Server_AdvanceLevel", 10));
    EXPECT_EQ((std::vector<std::string> {"saved 'Server_LevelWin_Resume' 1-1 lives 1 score " + score,
                  "win 0 0 1-1" + map, "queued 'Server_LevelComplete' 1-1 lives 1 score " + std::to_string(final),
                  "best score 0 1-1 " + std::to_string(s.score().levelStats.levelScore), "best stage 0 1",
                  "unlock 0 1-2", "queued '' 1-2 lives 1 score " + std::to_string(final)}),
        callsFrom("saved 'Server_LevelWin_Resume'"))
        << "the accuracy bonus is in the result's save: " << final - std::stoll(score);
    EXPECT_GT(final, std::stoll(score));
}

// The saves after a win as the next start takes them up: the end of the
// level runs on from the win's save, or the result shows again, and the
// win and the accuracy bonus count once.
TEST_F(ResultSaveTest, AGameResumedAfterItsWinCountsNothingAgain)
{
    SavingServer& s = start();
    s.score().levelStats.shotsFired = 4;
    s.score().levelStats.shotsNoHit = 1;
    emptyField(true);
    ASSERT_TRUE(runTo("Server_LevelWin_Vise"));
    const int64_t atWin = s.score().score;
    ASSERT_TRUE(runTo("Server_LevelComplete"));
    const int64_t final = s.score().score;
    ASSERT_GT(final, atWin);
    const long wins = count("win ");

    // What the win's save holds: the score and the bonus run not yet begun.
    s.score().score = atWin;
    s.progress().bonusCursor = -1;
    for (int path = 0; path < GAME_PATH_COUNT; ++path)
        s.chains()[path].flags &= ~CF_BONUS_DONE;
    for (const char* checkpoint : {"Server_LevelWin_Resume", "Server_LevelComplete"}) {
        s.stateMachine()->csQueueSetState(checkpoint);
        ASSERT_TRUE(runTo(checkpoint, 5)) << checkpoint;
        ASSERT_TRUE(runTo("Server_LevelComplete")) << checkpoint;
        s.updateFrame(kStep);
        EXPECT_EQ(wins, count("win ")) << checkpoint;
        EXPECT_EQ(final, s.score().score) << checkpoint;
    }
}

TEST_F(ResultSaveTest, AFoulIsSavedBeforeItsLossIsKeptAndALostGameGoesFirst)
{
    SavingServer& s = start();
    const std::string map = " map " + std::to_string(s.levelScript().mapId);
    s.stateMachine()->csQueueSetState("Server_LevelLosing");
    s.updateFrame(kStep);
    emptyField(false);
    ASSERT_TRUE(runTo("Server_LevelFoul_Retry"));
    EXPECT_EQ(
        (std::vector<std::string> {
            "saved 'Server_LevelFoul' 1-1 lives 0 score " + std::to_string(s.score().score), "loss 0 0 1-1" + map}),
        callsFrom("saved"));
    EXPECT_EQ(1, count("saved"));

    s.postMessage(MSG_HUD_EXIT, 0, 0, 1, nullptr, nullptr, 0);
    ASSERT_TRUE(runTo("Server_HideLevel_Retry"));
    post(MSG_HIDE_LEVEL_DONE);
    ASSERT_TRUE(runTo("Server_Play"));
    m_profile.calls.clear();
    s.stateMachine()->csQueueSetState("Server_LevelLosing");
    s.updateFrame(kStep);
    emptyField(false);
    ASSERT_TRUE(runTo("Server_GameOverLose"));
    EXPECT_EQ((std::vector<std::string> {"deleted", "loss 0 0 1-1" + map, "deleted"}), callsFrom("deleted"))
        << "a profile that keeps no results: the save goes first";
    EXPECT_EQ(0, count("saved"));
}

// With a profile that keeps results, the lost game's last save carries its
// loss (and nothing to resume) until the profile keeps it, then goes.
TEST_F(ResultSaveTest, ALostGameIsSavedWithItsLossThenRemovedOnceTheProfileKeepsIt)
{
    m_profile.resultCount = 4;
    SavingServer& s = start();
    const std::string map = " map " + std::to_string(s.levelScript().mapId);
    s.score().lives = 0;
    m_profile.calls.clear();
    s.stateMachine()->csQueueSetState("Server_LevelLosing");
    s.updateFrame(kStep);
    emptyField(false);
    ASSERT_TRUE(runTo("Server_GameOverLose"));
    const std::vector<std::string> calls = callsFrom("saved");
    ASSERT_EQ(3u, calls.size()) << ::testing::PrintToString(m_profile.calls);
    EXPECT_NE(std::string::npos, calls[0].find(" with loss count 4 game over")) << calls[0];
    EXPECT_EQ("loss 0 0 1-1" + map, calls[1]);
    EXPECT_EQ("deleted", calls[2]);
    EXPECT_EQ(1, count("deleted")) << "nothing went before the loss's save";
    EXPECT_EQ(RESULT_NONE, s.levelResult.held.kind) << "kept: the next save carries nothing";
}

// The loss's save fails (a full disk, records that disagree): the game's
// earlier save must go before the profile keeps the loss, or it would be
// offered again with its loss counted.
TEST_F(ResultSaveTest, ALostGameWhoseSaveFailsLosesItsSaveBeforeTheLossIsKept)
{
    m_profile.resultCount = 4;
    SavingServer& s = start();
    const std::string map = " map " + std::to_string(s.levelScript().mapId);
    s.score().lives = 0;
    s.failSaves = true;
    m_profile.calls.clear();
    s.stateMachine()->csQueueSetState("Server_LevelLosing");
    s.updateFrame(kStep);
    emptyField(false);
    ASSERT_TRUE(runTo("Server_GameOverLose"));
    const std::vector<std::string> calls = callsFrom("failed to save");
    ASSERT_EQ(4u, calls.size()) << ::testing::PrintToString(m_profile.calls);
    EXPECT_NE(std::string::npos, calls[0].find(" with loss count 4 game over")) << calls[0];
    EXPECT_EQ("deleted", calls[1]);
    EXPECT_EQ("loss 0 0 1-1" + map, calls[2]);
    EXPECT_EQ("deleted", calls[3]);
}

}  // namespace
