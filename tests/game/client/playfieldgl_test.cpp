// Balls of the generated art drawn by the OpenGL ES driver into an
// offscreen surface: each lands at its record's position in its colour,
// and a ball deep in a tunnel is drawn darker.
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/objsubsystem.h"
#include "engine/ui/uiview.h"
#include "game/client/gegamepiece.h"
#include "game/server/gamedatablock.h"
#include "tests/engine/gfx_gles1/glesfixture.h"
#include "tests/game/client/fieldfixture.h"

namespace {

struct Average {
    float r = 0, g = 0, b = 0;
};

}  // namespace

class PlayFieldGlTest : public GlesTest {
protected:
    void SetUp() override
    {
        GlesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        objects = memNew(MEM_OBJECT, objSubsystem)();
        ASSERT_EQ(1, objects->initialize());
        const std::string archive = std::string(ZARVO_BINARY_DIR) + "/game/data.qzz";
        ASSERT_EQ(1, File::loadArchive(archive.c_str(), 0)) << archive;
        m_settings.m_detailLevel = 5;
    }
    void TearDown() override
    {
        if (root)
            root->destroy();
        root = nullptr;
        geGamePiece::s_shutdown();
        if (objects) {
            objects->shutdown();
            memDelete(MEM_OBJECT, objects);
        }
        GlesTest::TearDown();
    }

    // The mean colour of the disc of radius 10 around a view point.
    Average around(int x, int y)
    {
        Average a;
        int n = 0;
        for (int dy = -10; dy <= 10; dy += 2)
            for (int dx = -10; dx <= 10; dx += 2) {
                if (dx * dx + dy * dy > 100)
                    continue;
                const std::array<int, 4> p = pixel(x + dx, y + dy);
                a.r += static_cast<float>(p[0]);
                a.g += static_cast<float>(p[1]);
                a.b += static_cast<float>(p[2]);
                ++n;
            }
        a.r /= static_cast<float>(n);
        a.g /= static_cast<float>(n);
        a.b /= static_cast<float>(n);
        return a;
    }

    objSubsystem* objects = nullptr;
    uiView* root = nullptr;
    AppProfile m_settings;
    tsClientSettings m_client{&m_settings};
};

TEST_F(PlayFieldGlTest, BallsOfTheShippedArtLandWhereTheirRecordsSay)
{
    GVFileIter variables("data/scripts/game/classes.gvf", GVFileIter::READ);
    ASSERT_EQ(1, variables.load(0));
    ASSERT_TRUE(geGamePiece::s_init());

    const std::string ui = dir + "/field.ui";
    FILE* f = fopen(ui.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs("uiView Screen\n{\n   Width = 320.0\n   Height = 480.0\n   LogicalWidth = -1.0\n   LogicalHeight = -1.0\n"
          "   tsClientRoot Field\n   {\n   }\n}\n",
          f);
    fclose(f);
    root = static_cast<uiView*>(Object::load(ui.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, root);
    Object* field = Object::find(root, &objScene::s_type, "Field", 1);
    ASSERT_NE(nullptr, field);

    const struct {
        int type;
        float x, y;
        bool hidden;
    } balls[] = {{PT_1, 60, 100, false}, {PT_2, 160, 100, false}, {PT_3, 260, 100, false}, {PT_1, 60, 300, true}};
    gamePiece records[4] = {};
    for (int i = 0; i < 4; ++i) {
        gamePiece& r = records[i];
        r.index = i;
        r.type = balls[i].type;
        r.spawnType = ST_DEFAULT;
        r.flags = static_cast<uint8_t>(PF1_LIVE | (balls[i].hidden ? PF1_HIDDEN : 0));
        r.hiddenDepth = balls[i].hidden ? 1.0f : 0.0f;
        r.scale = 1.0f;
        r.heading = -3.14159265f;  // upright
        r.position[0] = balls[i].x;
        r.position[1] = balls[i].y;
        geGamePiece* v = static_cast<geGamePiece*>(Object::create(nullptr, "geGamePiece", 0, 1, field));
        ASSERT_NE(nullptr, v);
        v->bindData(&r);
    }
    ASSERT_EQ(1, root->attachSceneNodes(-1));
    const int32_t top = root->getSceneNode();
    control.addSceneRoot(top);
    for (int i = 0; i < 3; ++i) {
        root->update(1.0f / 60.0f);
        ASSERT_EQ(1, gfx.update());
    }

    const Average red = around(60, 100), yellow = around(160, 100), blue = around(260, 100);
    EXPECT_GT(red.r, red.g + 50.0f) << red.r << " " << red.g << " " << red.b;
    EXPECT_GT(red.r, red.b + 50.0f);
    EXPECT_GT(yellow.r, yellow.b + 50.0f) << yellow.r << " " << yellow.g << " " << yellow.b;
    EXPECT_GT(yellow.g, yellow.b + 50.0f);
    EXPECT_GT(blue.b, blue.r + 50.0f) << blue.r << " " << blue.g << " " << blue.b;
    for (int x : {60, 160, 260})
        EXPECT_EQ("0 0 0", rgb(x, 150)) << "below the ball at " << x << " the field is empty";
    const Average dark = around(60, 300);
    EXPECT_GT(dark.r, 20.0f) << "the hidden ball is drawn";
    EXPECT_LT(dark.r, red.r * 0.65f) << "at about half brightness: " << dark.r << " vs " << red.r;

    control.removeSceneRoot(top);
}
