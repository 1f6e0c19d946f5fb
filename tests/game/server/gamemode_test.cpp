// Gauntlet, Practice and Survival: their level sets, scaling and records.
#include "tests/game/server/playfixture.h"

#include "game/server/gameserver_zarvo_modes.h"
#include "game/shared/gamemode.h"
#include "tests/game/server/testsupport.h"

namespace {

// A profile with mode records.
class RecordProfile : public FakeProfile {
public:
    // Notes the question before checking the range, so refused lookups are counted too. The key
    // packs mode, set and index: mode 3, set 0, index 3 gives 303. An index above 9 is noted as 9,
    // so it cannot run into the digit of the set. On a refusal the caller's entry stays untouched.
    int getModeLevelRecord(int mode, int set, int index, gameModeLevelRecord* entry) override
    {
        asked.push_back(mode * 100 + set * 10 + (index > 9 ? 9 : index));
        if (index < 0 || index >= 25)
            return 0;
        *entry = entries[index];
        return 1;
    }
    // Mode and set are ignored, so records of different sets share one table, and only the keys in
    // asked tell them apart. The index must be from 0 to 24; it is not checked here.
    void setModeLevelRecord(int, int, int index, const gameModeLevelRecord& entry) override { entries[index] = entry; }
    gameModeLevelRecord entries[25] = {};
    std::vector<int> asked;
};

// The Survival group holds the change per level, while SpawnStreak = 8 after it is the level's own
// starting value. SpawnColorLevel gives the level from which a colour appears, with -1 for never,
// and SpawnGemLevel gives the first and last level of a gem.
const char kIncrements[] =
    "Survival\n{\n   WinCondition = 300\n   SpawnStreak = -5\n   ViseGroupCount = 4\n   ViseMaxSpeed = 10.0\n"
    "   ViseMidMaxSpeed = 1.0\n   ViseMidMinSpeed = 2.0\n   ViseMinSpeed = 3.0\n   SpawnColorLevel_1 = 1\n"
    "   SpawnColorLevel_2 = 1\n   SpawnColorLevel_3 = -1\n   SpawnColorLevel_4 = 3\n   SpawnGemLevel_2 = [ 2, 3 ]\n}\n"
    "SpawnStreak = 8\n";

// Owns one mode server at a time through m_mode. It is shut down and destroyed before the base
// fixture takes down what the server was attached to.
class GameModeTest : public PlayTest {
protected:
    void TearDown() override
    {
        if (m_mode)
            m_mode->shutdown();
        m_mode.reset();
        PlayTest::TearDown();
    }

    // The line level in the mode's folder, loaded at the level counter.
    template <class Base>
    ScriptedServer<Base>& startMode(const char* directory, int counter, const std::string& extra = kIncrements)
    {
        // The level must be written before it can be copied into the mode's folder, from which the
        // server loads it.
        writeLineLevel(extra);
        copyLineLevel(directory);
        ScriptedServer<Base>* s = new ScriptedServer<Base>(stateScript());
        // The fixture owns the server, so the returned reference ends with m_mode. A test that
        // starts a second mode shuts down and resets the first one beforehand.
        m_mode.reset(s);
        attachServer(*s);
        EXPECT_EQ(1, s->_loadDifficulty(0));
        s->progress().stage = 1;
        // The counter and the mode level must be set before the scripts load, because loading
        // already applies the growth for that level.
        s->progress().levelCounter = counter;
        // For survival the cast gives null, and the level counter alone decides.
        if (auto* levelled = dynamic_cast<gameServer_Zarvo_Levelled*>(s))
            levelled->modeLevel = counter;
        LogText log;
        EXPECT_EQ(1, s->_loadLevelScripts("level_1_1.lvl", s->levelScript())) << log.text();
        return *s;
    }

    std::unique_ptr<gameServer_Zarvo> m_mode;
};

TEST_F(GameModeTest, EachModeNamesItsScriptFolderStatesAndModeNumber)
{
    gameServer_Zarvo_Gauntlet gauntlet;
    gameServer_Zarvo_Practice practice;
    gameServer_Zarvo_Survival survival;
    const struct {
        gameServer_Zarvo* server;
        const char* script;
        const char* folders[3];
        int kind;
        const char* stageMap;
    } cases[] = {
        {&gauntlet, "data/scripts/state/gsvgauntlet.sm", {"gauntlet", "gauntlet_zarvo_kt", "gauntlet_zarvo_2"}, 1,
            "Server_StageMapGauntlet"},
        {&practice, "data/scripts/state/gsvpractice.sm", {"practice", "practice_zarvo_kt", "practice_zarvo_2"}, 3,
            "Server_StageMapPractice"},
        {&survival, "data/scripts/state/gsvsurvival.sm", {"survival", "survival_zarvo_kt", "survival_zarvo_2"}, 2,
            "Server_StageMapSurvival"},
    };
    for (const auto& c : cases) {
        c.server->setProfile(&m_profile);
        EXPECT_STREQ(c.script, c.server->getStateScriptPath());
        EXPECT_STREQ("Server_HudExit_LevelComplete", c.server->getHudExitState());
        EXPECT_STREQ(c.stageMap, c.server->getStageMapState());
        for (int set = 0; set < 3; ++set) {
            // The set is read from the profile at each call, so one server changes its folder and
            // mode number without being set up again. Practice in set 2 gives 2 * 4 + 3 = 11.
            m_profile.levelSet = set;
            EXPECT_EQ(set * 4 + c.kind, c.server->getGameMode());
            EXPECT_STREQ(c.folders[set], c.server->getLevelDirectory());
        }
        // The three servers share this profile, so each case starts from set 0.
        m_profile.levelSet = 0;
    }
    EXPECT_EQ(1, gauntlet.modeLevel);
    EXPECT_EQ(1, practice.modeLevel);
}

// The numbers are the ones files and messages store; anything else is no mode.
TEST(GameModeNumbers, EachModeHasItsKindAndLevelSetAndNothingElseIsAMode)
{
    // A mode number is the set times 4 plus the kind: 9 is set 2 and kind 1, gauntlet. That puts
    // the valid numbers from 0 to 11.
    const struct {
        int mode;
        int kind;
        int set;
    } cases[] = {
        {GM_ADVENTURE, GMK_ADVENTURE, LS_ZARVO},
        {GM_GAUNTLET, GMK_GAUNTLET, LS_ZARVO},
        {GM_SURVIVAL, GMK_SURVIVAL, LS_ZARVO},
        {GM_PRACTICE, GMK_PRACTICE, LS_ZARVO},
        {4, GMK_ADVENTURE, LS_ZARVO_KT},
        {GM_PRACTICE_ZARVO_KT, GMK_PRACTICE, LS_ZARVO_KT},
        {8, GMK_ADVENTURE, LS_ZARVO_2},
        {9, GMK_GAUNTLET, LS_ZARVO_2},
        {GM_SURVIVAL_ZARVO_2, GMK_SURVIVAL, LS_ZARVO_2},
        {11, GMK_PRACTICE, LS_ZARVO_2},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(gameModeValid(c.mode)) << c.mode;
        EXPECT_EQ(c.kind, gameModeKindOf(c.mode)) << c.mode;
        EXPECT_EQ(c.set, gameModeLevelSet(c.mode)) << c.mode;
        // Goes back from set and kind to the number, so the two directions cannot drift apart.
        EXPECT_EQ(c.mode, gameModeOf(c.set, c.kind)) << c.mode;
        EXPECT_EQ(c.kind == GMK_ADVENTURE, gameModeIsAdventure(c.mode)) << c.mode;
        EXPECT_EQ(c.kind == GMK_SURVIVAL, gameModeIsSurvival(c.mode)) << c.mode;
        EXPECT_EQ(c.kind == GMK_GAUNTLET || c.kind == GMK_PRACTICE, gameModeIsLevelled(c.mode)) << c.mode;
        EXPECT_EQ(c.kind != GMK_ADVENTURE, gameModeIsMapGame(c.mode)) << c.mode;
        // Only adventure at the value 3 is a challenge; the same mode at 2 is not.
        EXPECT_EQ(c.kind == GMK_ADVENTURE, gameModeIsChallenge(c.mode, 3)) << c.mode;
        EXPECT_FALSE(gameModeIsChallenge(c.mode, 2)) << c.mode;
    }
    // -4, 12 and 16 are multiples of 4 and would pass as adventure if only the remainder were
    // looked at. The range has to be checked first.
    for (int mode : {-4, -1, 12, 13, 16}) {
        EXPECT_FALSE(gameModeValid(mode)) << mode;
        EXPECT_EQ(-1, gameModeKindOf(mode)) << mode;
        EXPECT_EQ(-1, gameModeLevelSet(mode)) << mode;
        EXPECT_FALSE(gameModeIsAdventure(mode) || gameModeIsGauntlet(mode) || gameModeIsSurvival(mode) ||
            gameModeIsPractice(mode) || gameModeIsMapGame(mode) || gameModeIsChallenge(mode, 3))
            << mode;
    }
}

TEST_F(GameModeTest, LevelOneKeepsTheFileValuesAndLaterLevelsGrowWithinBounds)
{
    auto& first = startMode<gameServer_Zarvo_Gauntlet>("gauntlet", 1);
    // A copy, because the server that owns the script is destroyed before the values are compared
    // with level 3.
    const gameLevelScript base = first.levelScript();
    EXPECT_EQ(100, base.winCondition);
    EXPECT_EQ(8, base.spawnStreak);
    EXPECT_EQ(5, base.viseGroupCount);
    EXPECT_EQ(1, base.spawnColor[0]);
    EXPECT_EQ(0, base.spawnColor[2]) << "colour level -1 never spawns";
    EXPECT_EQ(0, base.spawnColor[3]) << "colour 4 from level 3";
    EXPECT_EQ(0, base.powerupSwitch[PU_REWARD_GEM_1 + 1]);
    // startMode builds the new server before m_mode releases the old one, so the first is removed
    // here to keep the two from existing together.
    first.shutdown();
    m_mode.reset();

    auto& third = startMode<gameServer_Zarvo_Gauntlet>("gauntlet", 3);
    // A reference to the live script, so the change by gameApplySpawnSwitches below is seen
    // through r.
    const gameLevelScript& r = third.levelScript();
    EXPECT_EQ(3, third.modeLevel);
    EXPECT_EQ(600, r.winCondition) << "100 + 2 x 300 stops at 600";
    EXPECT_EQ(1, r.spawnStreak) << "8 - 2 x 5 stays at 1";
    // Level 3 is two steps above level 1: 5 + 2 * 4 = 13. The speeds grow in the same way, by 2 *
    // 10 and 2 * 3.
    EXPECT_EQ(13, r.viseGroupCount);
    EXPECT_FLOAT_EQ(base.viseMaxSpeed + 20.0f, r.viseMaxSpeed);
    EXPECT_FLOAT_EQ(base.viseMinSpeed + 6.0f, r.viseMinSpeed);
    EXPECT_EQ(1, r.spawnColor[3]);
    EXPECT_EQ(0, r.spawnColor[2]);
    EXPECT_EQ(1, r.powerupSwitch[PU_REWARD_GEM_1 + 1]) << "gem 2 from level 2 to 3";
    // Works out the switches anew for the level given, so it also turns off a gem that was on.
    gameApplySpawnSwitches(third.levelScript(), 4);
    EXPECT_EQ(0, r.powerupSwitch[PU_REWARD_GEM_1 + 1]) << "past its last level";

    // A segment size that would pass 40 stays at 40.
    gameLevelScript big = r;
    big.viseGroupCount = 30;
    // At 4 per step, 30 would pass 40 with the third step.
    gameScaleLevel(big, 5);
    EXPECT_EQ(40, big.viseGroupCount);
}

TEST_F(GameModeTest, TheModeLevelSurvivesALostLevelAndReturnsToOneWithTheRecord)
{
    RecordProfile records;
    auto& s = startMode<gameServer_Zarvo_Practice>("practice", 1);
    s.setProfile(&records);
    s.score().score = 5000;
    // Each advance moves the level counter, the mode level and the level in the statistics
    // together.
    s.advanceLevel();
    s.advanceLevel();
    EXPECT_EQ(3, s.progress().levelCounter);
    EXPECT_EQ(3, s.modeLevel);
    EXPECT_EQ(3, s.score().gameStats.currentLevel);
    // A lost level is replayed at the same step, the score kept.
    s.resetLevel();
    EXPECT_EQ(3, s.progress().levelCounter);
    EXPECT_EQ(0, s.score().lives);
    EXPECT_EQ(5000, s.score().score);

    s.progress().gameMode = s.getGameMode();
    s.progress().stage = 4;
    // Stage 4 uses entry 3. The old record of 4000 is beaten by 5000, and the level reached, 3,
    // replaces the 2.
    records.entries[3] = {4000, 2};
    s._recordLevelResult();
    EXPECT_EQ(5000u, records.entries[3].score);
    EXPECT_EQ(3, records.entries[3].level);
    // Recording the result ends the run by putting the mode level back to 1. That is what makes
    // the later resetLevel start a new game, where the one above replayed level 3.
    EXPECT_EQ(1, s.modeLevel);
    ASSERT_EQ(1u, records.asked.size());
    EXPECT_EQ(303, records.asked[0]);

    // Lower scores, negative scores and stages without an entry change nothing.
    const struct {
        // Stages 0 and 76 come with a score that would win, so only the stage check can stop them.
        // The score of -1 must not turn into a large unsigned number when compared.
        int stage;
        int64_t score;
    } cases[] = {{4, 4999}, {4, -1}, {54, 4999}, {0, 9000}, {76, 9000}};
    for (const auto& c : cases) {
        s.progress().stage = c.stage;
        s.score().score = c.score;
        s._recordLevelResult();
        EXPECT_EQ(5000u, records.entries[3].score) << c.stage << " " << c.score;
    }
    // One lookup from the first result and three from stages 4, 4 and 54.
    EXPECT_EQ(4u, records.asked.size()) << "stages outside 1-75 are not looked up";

    // The maps of the later level sets, numbered from 26 and 51, keep their
    // results in the entry of their place in the set.
    s.progress().stage = 54;
    s.score().score = 7000;
    s._recordLevelResult();
    EXPECT_EQ(7000u, records.entries[3].score);
    // Stage 54 is the fourth map of the set that begins at 51, so it asks for index 3 again.
    EXPECT_EQ(303, records.asked.back());

    // A new game starts from level 1 with score 0.
    s.resetLevel();
    EXPECT_EQ(1, s.progress().levelCounter);
    EXPECT_EQ(0, s.score().score);
    // The records are a local of this test, but the server lives on until TearDown and must not
    // keep a pointer to them.
    s.setProfile(&m_profile);
}

TEST_F(GameModeTest, SurvivalGrowsHarderEachTimeItsQuotaIsMet)
{
    auto& s = startMode<gameServer_Zarvo_Survival>("survival", 1);
    // These starting values put one step just over the size limit: 38 + 4 = 42 is held at 40.
    s.levelScript().winCondition = 100;
    s.levelScript().viseGroupCount = 38;
    const float speed = s.levelScript().viseMaxSpeed;
    s.score().levelStats.ballsDestroyed = 99;
    // One ball short of the quota, so nothing may change.
    s._survivalStep();
    EXPECT_EQ(1, s.progress().levelCounter);
    s.score().levelStats.ballsDestroyed = 100;
    s.setActivity(0);
    // Here the step is reached through the regular chain update, not by calling it directly.
    s.updateChains();
    EXPECT_EQ(2, s.progress().levelCounter);
    EXPECT_EQ(2, s.score().gameStats.currentLevel);
    // The count starts again from zero, so the next quota of 100 + 300 = 400 is measured from this
    // point.
    EXPECT_EQ(0, s.score().levelStats.ballsDestroyed);
    EXPECT_EQ(400, s.levelScript().winCondition);
    EXPECT_EQ(3, s.levelScript().spawnStreak);
    EXPECT_EQ(40, s.levelScript().viseGroupCount);
    EXPECT_FLOAT_EQ(speed + 10.0f, s.levelScript().viseMaxSpeed);
    EXPECT_EQ(1, s.levelScript().powerupSwitch[PU_REWARD_GEM_1 + 1]);

    // A chain of three drops a random powerup as in every mode; the large
    // collapse's own drop is a gem here where adventure drops a coin.
    s._freeAllPowerups();
    s.levelScript().difficulty.coinDropRate[4] = 1000;
    s.chains()[0].chainCount = 3;
    s._scoreCollapse(&s.chains()[0], 10.0f, 0, 9, 0);
    std::vector<int> types;
    for (gamePowerup* p = s.livePowerups(); p; p = p->next)
        types.insert(types.begin(), p->type);
    ASSERT_EQ(2u, types.size());
    EXPECT_LT(types[0], PU_REWARD_COIN) << "a random powerup";
    EXPECT_GE(types[1], PU_REWARD_GEM_1);
    EXPECT_LE(types[1], PU_REWARD_GEM_15);

    // A new survival game: level 1, no lives, score 0.
    s.score().score = 77;
    s.score().lives = 3;
    // A pending pause request must not carry over into the new game.
    s.pauseRequested = 1;
    s.resetLevel();
    EXPECT_EQ(1, s.progress().levelCounter);
    EXPECT_EQ(0, s.score().lives);
    EXPECT_EQ(0, s.score().score);
    EXPECT_EQ(0, s.pauseRequested);
}

}  // namespace
