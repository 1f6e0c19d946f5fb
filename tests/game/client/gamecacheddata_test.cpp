#include <gtest/gtest.h>

#include <string>

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "game/client/gamecacheddata.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/scenefixture.h"

using CachedDataTest = SceneTest;

// The shipped class files load in the client's order; without a graphics
// subsystem no sprite can be acquired, so the first class that names one
// stops the run and says which.
TEST_F(CachedDataTest, ThePlayFieldClassesLoadTheShippedFilesInOrder)
{
    ASSERT_EQ(1, File::setRoot(ZARVO_TEST_SOURCE_DIR, "data/levels/difficulty.gvf"));
    const std::string vars = writeFile("vars.gvf",
                                       "global GAME_GE_GAME_PIECE = ~data/scripts/game/gegamepiece.gvf\n"
                                       "global GAME_GE_GAME_BULLET = ~data/scripts/game/gegamebullet.gvf\n"
                                       "global GAME_GE_GAME_COLLAPSE = ~data/scripts/game/gegamecollapse.gvf\n"
                                       "global GAME_GE_GAME_POWERUP = ~data/scripts/game/gegamepowerup.gvf\n");
    GVFileIter data(vars.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, data.load(0));

    LogCapture log;
    gameCachedData cached;
    ASSERT_EQ(1, cached.addPlayFieldClasses());
    EXPECT_EQ(0, cached.addPlayFieldClasses()) << "each class once";
    EXPECT_EQ(geClassLoader::FAILED, cached.loader().run());
    EXPECT_EQ(1, cached.loader().loadedCount()) << log.plain;
    const size_t frame = log.plain.find("uiGameFrame::s_init(): ");
    const size_t shooter = log.plain.find("geGameShooter::s_init(): ");
    ASSERT_NE(std::string::npos, frame) << log.plain;
    ASSERT_NE(std::string::npos, shooter) << log.plain;
    EXPECT_LT(frame, shooter);
    EXPECT_NE(std::string::npos, log.plain.find("data/sprites/shooter/shooter.spr")) << log.plain;
    EXPECT_EQ(std::string::npos, log.plain.find("geGamePiece::s_init(): ")) << "the run stops at the failure";
    cached.stop();
}
