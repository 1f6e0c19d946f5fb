/*
 * Checks how a geGameLevel turns the folder named in a bound gameLevelScript into a loaded map
 * widget, plays a path's warning effect on that map, and frees it again. The tests write small map
 * files, or point the file root at the shipped ones, then bind a folder, load, and look at the
 * level's map and child count. The script, the chains and the level belong to the fixture, and
 * teardown unloads the level before the UI fixture underneath it goes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "game/client/gegamelevel.h"
#include "game/shared/gamedatablock.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/ui/uicontrolfixture.h"

namespace {

// Widgets come from the UI fixture's object subsystem, effects from its factory.
class GameLevelTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        memset(&m_script, 0, sizeof(m_script));
    }
    void bind(const std::string& folder)
    {
        // strncpy fills the rest of the buffer with zeros, so a shorter folder leaves no tail of
        // the one bound before. The last byte is not written here and keeps the zero from SetUp,
        // which ends even a cut path.
        strncpy(m_script.mapPath, folder.c_str(), sizeof(m_script.mapPath) - 1);
        m_level.bindData(&m_script, m_chains);
    }

    gameLevelScript m_script;
    void TearDown() override
    {
        // The level is a member and outlives TearDown, so its widgets must go here, while the
        // fixture that supplies them still stands.
        m_level.unloadLevel();
        // Later tests must not read the shipped files through a stale root.
        File::setRoot(m_dir.c_str(), nullptr);
        ControlTest::TearDown();
    }

    gameChain m_chains[GAME_PATH_COUNT] = {};
    geGameLevel m_level;
};

std::string mapFile(const std::string& name, const std::string& body = "")
{
    return "uiFrame " + name + "\n{\n" + body + "}\n";
}

}  // namespace

TEST_F(GameLevelTest, LoadsTheMapFileOfTheBoundFolderAndFreesTheLastOne)
{
    writeFile("map.ui", mapFile("Plain"));
    writeFile("map_hd.ui", mapFile("Sharp"));
    bind(m_dir);
    char path[256];
    ASSERT_TRUE(m_level.mapPath(path, sizeof(path)));
    EXPECT_EQ(m_dir + "/map.ui", path);
    ASSERT_EQ(1, m_level.loadLevel());
    ASSERT_NE(nullptr, m_level.map());
    EXPECT_STREQ("Plain", m_level.map()->getName());
    EXPECT_EQ(&m_level, m_level.map()->getParent());

    // A device variable picks another file of the same folder.
    const std::string vars = writeFile("vars.gvf", "global MAP_STRING = \"map_hd\"\n");
    // Loading the file defines the global, and the next loadLevel reads it without a new bindData.
    GVFileIter data(vars.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, data.load(0));
    ASSERT_EQ(1, m_level.loadLevel());
    EXPECT_STREQ("Sharp", m_level.map()->getName());
    EXPECT_EQ(1, m_level.childCount()) << "the first map was freed before the second was read";

    m_level.unloadLevel();
    EXPECT_EQ(nullptr, m_level.map());
    EXPECT_EQ(0, m_level.childCount());
}

TEST_F(GameLevelTest, AMissingOrNonWidgetMapIsLoggedAndShowsNothing)
{
    // The first case finds a file whose root is no widget, the second finds no folder at all; both
    // must end alike.
    writeFile("map.ui", "objScene NotAWidget\n{\n}\n");
    const struct {
        std::string folder;
    } cases[] = {{m_dir}, {m_dir + "/nowhere"}};
    for (const auto& c : cases) {
        bind(c.folder);
        // A new capture for each case keeps the second from passing on the first one's message.
        LogCapture log;
        EXPECT_EQ(0, m_level.loadLevel()) << c.folder;
        EXPECT_EQ(nullptr, m_level.map());
        EXPECT_NE(std::string::npos, log.plain.find("geGameLevel::loadLevel(): Failed to load level:")) << log.plain;
        EXPECT_EQ(0, m_level.childCount());
        m_level.playWarning(0);  // nothing loaded: ignored
    }
}

TEST_F(GameLevelTest, AWarningPlaysThePathsAliasAndEndsTheLastOne)
{
    const std::string fx = writeFile("warn.ofx", effect(item("tsStep", "W", "Duration = -1.0\n")));
    std::string aliases;
    for (int i = 1; i <= 4; ++i)
        aliases += "objEffectMap Warning_" + std::to_string(i) + "\n{\n   Effect = ~" + fx + "\n}\n";
    writeFile("map.ui", mapFile("Map", aliases));
    bind(m_dir);
    ASSERT_EQ(1, m_level.loadLevel());
    uiWidget* map = m_level.map();

    m_level.playWarning(3);
    EXPECT_EQ(1, map->isEffectPlaying("Warning_4", 0)) << "path 3 plays the map's Warning_4";
    m_level.playWarning(0);
    EXPECT_EQ(0, map->isEffectPlaying("Warning_4", 0)) << "the running warning ends";
    EXPECT_EQ(1, map->isEffectPlaying("Warning_1", 0));
    EXPECT_EQ(1, map->countEffectTag("Warning", 0));
    // Path 9 would need Warning_10, which the map lacks, yet Warning_1 must still end.
    m_level.playWarning(9);  // a path without an alias plays nothing
    EXPECT_EQ(0, map->countEffectTag("Warning", 0));
    map->stopAllEffects(1, 1, 1);
}

TEST_F(GameLevelTest, TheShippedMapsLoadWithAWarningForEachPath)
{
    ASSERT_EQ(1, File::setRoot(ZARVO_TEST_SOURCE_DIR, "data/levels/difficulty.gvf"));
    const struct {
        const char* folder;
        int paths;
    } maps[] = {{"data/levels/maps/cavern", 2}, {"data/levels/maps/temple", 1}};
    for (const auto& m : maps) {
        bind(m.folder);
        ASSERT_EQ(1, m_level.loadLevel()) << m.folder;
        for (int p = 1; p <= m.paths; ++p)
            EXPECT_NE(nullptr, m_level.map()->findAlias(("Warning_" + std::to_string(p)).c_str()))
                << m.folder << " path " << p;
        m_level.unloadLevel();
    }
}
