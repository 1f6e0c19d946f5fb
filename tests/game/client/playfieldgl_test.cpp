// Balls of the generated art drawn by the OpenGL ES driver into an
// offscreen surface: each lands at its record's position in its colour,
// and a ball deep in a tunnel is drawn darker.
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enginewindow.h"
#include "engine/ui/uiview.h"
#include "game/client/gegamebullet.h"
#include "game/client/gegamepiece.h"
#include "game/client/gegameshooter.h"
#include "game/shared/gamedatablock.h"
#include "tests/engine/gfx_gles1/glesfixture.h"
#include "tests/engine/ui/uienginehost.h"
#include "tests/game/client/fieldfixture.h"
#include "tests/game/client/shippedgameui.h"

// The engine started over the OpenGL ES driver on the test's view: its
// window's renderer draws the field, and client 0's profile holds the
// settings.
class PlayFieldGlTest : public GlesViewTest {
protected:
    void SetUp() override
    {
        GlesViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(1, m_engine.start(nullptr));
        const std::string archive = std::string(ZARVO_BINARY_DIR) + "/game/data.qzz";
        ASSERT_EQ(1, File::loadArchive(archive.c_str(), 0)) << archive;
        m_settings = m_engine.addSettings<AppProfile>(0);
        ASSERT_NE(nullptr, m_settings);
        m_settings->m_detailLevel = 5;
    }
    void TearDown() override
    {
        if (root)
            root->destroy();
        root = nullptr;
        geGamePiece::s_shutdown();
        geGameScore::s_shutdown();
        geGameBullet::s_shutdown();
        geGameShooter::s_shutdown();
        m_engine.stop();
        GlesViewTest::TearDown();
    }

    // A 320 x 480 view holding the client's scene root "Field"; layers: the
    // scene layers of the play field, in a dialog round the field.
    Object* loadField(const std::string& layers = "")
    {
        const std::string ui = dir + "/field.ui";
        FILE* f = fopen(ui.c_str(), "wb");
        if (!f)
            return nullptr;
        fputs("uiView Screen\n{\n   Width = 320.0\n   Height = 480.0\n   LogicalWidth = -1.0\n"
              "   LogicalHeight = -1.0\n",
            f);
        if (!layers.empty())
            fprintf(f, "uiDialog Game\n{\n   Width = 320.0\n   Height = 480.0\n%s\n", layers.c_str());
        fputs("   tsClientRoot Field\n   {\n   }\n}\n", f);
        if (!layers.empty())
            fputs("}\n", f);
        fclose(f);
        root = static_cast<uiView*>(Object::load(ui.c_str(), nullptr, 0, nullptr));
        return root ? Object::find(root, &objScene::s_type, layers.empty() ? "Field" : "Game.Field", 1) : nullptr;
    }
    // Three frames of the view, drawn by the engine's window.
    void draw()
    {
        ASSERT_EQ(1, root->attachSceneNodes(-1));
        gfxRenderControl& control = m_engine.window()->renderControl();
        control.addSceneRoot(root->getSceneNode());
        for (int i = 0; i < 3; ++i) {
            root->update(1.0f / 60.0f);
            ASSERT_EQ(1, m_engine.graphics()->update());
        }
        control.removeSceneRoot(root->getSceneNode());
    }
    // Pixels of the rectangle whose colour passes the test.
    template <class Test> int count(int x0, int y0, int x1, int y1, Test test)
    {
        int n = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2)
                n += test(pixel(x, y)) ? 1 : 0;
        return n;
    }

    tsEngineHost m_engine;
    uiView* root = nullptr;
    AppProfile* m_settings = nullptr;
};

TEST_F(PlayFieldGlTest, BallsOfTheShippedArtLandWhereTheirRecordsSay)
{
    GVFileIter variables("data/scripts/game/classes.gvf", GVFileIter::READ);
    ASSERT_EQ(1, variables.load(0));
    ASSERT_TRUE(geGamePiece::s_init());

    Object* field = loadField();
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
    draw();

    // Pixels of the ball's square in its colour: the shading and the symbol
    // vary, the hue does not.
    auto square = [&](float x, float y, auto test) {
        return count(static_cast<int>(x) - 16, static_cast<int>(y) - 16, static_cast<int>(x) + 16,
            static_cast<int>(y) + 16, test);
    };
    auto isRed = [](const std::array<int, 4>& p) { return p[0] > p[1] + 60 && p[0] > p[2] + 60; };
    auto isYellow = [](const std::array<int, 4>& p) { return p[0] > p[2] + 60 && p[1] > p[2] + 60; };
    auto isBlue = [](const std::array<int, 4>& p) { return p[2] > p[0] + 60 && p[2] > p[1] + 20; };
    auto brightRed = [](const std::array<int, 4>& p) { return p[0] > 170 && p[1] < 110; };
    EXPECT_GT(square(60, 100, isRed), 40);
    EXPECT_GT(square(160, 100, isYellow), 40);
    EXPECT_GT(square(260, 100, isBlue), 40);
    EXPECT_EQ(0, square(60, 100, isBlue) + square(260, 100, isRed)) << "each ball in its own colour";
    for (int x : {60, 160, 260})
        EXPECT_EQ("0 0 0", rgb(x, 150)) << "below the ball at " << x << " the field is empty";
    const int bright = square(60, 100, brightRed);
    const int hidden = square(60, 300, [](const std::array<int, 4>& p) { return p[0] > p[1] + 30; });
    EXPECT_GT(hidden, 40) << "the hidden ball is drawn";
    EXPECT_LT(square(60, 300, brightRed) * 4, bright) << "at about half brightness";
}

TEST_F(PlayFieldGlTest, ScoreTextsDrawInTheirTypesColoursLineUnderLine)
{
    ASSERT_TRUE(geGameScore::s_init());
    Object* field = loadField();
    ASSERT_NE(nullptr, field);
    gameScoreText texts[2] = {};
    const char* words[2] = {"+120", "COMBO"};
    for (int i = 0; i < 2; ++i) {
        texts[i].kind = i == 0 ? PT_1 : PT_3;
        texts[i].flags = RF_LIVE;
        texts[i].position[0] = 160.0f;
        texts[i].position[1] = 200.0f;
        texts[i].line = i;
        for (int k = 0; words[i][k]; ++k)
            texts[i].text[k] = static_cast<uint32_t>(words[i][k]);
        geGameScore* v = static_cast<geGameScore*>(Object::create(nullptr, "geGameScore", 0, 1, field));
        ASSERT_NE(nullptr, v);
        v->bindData(i, &texts[i]);
    }
    draw();
    const float h = geGameScore::s_lineHeights[PT_1];
    ASSERT_GT(h, 10.0f);
    auto red = [](const std::array<int, 4>& p) { return p[0] > 150 && p[1] < 110 && p[2] < 110; };
    auto blue = [](const std::array<int, 4>& p) { return p[2] > 150 && p[0] < 110; };
    const int y = 200, y1 = 200 + static_cast<int>(h), y2 = 200 + 2 * static_cast<int>(h);
    EXPECT_GT(count(110, y, 210, y1, red), 10) << "the number, centred on its anchor, in the red ball's colour";
    EXPECT_EQ(0, count(110, y, 210, y1, blue));
    EXPECT_GT(count(80, y1, 240, y2, blue), 10) << "the phrase one line lower, in blue";
    EXPECT_EQ(0, count(0, y, 60, y2, red) + count(260, y, 320, y2, blue)) << "nothing far from the anchor";
}

// The ball about to fly sits in the shooter and is seen whole, in its own
// colour, over the shooter's body (in the shipped layers and art), while
// the next ball waits in the shooter's foot beside it.
TEST_F(PlayFieldGlTest, TheBallReadyToFireIsSeenInTheShooter)
{
    GVFileIter variables("data/scripts/game/classes.gvf", GVFileIter::READ);
    ASSERT_EQ(1, variables.load(0));
    ASSERT_TRUE(geGameShooter::s_init());
    ASSERT_TRUE(geGameBullet::s_init());
    const std::string layers = shippedGameDialogBlock("objSceneLayerGroup Normal");
    ASSERT_FALSE(layers.empty());
    Object* field = loadField(layers);
    ASSERT_NE(nullptr, field);

    const float x = 160.0f, y = 300.0f;
    gameShooter shooter = {};
    shooter.position[0] = x;
    shooter.position[1] = y;
    shooter.mode = 2;
    shooter.aimBeamLength = 200.0f;  // the reticles at the aimed point, well above
    for (int i = 0; i < GAME_BULLET_COUNT; ++i) {
        shooter.bullets[i].slotIndex = i;
        shooter.bullets[i].type = -1;
    }
    gameBullet& ready = shooter.bullets[0];
    ready.type = PT_3;  // blue
    ready.flags = BF_LOADED;
    ready.reloadFraction = 1.0f;
    ready.flight.position.x = x;
    ready.flight.position.y = y;
    shooter.nextBall.type = PT_1;  // red
    geGameShooter* body = static_cast<geGameShooter*>(Object::create(nullptr, "geGameShooter", 0, 1, field));
    ASSERT_NE(nullptr, body);
    body->bindData(0, &shooter);
    geGameBullet* ball = static_cast<geGameBullet*>(Object::create(nullptr, "geGameBullet", 0, 1, field));
    ASSERT_NE(nullptr, ball);
    ball->bindData(0, &ready);
    draw();

    auto isBlue = [](const std::array<int, 4>& p) { return p[2] > p[0] + 60 && p[2] > p[1] + 20; };
    auto isRed = [](const std::array<int, 4>& p) { return p[0] > p[1] + 60 && p[0] > p[2] + 60; };
    // A 24-pixel square in the middle of the ball, sampled every other pixel.
    const int blue = count(
        static_cast<int>(x) - 12, static_cast<int>(y) - 12, static_cast<int>(x) + 12, static_cast<int>(y) + 12, isBlue);
    // The ball's own symbol and shading take their part; hidden under the
    // shooter's body only a glow at its edge was blue here (6).
    EXPECT_GT(blue, 60) << "of 144 samples; at the middle " << rgb(static_cast<int>(x), static_cast<int>(y));
    EXPECT_GT(count(0, 0, 320, 480, isRed), 40) << "the next ball in the foot";
    EXPECT_EQ(0,
        count(static_cast<int>(x) - 12, static_cast<int>(y) - 12, static_cast<int>(x) + 12, static_cast<int>(y) + 12,
            isRed))
        << "and not over the ball ready to fire";
}
