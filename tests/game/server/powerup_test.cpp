// Falling items and their effects on a loaded line level.
#include "tests/game/server/playfixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// Every rule of the server, none recorded.
typedef ScriptedServer<gameServer_Zarvo> PuServer;

// Tests here run the plain scripted server in m_pu, so blasts and other rules really act on the
// chain instead of being recorded. The inherited m_play stays null unless start() is called, and
// helpers such as chain(), build(), steps() and aimAt() dereference it. Use startPu() first, then
// apply() and buildOn().
class PowerupTest : public PlayTest {
protected:
    // The server shuts down and is destroyed before the base fixture it was attached to is taken
    // down. A test that stopped before startPu() leaves m_pu null, hence the check.
    void TearDown() override
    {
        if (m_pu)
            m_pu->shutdown();
        m_pu.reset();
        PlayTest::TearDown();
    }

    // Starts a loaded line level on which no item code can be drawn, so each test switches on just
    // the codes it needs.
    PuServer& startPu()
    {
        writeLineLevel();
        m_pu.reset(new PuServer(stateScript()));
        attachServer(*m_pu);
        PuServer& s = *m_pu;
        EXPECT_EQ(1, s._loadDifficulty(0));
        s.progress().stage = 1;
        EXPECT_EQ(1, s._loadLevelScripts("level_1_1.lvl", s.levelScript()));
        // Clearing has to follow the loading of the level script, which would otherwise fill in
        // its own switches and weights.
        memset(s.levelScript().powerupSwitch, 0, sizeof(s.levelScript().powerupSwitch));
        memset(s.levelScript().powerupSpawnWeight, 0, sizeof(s.levelScript().powerupSpawnWeight));
        s.progress().frameTime = kStep;
        // A fixed seed keeps the random draws the same from run to run.
        randomSeed(99);
        // Messages from loading are thrown away, so that soundCodes() reports only what the test
        // itself causes.
        takeClientMessages();
        return s;
    }

    // A caught item of the type under the mask.
    void apply(int type, uint32_t mask = AM_POWERUP_EFFECTS)
    {
        const float at[3] = {300.0f, 100.0f, 0.0f};
        // The record is taken straight from the server and its type overwritten, which skips the
        // random draw and the fall. The mask stays set after the call, so later steps of a test
        // run under it too.
        gamePowerup* record = m_pu->_takePowerup(at);
        ASSERT_NE(nullptr, record);
        record->type = type;
        m_pu->setActivity(mask);
        m_pu->_applyPowerup(record);
    }

    std::vector<gamePiece*> buildOn(const std::string& text, float from = 100.0f)
    {
        return buildChain(*m_pu, m_pu->chains()[0], text, from);
    }

    // Taking the messages empties the queue: a second call returns only sounds made since the
    // first, and messages of other types are lost.
    std::vector<int> soundCodes()
    {
        std::vector<int> out;
        for (const ClientMessage& m : takeClientMessages())
            if (m.type == EV_SOUND)
                out.push_back(m.a);
        return out;
    }

    std::unique_ptr<PuServer> m_pu;
};

TEST_F(PowerupTest, TypesAreDrawnByWeightOverTheSwitchedOnCodes)
{
    PuServer& s = startPu();
    EXPECT_EQ(PU_REVERSE, s._generatePowerupType()) << "nothing switched on";

    gameLevelScript& r = s.levelScript();
    r.powerupSwitch[PU_SLOW] = r.powerupSwitch[PU_STOP] = 1;
    r.powerupSpawnWeight[PU_SLOW] = 1;
    r.powerupSpawnWeight[PU_STOP] = 9;
    std::map<int, int> seen;
    for (int i = 0; i < 400; ++i)
        ++seen[s._generatePowerupType()];
    ASSERT_EQ(2u, seen.size());
    // Draws 0 and 1 of 10 give the slow powerup.
    EXPECT_GT(seen[PU_SLOW], 40);
    EXPECT_LT(seen[PU_SLOW], 130);

    // The first code of a colour family stands for all nine colours.
    r.powerupSwitch[PU_SLOW] = r.powerupSwitch[PU_STOP] = 0;
    r.powerupSwitch[PU_COLOR_BOMB_1] = 1;
    r.powerupSpawnWeight[PU_COLOR_BOMB_1] = 1;
    // The slow and stop weights of 1 and 9 are still set, so this also shows that a weight without
    // its switch draws nothing.
    for (int i = 0; i < 50; ++i) {
        const int type = s._generatePowerupType();
        EXPECT_GE(type, PU_COLOR_BOMB_1);
        EXPECT_LE(type, PU_COLOR_BOMB_9);
    }
}

TEST_F(PowerupTest, ItemsPopUpFallAndAreRemovedTenSecondsAfterTheyStop)
{
    PuServer& s = startPu();
    s.levelScript().powerupSwitch[PU_SLOW] = 1;
    s.levelScript().powerupSpawnWeight[PU_SLOW] = 1;
    const float at[3] = {400.0f, 200.0f, 0.0f};
    s._spawnRandomPowerup(at);
    ASSERT_EQ(1, s.progress().livePowerups);
    gamePowerup* item = s.livePowerups();
    EXPECT_EQ(PU_SLOW, item->type);
    EXPECT_LT(item->fall.velocity.y, 0.0f) << "pops upwards";
    EXPECT_LE(std::fabs(item->fall.velocity.x), -item->fall.velocity.y + 1e-3f) << "within 45 degrees";
    EXPECT_FLOAT_EQ(400.0f * 0.8f, item->fall.acceleration.y);

    // The pool holds 50; a 51st spawn is dropped.
    for (int i = 0; i < 60; ++i)
        s.spawnPowerup(at);
    EXPECT_EQ(GAME_POWERUP_COUNT, s.progress().livePowerups);

    // Freezing the item by hand starts its ten seconds at the first update below, without waiting
    // for it to land.
    item->flags |= PUF_FROZEN;
    s.setActivity(AM_SHOOTER);
    for (int i = 0; i < 300; ++i)
        s._updatePowerups();
    // 300 updates of 0.0333 s make 9.99 s, just short of the limit; ten more reach 10.32 s and
    // remove the frozen item alone.
    EXPECT_EQ(GAME_POWERUP_COUNT, s.progress().livePowerups);
    for (int i = 0; i < 10; ++i)
        s._updatePowerups();
    EXPECT_EQ(GAME_POWERUP_COUNT - 1, s.progress().livePowerups);
    // The pointer still refers to the pool's record, which is marked free by type -1.
    EXPECT_EQ(-1, item->type);

    s._freeAllPowerups();
    EXPECT_EQ(0, s.progress().livePowerups);
    EXPECT_EQ(nullptr, s.livePowerups());
}

TEST_F(PowerupTest, BonusLevelsDropOnlyGemsAndGemsFollowTheSwitchedOnCodes)
{
    PuServer& s = startPu();
    s.levelScript().bonusLevel = 1;
    const float at[3] = {400.0f, 200.0f, 0.0f};
    s._spawnRandomPowerup(at);
    s.spawnPowerup(at);
    EXPECT_EQ(0, s.progress().livePowerups);

    s.levelScript().powerupSwitch[PU_REWARD_GEM_1 + 2] = 1;
    s.levelScript().powerupSwitch[PU_REWARD_GEM_1 + 7] = 1;
    std::vector<int> types;
    for (int i = 0; i < 3; ++i)
        types.push_back(s._spawnGem(at)->type);
    // Gems take the switched-on codes in turn and wrap round, so the third repeats the first.
    EXPECT_EQ((std::vector<int> {PU_REWARD_GEM_1 + 2, PU_REWARD_GEM_1 + 7, PU_REWARD_GEM_1 + 2}), types);

    // No gem switched on: the first gem.
    memset(s.levelScript().powerupSwitch, 0, sizeof(s.levelScript().powerupSwitch));
    EXPECT_EQ(PU_REWARD_GEM_1, s._spawnGem(at)->type);
}

TEST_F(PowerupTest, GemsByDistanceCountTheFifthsOfPathLeft)
{
    PuServer& s = startPu();
    s.levelScript().powerupSwitch[PU_REWARD_GEM_1] = 1;
    gameChain* chain = &s.chains()[0];
    // The counts match fifths of 200 units up to a path end at 1000, a started fifth counting
    // whole: at 700 the 300 units left are one and a half fifths, so two gems. More gems bring a
    // higher sound, and -1 means no sound at all.
    const struct {
        float distance;
        int gems;
        int sound;
    } cases[] = {
        {100.0f, 5, GS_SPAWN_GEM_3}, {700.0f, 2, GS_SPAWN_GEM_1}, {500.0f, 3, GS_SPAWN_GEM_2}, {1000.0f, 0, -1}};
    for (const auto& c : cases) {
        // Items and messages of the previous case are cleared, since both checks count totals.
        s._freeAllPowerups();
        takeClientMessages();
        s._spawnGemsForDistance(chain, c.distance);
        EXPECT_EQ(c.gems, s.progress().livePowerups) << c.distance;
        const std::vector<int> codes = soundCodes();
        EXPECT_EQ(c.sound < 0 ? 0u : 1u, codes.size()) << c.distance;
        if (!codes.empty()) {
            EXPECT_EQ(c.sound, codes[0]) << c.distance;
        }
    }
}

TEST_F(PowerupTest, CoinsAddUpToALifeAndGemsCount)
{
    PuServer& s = startPu();
    s.levelScript().difficulty.coinsForLife = 5;
    s.score().lives = 2;
    // Mask 0 shows that rewards need no activity. The fifth coin reaches coinsForLife, which adds
    // a life and sets the purse back to 0, while the level's own count goes on to 5.
    for (int i = 0; i < 4; ++i)
        apply(PU_REWARD_COIN, 0);
    EXPECT_EQ(4, s.score().coins);
    EXPECT_EQ(2, s.score().lives);
    apply(PU_REWARD_COIN, 0);
    EXPECT_EQ(0, s.score().coins);
    EXPECT_EQ(3, s.score().lives);
    EXPECT_EQ(1, s.score().gameStats.extraLives);
    EXPECT_EQ(5, s.score().levelStats.coinsCollected);
    EXPECT_EQ(1, countStat("Lives S1 1"));
    EXPECT_EQ(5, countStat("Treasure S2 1"));

    apply(PU_REWARD_GEM_1 + 4, 0);
    EXPECT_EQ(1, s.score().gameStats.gemsCollected);
    EXPECT_EQ(1, countStat("Treasure S1 1"));
}

TEST_F(PowerupTest, PowerupsCountAlwaysButActOnlyWithTheirActivity)
{
    startPu();
    auto pieces = buildOn("VRRGB");
    apply(PU_COLOR_BOMB_1 + PT_1, 0);
    EXPECT_FALSE(pieces[1]->flags2 & PF2_MARKED);
    // These counts are checked before the same bomb is applied again with its activity on.
    EXPECT_EQ(1, countStat("Treasure S3 1"));
    EXPECT_EQ(1, countStat("Powerups S7 1"));

    apply(PU_COLOR_BOMB_1 + PT_1);
    EXPECT_TRUE(pieces[1]->flags2 & PF2_MARKED);
    EXPECT_TRUE(pieces[2]->flags2 & PF2_MARKED);
    EXPECT_FALSE(pieces[3]->flags2 & PF2_MARKED);
    EXPECT_FALSE(pieces[0]->flags2 & PF2_MARKED);
}

TEST_F(PowerupTest, ASecondNetRestartsItsTime)
{
    PuServer& s = startPu();
    s.levelScript().tuning.netTime = 30.0f;
    apply(PU_POWERUP_NET);
    EXPECT_TRUE(s.score().shooter.flags & SF_POWERUP_NET);
    // The second net is caught at 20 s and runs to 50 s. At 35 s the first would have ended at 30
    // s; at 51 s the net is gone.
    s.scheduler().update(20.0f);
    apply(PU_POWERUP_NET);
    s.scheduler().update(15.0f);
    EXPECT_TRUE(s.score().shooter.flags & SF_POWERUP_NET) << "the first net's time has passed";
    s.scheduler().update(16.0f);
    EXPECT_FALSE(s.score().shooter.flags & SF_POWERUP_NET);
}

TEST_F(PowerupTest, AStormOnOneBallStrikesItAndEndsTheStorm)
{
    PuServer& s = startPu();
    auto pieces = buildOn("VR", 300.0f);
    apply(PU_LIGHTNING_STORM);
    takeClientMessages();
    s.setActivity(AM_POWERUP_EFFECTS);
    s.scheduler().update(0.01f);
    EXPECT_TRUE(pieces[1]->flags2 & PF2_MARKED);
    const std::vector<int> codes = soundCodes();
    EXPECT_EQ(1, std::count(codes.begin(), codes.end(), int(GS_COLLAPSE_LIGHTNING_BOLT)));
    // The rest of the storm is cancelled: nothing more fires.
    s.scheduler().update(10.0f);
    EXPECT_EQ(1, std::count(codes.begin(), codes.end(), int(GS_COLLAPSE_LIGHTNING_BOLT)));
    // The queue was emptied by the earlier call, so any bolt fired during the further ten seconds
    // would show up here.
    EXPECT_TRUE(soundCodes().empty());
}

TEST_F(PowerupTest, StrikesTakeTheSmallestGroup)
{
    PuServer& s = startPu();
    // The groups are three red, one green and two blue, which puts the lone green ball at index 4.
    auto pieces = buildOn("VRRRGBB", 300.0f);
    s.setActivity(AM_POWERUP_EFFECTS);
    s._lightningStrike();
    EXPECT_TRUE(pieces[4]->flags2 & PF2_MARKED) << "the lone green ball";
    int marked = 0;
    for (gamePiece* p : pieces)
        marked += (p->flags2 & PF2_MARKED) ? 1 : 0;
    EXPECT_EQ(1, marked);
}

TEST_F(PowerupTest, BlastsMarkWithinTheirRadiusOnlyWithTheirActivity)
{
    PuServer& s = startPu();
    auto pieces = buildOn("VRGBRG", 300.0f);
    const float point[3] = {pieces[1]->position[0], pieces[1]->position[1], 0.0f};
    s.setActivity(0);
    s._bombBlast(point);
    for (gamePiece* p : pieces)
        EXPECT_FALSE(p->flags2 & PF2_MARKED);
    EXPECT_EQ((std::vector<int> {GS_COLLAPSE_FIREBALL}), soundCodes()) << "sounds even without effect";

    // The radius around the first red ball takes in its green neighbour at index 2 but stops short
    // of the red ball at index 4.
    s.levelScript().tuning.blastRadius = 40.0f;
    s.setActivity(AM_POWERUP_EFFECTS);
    // The cloud goes before the bomb because it only recolours the balls, leaving them for the
    // bomb to mark. The colour is passed as an offset from the first cloud type.
    s._colorCloudBlast(point, PT_COLOR_CLOUD_1 + PT_9);
    EXPECT_EQ(PT_9, pieces[1]->type);
    EXPECT_EQ(PT_9, pieces[2]->type);
    EXPECT_NE(PT_9, pieces[4]->type);
    EXPECT_EQ(PT_VISE, pieces[0]->type);

    s._bombBlast(point);
    EXPECT_TRUE(pieces[1]->flags2 & PF2_MARKED);
    EXPECT_TRUE(pieces[2]->flags2 & PF2_MARKED);
    EXPECT_FALSE(pieces[4]->flags2 & PF2_MARKED);
    EXPECT_FALSE(pieces[0]->flags2 & PF2_MARKED) << "vises withstand bombs";
}

}  // namespace
