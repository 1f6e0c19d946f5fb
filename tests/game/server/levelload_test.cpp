/*
 * Loads levels and checks the level script that results, from the shipped data folder, from the
 * packed archive and from small level sets written into a scratch folder. The difficulty is loaded
 * first, because it names the level folder and holds the speed scales, then the stage is set, and
 * then the level itself is read. Bad data is treated in two ways: some of it refuses the level and
 * leaves nothing loaded or linked, the rest is replaced by a usable value with a warning in the
 * log. Most tests run a table of cases on one server, so each load must also cope with what the
 * one before left behind.
 */
#include "engine/platform/memorymanager.h"
#include "tests/game/server/serverfixture.h"
#include "tests/game/server/testsupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Keeps the low byte of each unit up to the zero, which is enough for the ASCII names compared
// here. Null gives an empty string.
std::string utf32(const uint32_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

class LevelLoadTest : public ServerTest {
protected:
    // Replaces any server made earlier in the test. The server keeps a pointer to the fixture's
    // profile, so a change to m_profile, such as superEasy, counts from the next load on.
    TracedServer& make()
    {
        m_server.reset(new TracedServer(""));
        m_server->setProfile(&m_profile);
        return *m_server;
    }

    // A complete minimal level set in the scratch root; each part can be
    // replaced afterwards.
    void writeLevelSet(const std::string& level, const std::string& rules = "Path_1\n{\n   File = \"p.obj\"\n}\n")
    {
        // The files lead to one another: the difficulty's Directory gives the adv folder, the
        // level's MapPath gives maps/m, and its rules name p.obj. That path has three points and
        // two pieces of 300, so its nodes are n0 to n2 and it is 600 long. The rail of the shooter
        // is read from a file of its own.
        write("data/levels/difficulty.gvf", "Easy\n{\n   Directory = \"adv\"\n}\n");
        write("data/levels/powerups.gvf", "spawn_slow = 3\n");
        write("data/levels/adv/level_1_1.lvl", level);
        write("data/levels/maps/m/rules.gvf", rules);
        write("data/levels/maps/m/p.obj", "v 0 -100 0\nv 300 -100 0\nv 300 -400 0\nl 1 2 3\n");
        write("data/shooter_path.obj", "v 80 -560 0\nv 720 -560 0\nl 1 2\n");
    }

    int load(TracedServer& server, int difficulty = 0, int stage = 1)
    {
        server._loadDifficulty(difficulty);
        server.progress().stage = stage;
        // The scratch set holds only level_1_1; the stage only scales it.
        return stage < 1 ? server._loadLevel(stage, 1)
                         : server._loadLevelScripts("level_1_1.lvl", server.levelScript());
    }
};

// The leading ~ is not part of the stored path: the refusal test below writes ~/etc/zarvo and
// finds /etc/zarvo in the log. The line ends with a newline so that the cases can append further
// settings to it.
const char kMapOnly[] = "MapPath = ~data/levels/maps/m\n";

// Shared by the folder and the archive test, so both sources must produce the same values. It
// expects the level as load() gives it by default, at difficulty 0 and stage 1.
void expectFirstLevel(TracedServer& server)
{
    const gameLevelScript& r = server.levelScript();
    EXPECT_STREQ("data/levels/maps/temple", r.mapPath);
    EXPECT_EQ("MAP_TEMPLE", utf32(r.mapName));
    EXPECT_EQ(51, r.mapId);
    EXPECT_EQ(0, r.bonusLevel);
    EXPECT_EQ(60, r.winCondition);
    EXPECT_EQ(30, r.viseGroupCount);
    EXPECT_EQ(-1, r.waveCount);
    EXPECT_EQ(600, r.spawnStreak) << "the Easy group's";
    const uint8_t colours[GAME_COLOR_COUNT] = {1, 1, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(colours, r.spawnColor, sizeof(colours)));
    // The level file's speeds are scaled once: 300 becomes 240 and 20 becomes 16. Stage 1 adds no
    // stage step to that.
    EXPECT_FLOAT_EQ(300.0f * 0.8f, r.viseMaxSpeed) << "Easy's SpeedScale at stage 1";
    EXPECT_FLOAT_EQ(20.0f * 0.8f, r.viseMinSpeed);
    EXPECT_FLOAT_EQ(0.25f, r.viseSpeedMidBzLerp[0]);
    EXPECT_EQ(0, r.powerupSwitch[PU_SCORPION]);
    EXPECT_EQ(0, r.powerupSwitch[PU_LIGHTNING_STORM]);
    EXPECT_EQ(1, r.powerupSwitch[PU_COLOR_BOMB_9]);
    EXPECT_EQ(1, r.powerupSwitch[PU_REWARD_GEM_1]);
    EXPECT_EQ(0, r.powerupSwitch[PU_REWARD_GEM_1 + 1]);
    EXPECT_EQ(0, r.powerupSwitch[PU_REWARD_COIN]);
    EXPECT_EQ(40, r.powerupSpawnWeight[PU_COLOR_BOMB_1]);
    EXPECT_EQ(0, r.powerupSpawnWeight[PU_COLOR_BOMB_1 + 1]);
    EXPECT_EQ(1000, r.powerupSpawnWeight[PU_REWARD_GEM_1 + 3]);
    EXPECT_EQ(2500, r.powerupScore[PU_REWARD_GEM_15]);
    EXPECT_EQ(100, r.powerupScore[PU_REWARD_COIN]);

    const gamePathEntry& e = r.paths[0];
    // The script's entry points at the path held by the level and is no copy of it. That is why
    // unloading has to set the pointer back to null.
    ASSERT_EQ(&server.level().paths[0], e.path);
    EXPECT_TRUE(e.flags & PATH_ENTRY_ACTIVE);
    EXPECT_FALSE(r.paths[1].flags & PATH_ENTRY_ACTIVE);
    EXPECT_EQ(nullptr, r.paths[1].path);
    const float length = e.path->getTotalLength();
    EXPECT_GT(length, 1000.0f);
    // The spawn and mid distances are stored as lengths along the path, not as fractions. On a
    // path 2000 long, 0.85 and 0.6 would give 1700 and 1200.
    EXPECT_FLOAT_EQ(0.85f * length, e.viseSpawnDistance);
    EXPECT_FLOAT_EQ(0.6f * length, e.midEndDistance);
    EXPECT_FLOAT_EQ(0.8f, e.minScale);
    EXPECT_FLOAT_EQ(1.2f, e.maxScale);
    EXPECT_TRUE(e.path->hasPathEntry());

    EXPECT_EQ(1, server.level().loaded);
    EXPECT_EQ(-1, server.progress().currentWave) << "no spawn sequence, no wave";
    // In place from the first frame: where the centred aim puts it on its rail.
    gamePathPoint centre;
    const gamePath& rail = server.shooterCollider().path;
    rail.getPointAtDistance(centre, 0.5f * rail.getTotalLength());
    // Guards the two checks that follow: if the middle of the rail were also its first point, they
    // would pass for a shooter that was never moved into place.
    EXPECT_NE(720.0f, centre.x) << "the rail's first point";
    EXPECT_FLOAT_EQ(centre.x, server.score().shooter.position[0]);
    EXPECT_FLOAT_EQ(centre.y, server.score().shooter.position[1]);
    EXPECT_TRUE(server.level().isColliderLinked(&server.shooterCollider()));
    // Each bullet must be linked to the level and carry its own index, so that a slot can be
    // traced back to its place in the array.
    for (int i = 0; i < GAME_BULLET_COUNT; ++i) {
        EXPECT_TRUE(server.level().isMoverLinked(&server.bulletMover(i))) << i;
        EXPECT_EQ(i, server.score().shooter.bullets[i].slotIndex);
    }
}

TEST_F(LevelLoadTest, TheFirstLevelLoadsFromTheDataFolder)
{
    useSourceData();
    // Static because the route is a lambda without captures. It counts only events of kind 1 named
    // "Play Level", and one load must send exactly one of them.
    static int timedStarts;
    timedStarts = 0;
    gameServer_Zarvo::s_setAnalyticsRoute([](int kind, const char* event, const char* const*, int) {
        timedStarts += kind == 1 && std::string(event) == "Play Level";
    });
    TracedServer& server = make();
    ASSERT_EQ(1, load(server));
    expectFirstLevel(server);
    EXPECT_EQ(1, timedStarts);

    // Unloading must take back what loading set up: the loaded flag, the map name, the links of
    // shooter and bullets, and the script's pointer to the path. A link left behind would keep the
    // level tied to objects it no longer runs.
    server._unloadLevel(server.levelScript());
    EXPECT_EQ(0, server.level().loaded);
    EXPECT_EQ(nullptr, server.levelScript().mapName);
    EXPECT_FALSE(server.level().isColliderLinked(&server.shooterCollider()));
    EXPECT_FALSE(server.level().isMoverLinked(&server.bulletMover(0)));
    EXPECT_EQ(nullptr, server.levelScript().paths[0].path);
}

TEST_F(LevelLoadTest, TheFirstLevelLoadsFromThePackedArchive)
{
    useSourceData(true);
    TracedServer& server = make();
    ASSERT_EQ(1, load(server));
    expectFirstLevel(server);
}

TEST_F(LevelLoadTest, EveryLevelOfTheDataLoadsWithItsDifficulty)
{
    useSourceData();
    TracedServer& server = make();
    // A sample of stages at each difficulty, with no unload between the rows, so each load
    // replaces the last. The same numbers can mean another map: 2-2 is cavern_twin at difficulty 1
    // and volcano_obsidian at difficulty 3.
    const struct {
        int difficulty, stage, level;
        const char* map;
        int bonus;
    } cases[] = {{0, 1, 1, "data/levels/maps/temple", 0}, {1, 1, 2, "data/levels/maps/temple_court", 0},
        {2, 1, 3, "data/levels/maps/temple_dusk", 0}, {0, 1, 7, "data/levels/maps/temple_dawn", 0},
        {0, 2, 1, "data/levels/maps/cavern", 0}, {1, 2, 2, "data/levels/maps/cavern_twin", 1},
        {2, 2, 3, "data/levels/maps/cavern_deep", 0}, {0, 3, 1, "data/levels/maps/lagoon", 0},
        {1, 3, 2, "data/levels/maps/lagoon_reef", 1}, {2, 4, 3, "data/levels/maps/volcano_ash", 0},
        {1, 4, 6, "data/levels/maps/volcano_summit", 0}, {3, 2, 2, "data/levels/maps/volcano_obsidian", 0},
        {3, 1, 1, "data/levels/maps/cavern", 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(1, server._loadDifficulty(c.difficulty)) << c.difficulty;
        server.progress().stage = c.stage;
        ASSERT_EQ(1, server._loadLevel(c.stage, c.level)) << c.difficulty << ": " << c.stage << "-" << c.level;
        EXPECT_STREQ(c.map, server.levelScript().mapPath);
        EXPECT_EQ(c.bonus, server.levelScript().bonusLevel);
        EXPECT_EQ(1, server.level().loaded);
    }
    // The last row was difficulty 3, so the script still holds that difficulty's folder here, and
    // the streak belongs to its 1-1.
    EXPECT_STREQ("challenge_zarvo_2", server.levelScript().difficulty.directory);
    EXPECT_EQ(250, server.levelScript().spawnStreak) << "the Insane group's";
}

// A level without a difficulty's group spawns all nine colours at that
// difficulty: a Hard level among six-colour neighbours becomes near unwinnable.
TEST_F(LevelLoadTest, EveryAdventureLevelAddsColoursWithItsDifficulty)
{
    useSourceData();
    TracedServer& server = make();
    // These counts must follow the data: a level added to a stage is not checked until its number
    // here grows. As they stand they give 25 levels, each loaded at three difficulties.
    const int levels[] = {7, 6, 6, 6};  // per stage
    for (int stage = 1; stage <= 4; ++stage)
        for (int level = 1; level <= levels[stage - 1]; ++level) {
            int colours[3] = {};
            for (int difficulty = 0; difficulty < 3; ++difficulty) {
                ASSERT_EQ(1, server._loadDifficulty(difficulty));
                server.progress().stage = stage;
                ASSERT_EQ(1, server._loadLevel(stage, level)) << stage << "-" << level;
                // spawnColor holds 1 for a colour in use and 0 otherwise, so the sum is the number
                // of colours. It may stay equal or rise from one difficulty to the next, and Hard
                // must stop at seven of the nine.
                for (int c = 0; c < GAME_COLOR_COUNT; ++c)
                    colours[difficulty] += server.levelScript().spawnColor[c];
            }
            const std::string where = std::to_string(stage) + "-" + std::to_string(level);
            EXPECT_LE(colours[0], colours[1]) << where << ": Medium has fewer colours than Easy";
            EXPECT_LE(colours[1], colours[2]) << where << ": Hard has fewer colours than Medium";
            EXPECT_LE(colours[2], 7) << where << ": Hard spawns every colour";
        }
}

TEST_F(LevelLoadTest, SpawnSequencesRunWaveByWaveAndHiddenNodesComeFromTheRules)
{
    useSourceData();
    TracedServer& server = make();
    server._loadDifficulty(1);
    server.progress().stage = 2;
    ASSERT_EQ(1, server._loadLevel(2, 2));
    const gameLevelScript& r = server.levelScript();
    EXPECT_EQ(2, r.waveCount);
    // The quota is not read from the level but added up from the waves' segments, 90 in all. The
    // second wave gives 40 of it, on the second path alone.
    EXPECT_EQ(25 + 25 + 40, r.winCondition);
    EXPECT_EQ(0, r.viseGroupCount) << "the waves' sizes apply";
    EXPECT_EQ(0, server.progress().currentWave);
    EXPECT_TRUE(r.paths[0].flags & PATH_ENTRY_ACTIVE);
    EXPECT_TRUE(r.paths[1].flags & PATH_ENTRY_ACTIVE);
    EXPECT_EQ(0, r.waves[1].segmentSize[0]);
    EXPECT_EQ(40, r.waves[1].segmentSize[1]);
    EXPECT_FLOAT_EQ(0.8f, r.paths[1].minScale);
    EXPECT_EQ(0, r.powerupSwitch[PU_COLOR_BOMB_1 + 4]);

    // The flag is set by hand so that the change of wave has something to clear. Were it left
    // unset, the last check of this block would pass without proving anything.
    server.progress().playFlags |= PF_PLAY_STARTED;
    server._setActivePathsForWave(1);
    EXPECT_EQ(1, server.progress().currentWave);
    EXPECT_FALSE(r.paths[0].flags & PATH_ENTRY_ACTIVE) << "the second wave is the lower grotto's alone";
    EXPECT_TRUE(r.paths[1].flags & PATH_ENTRY_ACTIVE);
    EXPECT_FALSE(server.progress().playFlags & PF_PLAY_STARTED);

    // Crystal Cavern's right path runs through a tunnel: its rules hide it.
    ASSERT_EQ(1, server._loadLevel(2, 1));
    // The neighbouring nodes 60 and 61 are checked together to fix where the hidden stretch
    // begins, not only that there is one.
    EXPECT_TRUE(server.level().paths[1].getNode(61)->flags & PATH_NODE_HIDDEN) << "the tunnel";
    EXPECT_FALSE(server.level().paths[1].getNode(60)->flags & PATH_NODE_HIDDEN);
}

TEST_F(LevelLoadTest, ADifficultyTakesItsGroupOrTheTopLevel)
{
    // A group replaces the top level; the two are not mixed. Easy gives no SpawnStreakRange and
    // gets the built-in 1000, not the 700 above it. Difficulty 2 has no group, so it reads 9 lives
    // and 700 from the top level and takes the rest from the defaults. In mode 1 the range is 1000
    // whatever the file says.
    write("data/levels/difficulty.gvf",
        "StartingLives = 9\nSpawnStreakRange = 700\nEasy\n{\n   StartingLives = 6\n"
        "   FinalStage = 3\n   LivesBonus = 7i64\n   Downgrade\n   {\n      LossDelay = 2\n"
        "   }\n   CoinDropRate\n   {\n      Collapse_5 = 1\n   }\n}\n");
    TracedServer& server = make();
    const struct {
        int difficulty;
        int mode;
        int lives, finalStage, range, lossDelay, drop5;
        int64_t livesBonus;
    } cases[] = {
        {0, 0, 6, 3, 1000, 2, 1, 7},
        {2, 0, 9, 14, 700, 0, 500, 50000},
        {2, 1, 9, 14, 1000, 0, 500, 50000},
    };
    for (const auto& c : cases) {
        server.progress().gameMode = c.mode;
        EXPECT_EQ(1, server._loadDifficulty(c.difficulty));
        const gameDifficultySettings& d = server.levelScript().difficulty;
        EXPECT_EQ(c.difficulty, d.difficulty);
        EXPECT_EQ(c.lives, d.startingLives) << c.difficulty;
        EXPECT_EQ(c.finalStage, d.finalStage) << c.difficulty;
        EXPECT_EQ(c.range, d.spawnStreakRange) << c.difficulty << " mode " << c.mode;
        EXPECT_EQ(c.lossDelay, d.lossDelay) << c.difficulty;
        // Index 2 is the rate the file calls Collapse_5. Easy sets it to 1, and without the group
        // the default of 500 stands.
        EXPECT_EQ(c.drop5, d.coinDropRate[2]) << c.difficulty;
        EXPECT_EQ(c.livesBonus, d.livesBonus) << c.difficulty;
        EXPECT_STREQ("adventure", d.directory);
    }
    std::filesystem::remove(m_root + "/data/levels/difficulty.gvf");
    // Without the file the call fails, and the lives are neither the 6 nor the 9 read before. The
    // settings were put back to their initial state, so nothing of the last difficulty remains.
    EXPECT_EQ(0, server._loadDifficulty(0));
    EXPECT_EQ(4, server.levelScript().difficulty.startingLives) << "the initial settings stand";
}

TEST_F(LevelLoadTest, LevelFilesTakeTheirDefaultsAndCheats)
{
    TracedServer& server = make();
    // Path_2 gives no size and takes the default of 60, so the quota is 10 + 60 + 5 = 75. Two
    // paths are active at the start, since Path_3 belongs to the second wave.
    const std::string waves = std::string(kMapOnly) +
        "SpawnSequence\n{\n   Wave_1\n   {\n      Path_1\n      {\n"
        "         ViseGroupCount = 10\n      }\n      Path_2\n      {\n      }\n   }\n"
        "   Wave_2\n   {\n      Path_3\n      {\n         ViseGroupCount = 5\n      }\n   }\n}\n"
        "Powerup_Colorbomb = false\n";
    // Without waves waveCount is -1 and the level's own segment size applies; with waves that size
    // is 0. Super easy cuts the quota, the waves and the segments to 1. A sequence that lacks
    // Wave_1 counts as no sequence at all, so its row matches the one with only a map.
    const struct {
        const char* name;
        std::string level;
        bool superEasy;
        int win, waves, segment, active;
    } cases[] = {
        {"map only", kMapOnly, false, 1, -1, 60, 1},
        {"two waves", waves, false, 75, 2, 0, 2},
        {"two waves, super easy", waves, true, 1, 1, 0, 2},
        {"quota and segment, super easy", std::string(kMapOnly) + "WinCondition = 40\nViseGroupCount = 9\n", true, 1,
            -1, 1, 1},
        {"a sequence without a first wave", std::string(kMapOnly) + "SpawnSequence\n{\n   Wave_2\n   {\n   }\n}\n",
            false, 1, -1, 60, 1},
    };
    for (const auto& c : cases) {
        writeLevelSet(c.level);
        m_profile.superEasy = c.superEasy;
        ASSERT_EQ(1, load(server, 0, 2)) << c.name;
        const gameLevelScript& r = server.levelScript();
        EXPECT_EQ(c.win, r.winCondition) << c.name;
        EXPECT_EQ(c.waves, r.waveCount) << c.name;
        EXPECT_EQ(c.segment, r.viseGroupCount) << c.name;
        int active = 0;
        for (const gamePathEntry& e : r.paths)
            active += (e.flags & PATH_ENTRY_ACTIVE) ? 1 : 0;
        EXPECT_EQ(c.active, active) << c.name;
        EXPECT_EQ(3, r.powerupSpawnWeight[PU_SLOW]) << c.name;
        EXPECT_EQ(0, r.powerupSpawnWeight[PU_REVERSE]) << c.name;
        // The expected switch is worked out from the level text itself. Turning Powerup_Colorbomb
        // off must reach all nine bombs and leave the clouds of the same colours on.
        const int bombs = c.level.find("Powerup_Colorbomb = false") == std::string::npos ? 1 : 0;
        for (int k = 0; k < GAME_COLOR_COUNT; ++k) {
            EXPECT_EQ(bombs, r.powerupSwitch[PU_COLOR_BOMB_1 + k]) << c.name << ": one switch, nine colours";
            EXPECT_EQ(1, r.powerupSwitch[PU_COLOR_CLOUD_1 + k]) << c.name;
        }
        if (c.superEasy && r.waves) {
            // The second path's segment is checked because it would be 60 without the cheat, so
            // the 1 can only come from it.
            EXPECT_EQ(1, r.waves[0].segmentSize[1]) << c.name << ": segments of 1";
        }
    }

    m_profile.superEasy = false;
    writeLevelSet(kMapOnly);
    ASSERT_EQ(1, load(server, 0, 3));
    EXPECT_FLOAT_EQ(400.0f, server.levelScript().viseMaxSpeed) << "stage 3 without a stage step";
    EXPECT_EQ(500, server.levelScript().spawnStreak);
    writeLevelSet("BonusLevel = true\n");
    // The load fails after the level file has been read, so the script already holds the bonus
    // flag while the map path stays at its placeholder.
    EXPECT_EQ(0, load(server)) << "without MapPath there are no rules to read";
    EXPECT_STREQ("<none>", server.levelScript().mapPath);
    EXPECT_EQ(1, server.levelScript().bonusLevel);
}

TEST_F(LevelLoadTest, StageAndLossesScaleTheSpeeds)
{
    TracedServer& server = make();
    // Stage 3 at 0.1 a stage scales by 1 + 2 * 0.1 = 1.2, so 400 becomes 480. With a loss delay of
    // 2, two losses ease nothing, three take two steps (5 to 3), and five stop at the three
    // reductions (5 to 2). A streak step of 2.5 is rounded away from zero before it is added,
    // giving 503 or 497, and the sum is cut at 1000.
    const struct {
        const char* name;
        float speedScale, stageStep;
        int stage, attempts, lossDelay, reductions;
        float minSpeed, midSpeed, downgradeStreak;
        float max, midMax, midMin, min;  // before
        int streak;
        float maxAfter, midMaxAfter, midMinAfter, minAfter;
        int streakAfter;
    } cases[] = {
        {"stage 3 at 0.1 a stage", 1.0f, 0.1f, 3, 0, 0, 0, 0, 0, 0, 400, 100, 100, 5, 500, 480, 120, 120, 6, 500},
        {"two losses, no easing yet", 1, 0, 1, 2, 2, 3, -1, 0, 0, 400, 100, 100, 5, 500, 400, 100, 100, 5, 500},
        {"three losses: two steps", 1, 0, 1, 3, 2, 3, -1, 0, 0, 400, 100, 100, 5, 500, 400, 100, 100, 3, 500},
        {"five losses: the three reductions", 1, 0, 1, 5, 2, 3, -1, 0, 0, 400, 100, 100, 5, 500, 400, 100, 100, 2, 500},
        {"minimum below zero", 1, 0, 1, 0, 0, 0, 0, 0, 0, 400, 100, 0.2f, -3, 500, 400, 100, 1.0f, 0.5f, 500},
        {"streak +2.5 a step", 1, 0, 1, 1, 0, 1, 0, 0, 2.5f, 400, 100, 100, 5, 500, 400, 100, 100, 5, 503},
        {"streak -2.5 a step", 1, 0, 1, 1, 0, 1, 0, 0, -2.5f, 400, 100, 100, 5, 500, 400, 100, 100, 5, 497},
        {"streak cut at 1000", 1, 0, 1, 1, 0, 1, 0, 0, 2.5f, 400, 100, 100, 5, 999, 400, 100, 100, 5, 1000},
        {"mid speeds ease too", 1, 0, 1, 1, 0, 1, 0, -5, 0, 400, 100, 100, 5, 500, 400, 95, 95, 5, 500},
    };
    for (const auto& c : cases) {
        // No level is loaded here: the fields are written by hand and only the scaling runs. It
        // changes the speeds in place, so a second call would scale them again. For that reason
        // each row sets all its inputs anew.
        gameLevelScript& r = server.levelScript();
        r.difficulty.speedScale = c.speedScale;
        r.difficulty.stageStepSpeedScale = c.stageStep;
        r.difficulty.lossDelay = c.lossDelay;
        r.difficulty.reductions = c.reductions;
        r.difficulty.minSpeed = c.minSpeed;
        r.difficulty.midSpeed = c.midSpeed;
        r.difficulty.downgradeSpawnStreak = c.downgradeStreak;
        server.progress().stage = c.stage;
        server.progress().attempts = c.attempts;
        r.viseMaxSpeed = c.max;
        r.viseMidMaxSpeed = c.midMax;
        r.viseMidMinSpeed = c.midMin;
        r.viseMinSpeed = c.min;
        r.spawnStreak = c.streak;
        server._scaleLevelForStage(r);
        EXPECT_FLOAT_EQ(c.maxAfter, r.viseMaxSpeed) << c.name;
        EXPECT_FLOAT_EQ(c.midMaxAfter, r.viseMidMaxSpeed) << c.name;
        // The minimum speeds have floors that keep them above zero: a mid minimum of 0.2 is raised
        // to 1 and a minimum of -3 to 0.5.
        EXPECT_FLOAT_EQ(c.midMinAfter, r.viseMidMinSpeed) << c.name;
        EXPECT_FLOAT_EQ(c.minAfter, r.viseMinSpeed) << c.name;
        EXPECT_EQ(c.streakAfter, r.spawnStreak) << c.name;
    }
}

TEST_F(LevelLoadTest, DamagedLevelDataIsRefusedCleanly)
{
    TracedServer& server = make();
    const std::string goodRules = "Path_1\n{\n   File = \"p.obj\"\n}\n";
    // A null in the removed column means that the damage lies in the text of the level or rules
    // and no file is taken away. The log text names the step that gave up, so a row also fails if
    // the load stops for another reason.
    const struct {
        const char* name;
        std::string level;
        std::string rules;
        const char* removed;  // a file taken away, relative to the root
        int stage;
        const char* log;
    } cases[] = {
        {"no level file", kMapOnly, goodRules, "data/levels/adv/level_1_1.lvl", 1,
            "gameServer_Zarvo::_loadLevelScripts(): cannot read data/levels/adv/level_1_1.lvl."},
        {"no powerups file", kMapOnly, goodRules, "data/levels/powerups.gvf", 1,
            "gameServer_Zarvo::_loadLevelScripts(): cannot read data/levels/powerups.gvf."},
        {"no rules file", kMapOnly, goodRules, "data/levels/maps/m/rules.gvf", 1,
            "gameServer_Zarvo::_loadLevelScripts(): cannot read data/levels/maps/m/rules.gvf."},
        {"a missing path file", kMapOnly, "Path_1\n{\n   File = \"gone.obj\"\n}\n", nullptr, 1,
            "gamePath::load(data/levels/maps/m/gone.obj): File Not Found."},
        {"a path group without a file", kMapOnly, "Path_2\n{\n   MinScale = 0.5\n}\n", nullptr, 1,
            "svGameLevel::_loadRules(): Path_2 names no path file."},
        {"no shooter path", kMapOnly, goodRules, "data/shooter_path.obj", 1,
            "gameServer_Zarvo::_loadLevelScripts(): Failed to load shooter path: data/shooter_path.obj"},
        {"a map outside the data", "MapPath = ~/etc/zarvo\n", goodRules, nullptr, 1, "map /etc/zarvo refused."},
        {"stage 0", kMapOnly, goodRules, nullptr, 0, "gameServer_Zarvo::_loadLevel(): no level 0-1."},
    };
    for (const auto& c : cases) {
        // The whole set is written again for each row, which brings back the file the row before
        // removed. The log is opened after that, so it covers this load alone.
        writeLevelSet(c.level, c.rules);
        if (c.removed)
            std::filesystem::remove(m_root + "/" + c.removed);
        LogText log;
        EXPECT_EQ(0, load(server, 0, c.stage)) << c.name;
        EXPECT_EQ(0, server.level().loaded) << c.name << ": a failed level never runs";
        EXPECT_FALSE(server.level().isColliderLinked(&server.shooterCollider())) << c.name;
        EXPECT_TRUE(log.has(c.log)) << c.name << "\n" << log.text();
    }
    writeLevelSet(kMapOnly);
    LogText log;
    EXPECT_EQ(0, server._loadDifficulty(7));
    EXPECT_TRUE(log.has("gameServer_Zarvo::_loadDifficulty(): no difficulty 7.")) << log.text();
    // A negative level number is refused like stage 0 above. The same call with 1-1 then succeeds,
    // which shows that the refusals left the server able to load.
    EXPECT_EQ(0, server._loadLevelHeader(1, -2));
    EXPECT_EQ(1, server._loadLevelHeader(1, 1));
}

TEST_F(LevelLoadTest, OutOfRangeCountsAndNodesAreMendedWithAWarning)
{
    TracedServer& server = make();
    // Empty rules stand for a sound default with the node n1. The path has three nodes, so n3 is
    // the first number past its end, and that node is reported while the level still loads.
    const struct {
        const char* name;
        std::string level;
        std::string rules;
        const char* log;
    } cases[] = {
        {"too many active paths", std::string(kMapOnly) + "ActivePaths = 99\n", "", "ActivePaths 99 cut to 20."},
        {"a negative segment", std::string(kMapOnly) + "ViseGroupCount = -5\n", "",
            "ViseGroupCount -5 refused, 60 taken."},
        {"a negative quota", std::string(kMapOnly) + "WinCondition = -1\n", "", "WinCondition -1 refused, 1 taken."},
        {"a node name that is not n%d", kMapOnly, "Path_1\n{\n   File = \"p.obj\"\n   Node x3 1 0\n}\n",
            "svGameLevel::_loadRules(): unknown Node group name: x3."},
        {"a node past the path", kMapOnly, "Path_1\n{\n   File = \"p.obj\"\n   Node n3 1 0\n}\n",
            "node 3 of Path_1 is not on the path."},
        {"a level folder outside the data", kMapOnly, "", "level folder ../x refused."},
    };
    for (const auto& c : cases) {
        writeLevelSet(c.level, c.rules.empty() ? "Path_1\n{\n   File = \"p.obj\"\n   Node n1 1 0\n}\n" : c.rules);
        // This must follow writeLevelSet(), which writes a difficulty file of its own and would
        // overwrite this one.
        if (std::string(c.name) == "a level folder outside the data")
            write("data/levels/difficulty.gvf", "Easy\n{\n   Directory = \"../x\"\n}\n");
        LogText log;
        const int loaded = load(server);
        EXPECT_TRUE(log.has(c.log)) << c.name << "\n" << log.text();
        if (std::string(c.name) == "a level folder outside the data") {
            // The refused folder is replaced by "adventure", but the scratch level lies in adv.
            // The load then finds no level file, so this row leaves the loop before the result is
            // checked.
            EXPECT_STREQ("adventure", server.levelScript().difficulty.directory);
            continue;
        }
        EXPECT_EQ(1, loaded) << c.name;
    }
    const gameLevelScript& r = server.levelScript();
    EXPECT_EQ(1, r.winCondition);
    writeLevelSet(std::string(kMapOnly) + "ActivePaths = 99\n");
    ASSERT_EQ(1, load(server));
    // 99 is cut to the number of path slots. The last slot, index 19, must be active as well,
    // which shows that the cut keeps the whole range.
    EXPECT_EQ(GAME_PATH_COUNT, server.levelScript().activePaths);
    EXPECT_TRUE(server.levelScript().paths[19].flags & PATH_ENTRY_ACTIVE);
    // The first value after the node name hides the node and the second marks it as a join. The
    // words true and false are read like 1 and 0, and the nodes need not be listed in order.
    writeLevelSet(kMapOnly, "Path_1\n{\n   File = \"p.obj\"\n   Node n1 true false\n   Node n0 0 1\n}\n");
    ASSERT_EQ(1, load(server));
    EXPECT_TRUE(server.level().paths[0].getNode(1)->flags & PATH_NODE_HIDDEN);
    EXPECT_TRUE(server.level().paths[0].getNode(0)->flags & PATH_NODE_JOIN);
}

}  // namespace
