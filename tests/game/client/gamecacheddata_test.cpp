#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "game/client/gamecacheddata.h"
#include "game/client/gegamebullet.h"
#include "game/client/gegamepiece.h"
#include "game/client/gegameshooter.h"
#include "game/shared/gamedatablock.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/scenefixture.h"
#include "tests/engine/ui/uicontrolfixture.h"

// Tests that read the source tree's data point the file layer's root back
// at their own folder, so no later test reads the shipped files by accident.
class CachedDataTest : public SceneTest {
protected:
    void TearDown() override
    {
        File::setRoot(m_dir.c_str(), nullptr);
        SceneTest::TearDown();
    }
};

// Without a graphics subsystem no sprite can be acquired: the first class
// that names one stops the run in the client's order and says which.
TEST_F(CachedDataTest, TheRunStopsAtTheFirstClassThatFailsAndNamesIt)
{
    ASSERT_EQ(1, File::setRoot(ZARVO_TEST_SOURCE_DIR, "data/levels/difficulty.gvf"));
    GVFileIter data("data/scripts/game/classes.gvf", GVFileIter::READ);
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

// The shipped class files against the art the build generates, through the
// packed data archive and a graphics subsystem: every class loads, and the
// assets land where the visuals look for them.
using ShippedClassesTest = ControlTest;

TEST_F(ShippedClassesTest, EveryClassLoadsItsArtFromTheDataArchive)
{
    const std::string archive = std::string(ZARVO_BINARY_DIR) + "/game/data.qzz";
    ASSERT_TRUE(std::filesystem::exists(archive)) << archive;
    ASSERT_EQ(1, File::initialize(1));
    ASSERT_EQ(1, File::loadArchive(archive.c_str(), 0));
    GVFileIter data("data/scripts/game/classes.gvf", GVFileIter::READ);
    ASSERT_EQ(1, data.load(0));
    // Frame sizes come from the images, so the textures read them.
    RecordingDriver::get().imageTextures = true;

    LogCapture log;
    {
        gameCachedData cached;
        ASSERT_EQ(1, cached.addPlayFieldClasses());
        ASSERT_EQ(geClassLoader::DONE, cached.loader().run()) << log.plain;
        EXPECT_EQ(7, cached.loader().loadedCount());

        for (int t = PT_1; t <= PT_9; ++t) {
            const geGamePiece::Resource& ball = geGamePiece::s_resources[ST_DEFAULT][t];
            EXPECT_GE(ball.sphere, 0) << t;
            EXPECT_GE(ball.shadow, 0) << t;
            EXPECT_GT(ball.frames, 1) << t;
            EXPECT_GT(ball.framesPerRadian, 0.0f) << t;
            EXPECT_GE(geGameBullet::s_resources[t].sprite, 0) << t;
            EXPECT_GE(geGameShooter::s_res.foot[t], 0) << t;
        }
        EXPECT_GE(geGamePiece::s_resources[ST_DEFAULT][PT_VISE].sphere, 0);
        EXPECT_GT(geGamePiece::s_resources[ST_DEFAULT][PT_VISE].framesPerRadian, 0.0f) << "its Reverse roll";
        EXPECT_STREQ("Pieces", geGamePiece::s_layers[0]);
        const geGameShooter::Resources& shooter = geGameShooter::s_res;
        EXPECT_GE(shooter.body, 0);
        EXPECT_EQ(9, shooter.bodyFrames);
        EXPECT_GE(shooter.reticle, 0);
        EXPECT_FLOAT_EQ(0.93f, shooter.reticleColours[PT_1][0]);
        EXPECT_GE(geGameBullet::s_launchEffect, 0) << "the muzzle flash";
        EXPECT_GE(geGameScore::s_fonts[PT_1], 0);
        EXPECT_GT(geGameScore::s_lineHeights[PT_1], 0.0f);
        cached.stop();
    }
    EXPECT_EQ(-1, geGameShooter::s_res.body) << "the client's end releases the class resources";
    EXPECT_EQ(-1, geGamePiece::s_resources[ST_DEFAULT][PT_1].sphere);
    EXPECT_EQ(-1, geGameBullet::s_launchEffect);
}
