// A level under the game's own adventure state script: frames are driven
// one by one, the client's answers are posted as its messages.
#include "tests/game/server/playfixture.h"

#include "engine/state/statemachine.h"
#include "game/server/gameserver_zarvo_modes.h"

#include <algorithm>

namespace {

// Either m_play or m_mode owns the server under test, and m_server points at whichever one
// prepare() was last given. The helpers below work through m_server, so a test must start a server
// before it uses them.
class LevelFlowTest : public PlayTest {
protected:
    // The server on the line level under one of the game's scripts, in its
    // stage map.
    PlayServer& startFlow()
    {
        m_play.reset(new PlayServer(script("gsvadventure.sm")));
        prepare(*m_play, "Server_StageMapAdventure");
        return *m_play;
    }

    // The script copied under the test's root.
    std::string script(const std::string& name)
    {
        // The line level is written first, so the script's states have a level to load. The script
        // itself is the shipped one, read from the source tree and copied, so a change to the real
        // state script is tested here too.
        writeLineLevel();
        const std::string text = readText(std::string(ZARVO_TEST_SOURCE_DIR) + "/data/scripts/state/" + name);
        EXPECT_FALSE(text.empty()) << name;
        return write("data/scripts/state/" + name, text);
    }

    // Brings a new server to its stage map. Stage, level and the single life are set after the
    // difficulty is loaded and before the first frame. Tests that need another number of lives
    // change it after this returns.
    void prepare(gameServer_Zarvo& s, const char* stageMap)
    {
        m_server = &s;
        attachServer(s);
        EXPECT_EQ(1, s._loadDifficulty(0));
        s.progress().stage = 1;
        s.progress().level = 1;
        s.score().lives = 1;
        frames(2);
        EXPECT_TRUE(s.isInState(stageMap));
    }

    // The mode's server on the line level copied into the mode's folder.
    template <class Mode> Mode& startMode(const char* scriptName, const char* folder, const char* stageMap)
    {
        const std::string path = script(scriptName);
        copyLineLevel(folder);
        // The typed pointer is kept for the return value while m_mode owns the object through its
        // base class. The caller's reference is valid until TearDown().
        Mode* mode = new ScriptedServer<Mode>(path);
        m_mode.reset(mode);
        prepare(*mode, stageMap);
        return *mode;
    }

    void TearDown() override
    {
        // The server is shut down while it is still whole, then deleted, and only then does the
        // base fixture go. m_mode is empty in the tests that use startFlow().
        if (m_mode)
            m_mode->shutdown();
        m_mode.reset();
        PlayTest::TearDown();
    }

    std::unique_ptr<gameServer_Zarvo> m_mode;
    gameServer_Zarvo* m_server = nullptr;

    // Fails the test as soon as the server reports anything but 1. The assertion leaves only this
    // helper, so the calling test carries on with its next line.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(1, m_server->updateFrame(kStep));
    }

    // Frames until the state is reached; false after limit frames.
    bool runTo(const char* state, int limit = 400)
    {
        // The state is tested before each frame, so a state already reached costs no frame, and
        // the test after the loop covers the last one. A server that stops also gives false. A
        // state entered and left within one frame is not seen.
        for (int i = 0; i < limit; ++i) {
            if (m_server->isInState(state))
                return true;
            if (m_server->updateFrame(kStep) != 1)
                return false;
        }
        return m_server->isInState(state);
    }

    void post(int type) { m_server->postMessage(type, 0, 0, 0, nullptr, nullptr, 0); }
    // The level starts and its chain reaches its end with a life left.
    bool loseToFoul()
    {
        post(MSG_START_GAME);
        if (!runTo("Server_Play"))
            return false;
        // The loss is forced instead of waiting for a chain to roll to its end. The change is only
        // queued, so one frame must run before the field is cleared: in Server_Play an empty field
        // with its quota met wins the level.
        m_server->stateMachine()->csQueueSetState("Server_LevelLosing");
        frames(1);
        clearField();
        return runTo("Server_LevelFoul", 20);
    }
    // The Level Lost dialog's answer: 1 "Try again", 0 "Quit to menu".
    void answer(int retry) { m_server->postMessage(MSG_HUD_EXIT, 0, 0, retry, nullptr, nullptr, 0); }

    // Empties the field and meets the ball quota.
    void clearField()
    {
        // Sets the count to the quota directly, then removes pieces from the head of the first
        // chain until none is left. What this leads to depends on the state: a win from
        // Server_Play, the foul or the lost game from Server_LevelLosing.
        m_server->score().levelStats.ballsDestroyed = m_server->levelScript().winCondition;
        gameChain& c = m_server->chains()[0];
        while (c.head)
            m_server->_removePiece(&c, c.head);
    }

    bool called(const std::string& text) const
    {
        // Looks for the exact text anywhere among the calls the test profile recorded. It says
        // nothing about their order or how often they came; countStat() is used where the number
        // matters.
        return std::find(m_profile.calls.begin(), m_profile.calls.end(), text) != m_profile.calls.end();
    }
};

TEST_F(LevelFlowTest, ALevelRunsFromItsIntroThroughPlayToTheWinAndTheBonusRun)
{
    PlayServer& s = startFlow();
    post(MSG_START_GAME);
    ASSERT_TRUE(runTo("Server_LevelIntro"));
    // A level with map id -1 has no map to report, so the missing call is accepted in that case.
    EXPECT_TRUE(called("play map " + std::to_string(s.levelScript().mapId)) || s.levelScript().mapId == -1);
    EXPECT_TRUE(called("current stage 0 1"));
    EXPECT_TRUE(called("best stage 0 1"));
    EXPECT_STREQ("Server_LevelIntro", gameServer_Zarvo::s_checkpointName());
    // The intro waits its second: no chain moves yet.
    frames(10);
    EXPECT_TRUE(s.isInState("Server_LevelIntro"));
    // The exact comparison shows that neither rolling nor the win and lose tests are on yet. They
    // come later: rolling after Server_LevelIntro_Done, the tests in Server_Play.
    EXPECT_EQ(uint32_t(AM_PAUSABLE | AM_PLAY_TIME), s.activity());
    ASSERT_TRUE(runTo("Server_LevelIntro_Done", 40));
    frames(2);
    EXPECT_TRUE(s.activity() & AM_ROLLING_ON);
    EXPECT_TRUE(s.progress().playFlags & PF_PLAY_STARTED);
    ASSERT_TRUE(runTo("Server_Play", 80));
    frames(1);
    EXPECT_TRUE(s.activity() & AM_WIN_TEST);
    EXPECT_TRUE(s.activity() & AM_LOSE_TEST);
    EXPECT_STREQ("Server_Play", gameServer_Zarvo::s_checkpointName());

    // Three of four shots hit, which is 75 percent and gives the accuracy bonus of 7500 expected
    // below. The shots are set before the field is cleared, since the bonus is worked out once the
    // level is won.
    s.score().levelStats.shotsFired = 4;
    s.score().levelStats.shotsNoHit = 1;
    const int64_t before = s.score().score;
    clearField();
    ASSERT_TRUE(runTo("Server_LevelWin_Vise", 20));
    EXPECT_TRUE(called("win 0 0 1-1 map " + std::to_string(s.levelScript().mapId)));
    // The bonus run waits for the last collapse effect to end.
    ASSERT_TRUE(runTo("Server_LevelComplete", 500)) << s.progress().bonusCursor;
    // The cursor has to pass all the path slots, not just the one this level uses, before the
    // bonus run counts as finished.
    EXPECT_EQ(GAME_PATH_COUNT, s.progress().bonusCursor);
    EXPECT_EQ(7500, s.score().levelStats.accuracyBonus);
    EXPECT_GE(s.score().score - before, 7500) << "the accuracy bonus is added";
    frames(1);
    EXPECT_EQ(s.levelScript().winCondition, s.score().levelStats.ballsDestroyed);
    EXPECT_EQ(uint32_t(AM_PAUSABLE), s.activity());

    // The client leaves the result screen: the best score is kept.
    s.score().levelStats.levelScore = 1234;
    post(MSG_LEVEL_COMPLETE_DONE);
    ASSERT_TRUE(runTo("Server_AdvanceLevel", 10));
    EXPECT_TRUE(called("best score 0 1-1 1234"));
}

TEST_F(LevelFlowTest, AChainAtItsEndCostsOneLifeAndTheLevelIsPlayedAgain)
{
    PlayServer& s = startFlow();
    ASSERT_TRUE(loseToFoul());
    // Level Lost waits for its answer, however long the player takes.
    ASSERT_TRUE(runTo("Server_LevelFoul_Retry", 120));
    // Far more frames than the foul's own delay takes, so a question with a time limit would have
    // left the state by now.
    frames(600);
    EXPECT_TRUE(s.isInState("Server_LevelFoul_Retry")) << "the question answered itself";
    EXPECT_EQ(0, s.score().lives);
    EXPECT_EQ(1, s.score().deaths);
    EXPECT_EQ(1, s.score().gameStats.fouls);
    EXPECT_EQ(1, s.progress().attempts);
    EXPECT_EQ(1, countStat("Lives S2 1"));
    EXPECT_TRUE(called("loss 0 0 1-1 map " + std::to_string(s.levelScript().mapId)));

    answer(1);
    ASSERT_TRUE(runTo("Server_HideLevel_Retry", 10));
    // The retry does not go on by itself: the server waits for the client to report that the old
    // level is hidden, and only then starts the intro again.
    post(MSG_HIDE_LEVEL_DONE);
    ASSERT_TRUE(runTo("Server_LevelIntro", 10));

    // The last life gone: the game is over.
    ASSERT_TRUE(runTo("Server_Play"));
    s.stateMachine()->csQueueSetState("Server_LevelLosing");
    frames(1);
    clearField();
    // With no life left the same loss skips Server_LevelFoul and its question. Lives stay at 0
    // instead of going below it, while the foul and the "Lives S2 1" statistic are both counted a
    // second time.
    ASSERT_TRUE(runTo("Server_HideLevel_Lose", 20));
    ASSERT_TRUE(runTo("Server_GameOverLose", 60));
    EXPECT_EQ(0, s.score().lives);
    EXPECT_EQ(2, s.score().gameStats.fouls);
    EXPECT_EQ(2, countStat("Lives S2 1"));
}

// Each answer does what it says, given while the foul's delay runs (the
// frame before it ends too) or once the question stands, and only once: the
// life goes once and the foul's own way on never follows an answer.
TEST_F(LevelFlowTest, EachLevelLostAnswerDoesWhatItSaysWhenEverItComes)
{
    const struct {
        int retry;
        int when;  // 0 at once, 1 the frame before the delay ends, 2 in the standing question
        const char* goesTo;
    } cases[] = {{1, 0, "Server_HideLevel_Retry"}, {1, 1, "Server_HideLevel_Retry"}, {1, 2, "Server_HideLevel_Retry"},
        {0, 0, "Server_StageMapAdventure"}, {0, 1, "Server_StageMapAdventure"}, {0, 2, "Server_StageMapAdventure"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.retry ? "try again" : "quit") + " when " + std::to_string(c.when));
        PlayServer& s = startFlow();
        // Two lives, so that one is left after the foul. An answer that took a second life would
        // show as 0.
        s.score().lives = 2;
        ASSERT_TRUE(loseToFoul());
        if (c.when == 1) {
            // Frames run while two more steps still fit into the delay. With a delay of ten steps
            // the loop stops at nine, so the answer arrives just before the delay would run out.
            while (s.isInState("Server_LevelFoul") && s.progress().stateTimer + 2.0f * kStep <= s.progress().stateDelay)
                frames(1);
        } else if (c.when == 2) {
            ASSERT_TRUE(runTo("Server_LevelFoul_Retry", 120));
        }
        answer(c.retry);
        bool askedAgain = false;
        // Stepped by hand instead of with runTo(), so that a question appearing for a single frame
        // on the way is noticed. When the answer is given to the standing question, seeing that
        // state proves nothing and is left out.
        for (int i = 0; i < 200 && !s.isInState(c.goesTo); ++i) {
            frames(1);
            askedAgain |= c.when < 2 && s.isInState("Server_LevelFoul_Retry");
        }
        EXPECT_TRUE(s.isInState(c.goesTo));
        EXPECT_FALSE(askedAgain) << "the answer was followed by the question";
        EXPECT_EQ(1, s.score().lives);
        EXPECT_EQ(1, countStat("Lives S2 1"));
        if (c.retry) {
            post(MSG_HIDE_LEVEL_DONE);
            EXPECT_TRUE(runTo("Server_LevelIntro", 10)) << "the level starts again";
        }
        // Each case needs a fresh server and an empty list of statistics. Otherwise the "Lives S2
        // 1" entries would add up and the second case would count two.
        s.shutdown();
        m_play.reset();
        m_profile.statistics.clear();
    }
}

// Leaving the high-score test of a lost game, or quitting a level from the
// pause menu, both send the adventure back to its map; only the lost game
// ends there.
TEST_F(LevelFlowTest, AGameOverSendsTheMapANewGameButAQuitLevelKeepsTheGame)
{
    const int32_t scoreBefore = 32400;
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "game over" : "level quit");
        PlayServer& s = startFlow();
        const int startingLives = s.levelScript().difficulty.startingLives;
        ASSERT_GT(startingLives, 0);
        post(MSG_START_GAME);
        ASSERT_TRUE(runTo("Server_Play"));
        // No life is left, so the forced loss leads straight to the game over. The coins, perfect
        // levels and best chain are marks: a new game must wipe them, a quit level must keep them.
        s.score().lives = 0;
        s.score().coins = 7;
        s.score().perfectLevels = 2;
        s.score().gameStats.bestChain = 9;
        // Taken after the first game has started, so the difference at the end counts only what
        // the return to the map and the second start add.
        const int32_t gamesStarted = m_profile.gamesStarted[s.progress().gameMode];
        if (lost) {
            s.stateMachine()->csQueueSetState("Server_LevelLosing");
            frames(1);
            clearField();
            ASSERT_TRUE(runTo("Server_GameOverLose", 80));
        }
        s.score().score = scoreBefore;

        // The score did not place (or the level was quit): back to the map.
        post(MSG_HIGH_SCORE_DONE);
        ASSERT_TRUE(runTo("Server_StageMapAdventure", 60));
        post(MSG_START_GAME);
        ASSERT_TRUE(runTo("Server_LevelIntro", 60));
        // Both ways send the same message and pass through the same states. Only the values tell
        // them apart: a new game takes its lives from the difficulty and starts again at 1-1,
        // while the quit level keeps even its 0 lives.
        if (lost) {
            EXPECT_EQ(startingLives, s.score().lives);
            EXPECT_EQ(0, s.score().score);
            EXPECT_EQ(0, s.score().coins);
            EXPECT_EQ(0, s.score().deaths);
            EXPECT_EQ(0, s.score().perfectLevels);
            EXPECT_EQ(0, s.score().gameStats.fouls);
            EXPECT_EQ(0, s.score().gameStats.bestChain);
            EXPECT_EQ(1, s.score().gameStats.startStage);
            EXPECT_EQ(1, s.score().gameStats.startLevel);
            EXPECT_EQ(gamesStarted + 1, m_profile.gamesStarted[s.progress().gameMode]);
        } else {
            EXPECT_EQ(0, s.score().lives);
            EXPECT_EQ(scoreBefore, s.score().score);
            EXPECT_EQ(7, s.score().coins);
            EXPECT_EQ(9, s.score().gameStats.bestChain);
            EXPECT_EQ(gamesStarted, m_profile.gamesStarted[s.progress().gameMode]);
        }
        s.shutdown();
        m_play.reset();
    }
}

TEST_F(LevelFlowTest, ARestoredFoulDoesNotTakeASecondLife)
{
    PlayServer& s = startFlow();
    // The flag is already set when the foul state is entered, as it is in a game restored in the
    // middle of a foul. The life was taken before, so neither lives nor deaths may change now.
    s.progress().playFlags |= PF_ONE_SHOT_REQUEST;
    s.score().lives = 2;
    s.stateMachine()->csQueueSetState("Server_LevelFoul");
    ASSERT_TRUE(runTo("Server_LevelFoul", 5));
    frames(3);
    EXPECT_EQ(2, s.score().lives);
    EXPECT_EQ(0, s.score().deaths);
}

TEST_F(LevelFlowTest, ALevelThatCannotLoadStopsTheServer)
{
    PlayServer& s = startFlow();
    s.progress().level = 7;
    post(MSG_START_GAME);
    // frames() cannot be used here, since it demands 1 from each frame. The loop ends at the first
    // other result, and that must be 0.
    int result = 1;
    for (int i = 0; i < 10 && result == 1; ++i)
        result = s.updateFrame(kStep);
    EXPECT_EQ(0, result);
}

}  // namespace

namespace {

TEST_F(LevelFlowTest, GauntletGoesFromACompletedLevelStraightToTheNextStep)
{
    auto& s = startMode<gameServer_Zarvo_Gauntlet>("gsvgauntlet.sm", "gauntlet", "Server_StageMapGauntlet");
    post(MSG_START_GAME);
    ASSERT_TRUE(runTo("Server_Play"));
    EXPECT_EQ(1, s.progress().levelCounter);
    clearField();
    ASSERT_TRUE(runTo("Server_LevelComplete", 500));
    post(MSG_LEVEL_COMPLETE_DONE);
    ASSERT_TRUE(runTo("Server_AdvanceLevel", 10));
    EXPECT_EQ(2, s.modeLevel);
    // This rules out one exact text, the call adventure would make for level 1-1 with a score of
    // 0. A call with another score would not be noticed.
    EXPECT_FALSE(called("best score 0 1-1 0")) << "only adventure keeps level scores";
    post(MSG_HIDE_LEVEL_COMPLETE);
    ASSERT_TRUE(runTo("Server_HideLevel_LevelComplete", 10));
    post(MSG_HIDE_LEVEL_DONE);
    ASSERT_TRUE(runTo("Server_LevelIntro", 10));
    EXPECT_EQ(2, s.progress().levelCounter) << "the next step of the same level";
}

TEST_F(LevelFlowTest, SurvivalEndsThroughItsResultWithoutCountingAFoul)
{
    auto& s = startMode<gameServer_Zarvo_Survival>("gsvsurvival.sm", "survival", "Server_StageMapSurvival");
    post(MSG_START_GAME);
    ASSERT_TRUE(runTo("Server_Play"));
    // prepare() set one life, so the 0 shows that survival took it away when the game started. One
    // loss therefore ends the game.
    EXPECT_EQ(0, s.score().lives);
    s.stateMachine()->csQueueSetState("Server_LevelLosing");
    frames(1);
    clearField();
    ASSERT_TRUE(runTo("Server_HideLevel_Lose", 20));
    // In adventure the same state goes on to the game over by itself within 60 frames. Survival
    // must still be standing in it after that time, until the hide message arrives.
    frames(60);
    EXPECT_TRUE(s.isInState("Server_HideLevel_Lose")) << "survival waits for the client";
    EXPECT_EQ(0, s.score().gameStats.fouls);
    post(MSG_HIDE_LEVEL_DONE);
    ASSERT_TRUE(runTo("Server_SurvivalComplete", 10));
    post(MSG_LEVEL_COMPLETE_DONE);
    ASSERT_TRUE(runTo("Server_HighScore_Test", 10));
    EXPECT_TRUE(called("commit"));
}

}  // namespace

namespace {

TEST_F(LevelFlowTest, AWonGameReportsItsResultAndClearsItsSaveGame)
{
    // The route is a lambda without captures, so it can reach only something static. The list is
    // emptied first because it outlives a single run of the test.
    static std::vector<std::string> reported;
    reported.clear();
    gameServer_Zarvo::s_setAnalyticsRoute([](int kind, const char* event, const char* const* pairs, int count) {
        std::string line = std::to_string(kind) + " " + event;
        // The pairs come as one flat array, key then value, and count is the number of pairs. Pair
        // i is therefore at 2 * i and 2 * i + 1.
        for (int i = 0; i < count; ++i)
            line += std::string(" ") + pairs[2 * i] + "=" + pairs[2 * i + 1];
        reported.push_back(line);
    });
    // Records the mode instead of deleting anything, so the test can tell in which state the save
    // game goes: not yet in Server_GameWin, and exactly once by Server_HighScore_Test.
    struct Deleting : ScriptedServer<gameServer_Zarvo> {
        using ScriptedServer<gameServer_Zarvo>::ScriptedServer;
        void _deleteSaveGame(int mode, uint32_t) override { deleted.push_back(mode); }
        std::vector<int> deleted;
    };
    Deleting* s = new Deleting(script("gsvadventure.sm"));
    m_mode.reset(s);
    prepare(*s, "Server_StageMapAdventure");
    // Each value is chosen to be recognised in the event text: 3 reads Insane, 1 reads Medium,
    // 1002 shows the grouping as 1,002, and the start stage and level join to 2-5.
    s->levelScript().difficulty.difficulty = 3;
    s->score().score = 1234567;
    s->score().lives = 4;
    s->score().deaths = 1002;
    s->score().gameStats.startDifficulty = 1;
    s->score().gameStats.startStage = 2;
    s->score().gameStats.startLevel = 5;
    post(MSG_GAME_WIN);
    ASSERT_TRUE(runTo("Server_GameWin", 5));
    EXPECT_TRUE(s->deleted.empty()) << "the save stays until the high-score test holds the game's end";
    ASSERT_TRUE(runTo("Server_HighScore_Test", 5));
    EXPECT_EQ(std::vector<int> {0}, s->deleted);
    EXPECT_EQ((std::vector<std::string> {"0 Game Won Difficulty=Insane Mode=GM_ADVENTURE FinalScore=1,234,567 Lives=4 "
                                         "Deaths=1,002 StartDiff=Medium StartLevel=2-5"}),
        reported);

    char text[32];
    // The edges of the grouping: no comma below 1000, none in front of a full group of three
    // (100,000), and a minus sign that does not count as a digit.
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {-1234567, "-1,234,567"}, {100000, "100,000"}};
    for (const auto& c : cases) {
        gameServer_Zarvo::s_groupThousands(text, sizeof(text), c.value);
        EXPECT_STREQ(c.text, text);
    }
}

}  // namespace
