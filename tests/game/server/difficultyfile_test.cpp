// The difficulty file has one reader: the profile, which works out the maps
// a player's progress reached, and the server, which plays the levels, take
// the same level folder, stages and maps from it.
#include "game/profile/zarvolevelmaps.h"
#include "game/shared/gameleveldata.h"
#include "tests/game/server/serverfixture.h"

#include <string>

namespace {

// Sets up two maps with different ids and level files in three folders, so a reader that picks the
// wrong folder or stage shows up as a wrong id or as NO_LEVEL. SetUp writes no difficulty.gvf: a
// test that needs one writes it itself, and one test relies on its absence.
class DifficultyFileTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        write("data/levels/maps/a/rules.gvf", "MapId = 61\n");
        write("data/levels/maps/b/rules.gvf", "MapId = 62\n");
        // Within "top", stage 2 leads to id 61 and stage 3 to id 62, while "easy" and "adventure"
        // give stage 1 different ids, 62 and 61.
        write("data/levels/top/level_2_1.lvl", "MapPath = ~data/levels/maps/a\n");
        write("data/levels/top/level_3_1.lvl", "MapPath = ~data/levels/maps/b\n");
        write("data/levels/easy/level_1_1.lvl", "MapPath = ~data/levels/maps/b\n");
        write("data/levels/adventure/level_1_1.lvl", "MapPath = ~data/levels/maps/a\n");
        m_server.reset(new TracedServer(""));
        m_server->setProfile(&m_profile);
    }

    // The map the server finds for a level: its id, or NO_LEVEL.
    int serverMapOf(int stage, int level)
    {
        // A failed header load becomes NO_LEVEL, so the result can be compared directly with what
        // mapOf returns.
        return m_server->_loadLevelHeader(stage, level) ? m_server->levelScript().mapId : zarvoLevelMaps::NO_LEVEL;
    }
};

TEST_F(DifficultyFileTest, TheProfileAndTheServerTakeTheSameLevels)
{
    // Difficulty 0 finds its values in the Easy group. Difficulty 2 has no group here and falls
    // back to the values outside it.
    const char kNoHardGroup[] = "Directory = \"top\"\nStartStage = 2\nFinalStage = 3\n"
                                "Easy\n{\n   Directory = \"easy\"\n   FinalStage = 1\n}\n";
    const struct {
        const char* name;
        const char* file;
        int difficulty;
        const char* directory;
        int startStage, finalStage;
        // In the last case stage 1 still has map 61 although the start stage is 3, so a lookup
        // goes by the level file and not by the stage range. That case also names no final stage
        // and gets 14.
        int maps[3];  // the maps of level 1 of stages 1 to 3
    } cases[] = {
        {"a group of its own", kNoHardGroup, 0, "easy", 1, 1, {62, zarvoLevelMaps::NO_LEVEL, zarvoLevelMaps::NO_LEVEL}},
        {"no group: the top level", kNoHardGroup, 2, "top", 2, 3, {zarvoLevelMaps::NO_LEVEL, 61, 62}},
        {"a folder outside the level data", "Hard\n{\n   Directory = \"../top\"\n   StartStage = 3\n}\n", 2,
            "adventure", 3, 14, {61, zarvoLevelMaps::NO_LEVEL, zarvoLevelMaps::NO_LEVEL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same server is used for every case, so loading must replace the settings left by the
        // case before.
        write("data/levels/difficulty.gvf", c.file);
        ASSERT_EQ(1, m_server->_loadDifficulty(c.difficulty));
        zarvoLevelMaps profile;
        ASSERT_EQ(1, profile.loadDifficulty(c.difficulty));
        const gameDifficultySettings& d = m_server->levelScript().difficulty;
        EXPECT_STREQ(c.directory, d.directory);
        EXPECT_EQ(c.startStage, d.startStage);
        EXPECT_EQ(c.finalStage, d.finalStage);
        EXPECT_EQ(c.startStage, profile.startStage());
        EXPECT_EQ(c.finalStage, profile.finalStage());
        for (int stage = 1; stage <= 3; ++stage) {
            EXPECT_EQ(c.maps[stage - 1], serverMapOf(stage, 1)) << "the server, stage " << stage;
            EXPECT_EQ(c.maps[stage - 1], profile.mapOf(stage, 1)) << "the profile, stage " << stage;
        }
    }
}

TEST_F(DifficultyFileTest, WithoutTheFileNeitherKnowsAnyLevel)
{
    zarvoLevelMaps profile;
    EXPECT_EQ(0, profile.loadDifficulty(0));
    // The level files from SetUp exist, yet without a loaded difficulty there is no folder to look
    // in.
    EXPECT_EQ(zarvoLevelMaps::NO_LEVEL, profile.mapOf(1, 1));
    EXPECT_EQ(0, m_server->_loadDifficulty(0));
}

TEST(LevelFileNames, AreFormedOnceForEveryReader)
{
    char name[32];
    EXPECT_EQ(1, gameLevelFileName(name, sizeof(name), 3, 2));
    EXPECT_STREQ("level_3_2.lvl", name);
    char path[64];
    EXPECT_EQ(1, gameLevelFilePath(path, sizeof(path), "adventure_zarvo_2", 12, 7));
    EXPECT_STREQ("data/levels/adventure_zarvo_2/level_12_7.lvl", path);
    EXPECT_EQ(0, gameLevelFileName(name, sizeof(name), 0, 1)) << "no stage 0";
    EXPECT_EQ(0, gameLevelFileName(name, sizeof(name), 1, -1)) << "no level -1";
    // The buffer holds 64 characters but only 20 are offered. "data/levels/" and the folder name
    // already take 12 + 17 = 29, so the call has to refuse by the size it is given.
    EXPECT_EQ(0, gameLevelFilePath(path, 20, "adventure_zarvo_2", 1, 1)) << "a path that does not fit";
}

}  // namespace
