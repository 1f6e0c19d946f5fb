// A frame of the play field drawn through the scene graph and the dynamic
// geometry: balls land in the layers of the game dialog, in layer order.
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/gfxscenegraph.h"
#include "engine/runtime/appprofile.h"
#include "game/client/gegamelevel.h"
#include "game/client/gegamepiece.h"
#include "game/client/uigameframe.h"
#include "game/shared/gamedatablock.h"
#include "tests/engine/gfx/spriteart.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uicontrolfixture.h"
#include "tests/game/client/shippedgameui.h"

namespace {

const char kGameDialog[] =
    "   Width = 960.0\n   Height = 640.0\n"
    "   uiGameFrame GameFrame\n   {\n      Width = 960.0\n      Height = 640.0\n"
    "      geGameLevel GameLevel\n      {\n      }\n"
    "      objSceneLayerGroup Hidden\n      {\n         objSceneLayer Pieces\n         {\n         }\n      }\n"
    "      objSceneLayerGroup Normal\n      {\n"
    "         objSceneLayer Shadows\n         {\n         }\n"
    "         objSceneLayer Pieces\n         {\n         }\n      }\n"
    "      uiFrame GameComponents\n      {\n"
    "         objScene Root\n         {\n            objScene GameBalls\n            {\n            }\n"
    "         }\n      }\n   }\n";

}  // namespace

class PlayFieldRenderTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        RecordingDriver::get().imageTextures = true;
        ASSERT_NE(-1, m_sphere.load(m_dir, "sphere"));
        ASSERT_NE(-1, m_shadow.load(m_dir, "shadow"));
        m_settings = m_host->addSettings<AppProfile>(h->getClientId());
        ASSERT_NE(nullptr, m_settings);
        m_settings->m_detailLevel = 5;
        geGamePiece::s_shutdown();
        geGamePiece::Resource& red = geGamePiece::s_resources[ST_DEFAULT][PT_1];
        // The piece table holds and lets go of its own references.
        red.sphere = m_sphere.art.share();
        red.shadow = m_shadow.art.share();
        red.frames = 1;
        red.size[0] = red.size[1] = 36.0f;
        strcpy(geGamePiece::s_layers[0], "Pieces");
        strcpy(geGamePiece::s_layers[1], "Shadows");
    }
    void TearDown() override
    {
        geGamePiece::s_shutdown();
        geGamePiece::s_layers[0][0] = geGamePiece::s_layers[1][0] = 0;
        m_sphere.art.release();
        m_shadow.art.release();
        ControlTest::TearDown();
    }
    // The sprites one render of the dialog draws, by the names given to their slots.
    std::vector<std::string> render(uiDialog* dialog)
    {
        RecordingDriver& driver = RecordingDriver::get();
        driver.calls.clear();
        RecordingRenderer renderer;
        RecordingGeometry geometry(&renderer);
        m_gfx->sceneGraph()->render(dialog->getSceneNode(), &renderer, &geometry);
        std::vector<std::string> out;
        for (const std::string& call : driver.callsWith("draw sprite"))
            out.push_back(call.substr(strlen("draw sprite ")));
        return out;
    }

    // A ball of the type in the balls' root, named for the driver's record.
    void addBall(objScene* balls, gamePiece& record, int index, float x)
    {
        record.index = index;
        record.type = PT_1;
        record.flags = PF1_LIVE;
        record.scale = 1.0f;
        record.position[0] = x;
        geGamePiece* v = static_cast<geGamePiece*>(Object::create(nullptr, "geGamePiece", 0, 1, balls));
        ASSERT_NE(nullptr, v);
        v->bindData(&record);
        RecordingDriver& driver = RecordingDriver::get();
        driver.names[v->slot(geGamePiece::SPHERE)->desc] = std::string(v->getName()) + ".Sphere";
        driver.names[v->slot(geGamePiece::SHADOW)->desc] = std::string(v->getName()) + ".Shadow";
    }

    // Ball art of one 36 by 36 frame.
    tsSpriteSheet m_sphere {36.0f, 36.0f};
    tsSpriteSheet m_shadow {36.0f, 36.0f};
    AppProfile* m_settings = nullptr;
};

TEST_F(PlayFieldRenderTest, BallsDrawInTheLayersOfTheirStateShadowsFirst)
{
    uiDialog* dialog = showDialog("Game", kGameDialog);
    ASSERT_NE(nullptr, dialog);
    objScene* balls = find<objScene>(dialog, "GameFrame.GameComponents.Root.GameBalls");
    uiGameFrame* gameFrame = find<uiGameFrame>(dialog, "GameFrame");
    ASSERT_NE(nullptr, balls);
    ASSERT_NE(nullptr, gameFrame);

    gamePiece records[3] = {};
    RecordingDriver& driver = RecordingDriver::get();
    for (int i = 0; i < 3; ++i) {
        records[i].index = i;
        records[i].type = PT_1;
        records[i].flags = PF1_LIVE;
        records[i].scale = 1.0f;
        records[i].position[0] = 100.0f + 50.0f * static_cast<float>(i);
        geGamePiece* v = static_cast<geGamePiece*>(Object::create(nullptr, "geGamePiece", 0, 1, balls));
        ASSERT_NE(nullptr, v);
        v->bindData(&records[i]);
        driver.names[v->slot(geGamePiece::SPHERE)->desc] = std::string(v->getName()) + ".Sphere";
        driver.names[v->slot(geGamePiece::SHADOW)->desc] = std::string(v->getName()) + ".Shadow";
    }
    records[1].flags |= PF1_HIDDEN;  // in a tunnel
    records[1].hiddenDepth = 0.5f;
    gameFrame->setNextUpdateTime(0.02f);
    h->update(0.02f);

    // The hidden ball's sphere goes to the Hidden group's layer, under the
    // others; a layer that group lacks is taken from another group.
    EXPECT_EQ((std::vector<std::string> {"Ball_1.Sphere", "Ball_0.Shadow", "Ball_1.Shadow", "Ball_2.Shadow",
                  "Ball_0.Sphere", "Ball_2.Sphere"}),
        render(dialog));

    // The ball leaves the tunnel: its nodes move to the Normal layers.
    records[1].flags &= ~PF1_HIDDEN;
    gameFrame->setNextUpdateTime(0.02f);
    h->update(0.02f);
    // Re-attached, it joins the end of the Normal layers.
    EXPECT_EQ((std::vector<std::string> {"Ball_0.Shadow", "Ball_2.Shadow", "Ball_1.Shadow", "Ball_0.Sphere",
                  "Ball_2.Sphere", "Ball_1.Sphere"}),
        render(dialog));

    // The server frees a ball: nothing of it is drawn at the next frame.
    records[2].flags = 0;
    gameFrame->setNextUpdateTime(0.02f);
    h->update(0.02f);
    const std::vector<std::string> drawn = render(dialog);
    EXPECT_EQ(4u, drawn.size());
    for (const std::string& name : drawn)
        EXPECT_EQ(std::string::npos, name.find("Ball_2")) << name;
}

// A map whose path goes under draws its covers over the balls on the hidden
// stretch and under every ball in the open, in the shipped play field: the
// same when the map was loaded while the dialog was off the screen (a
// resumed game's map comes in before its field is shown).
TEST_F(PlayFieldRenderTest, AMapsCoversDrawOverTheHiddenBallsAndUnderTheOthers)
{
    const std::string field = shippedGameDialogBlock("uiGameFrame GameFrame");
    ASSERT_FALSE(field.empty());
    tsSpriteSheet backdrop {64.0f, 48.0f}, covers {64.0f, 48.0f};
    ASSERT_NE(-1, backdrop.load(m_dir, "backdrop"));
    ASSERT_NE(-1, covers.load(m_dir, "covers"));
    auto sprite = [&](const char* name, const char* art, const char* more) {
        return std::string("   uiSprite ") + name + "\n   {\n      Sprite = ~" + m_dir + "/" + art +
            ".spr\n      Anim = \"Main\"\n      SubAnim = \"Base\"\n" + more + "   }\n";
    };
    // The covers as the level tools write them: a piece for each part of
    // the picture that shows, placed where it lies.
    writeFile("map.ui",
        "uiFrame Map\n{\n" + sprite("Backdrop", "backdrop", "") + "uiFrame Covers\n{\n" +
            sprite("Piece_1", "covers", "      Position = [ 8.0, 4.0, 0.0 ]\n") +
            sprite("Piece_2", "covers", "      Position = [ 30.0, 20.0, 0.0 ]\n") + "}\n}\n");
    gameLevelScript script = {};
    strncpy(script.mapPath, m_dir.c_str(), sizeof(script.mapPath) - 1);

    for (const bool loadedWhileOff : {false, true}) {
        SCOPED_TRACE(loadedWhileOff ? "loaded while the dialog was off" : "loaded on the shown dialog");
        uiDialog* dialog = showDialog(loadedWhileOff ? "GameOff" : "GameOn", field);
        ASSERT_NE(nullptr, dialog);
        geGameLevel* level = find<geGameLevel>(dialog, "GameFrame.GameLevel");
        objScene* balls = find<objScene>(dialog, "GameFrame.GameComponents.Root.GameBalls");
        uiGameFrame* gameFrame = find<uiGameFrame>(dialog, "GameFrame");
        ASSERT_TRUE(level && balls && gameFrame);
        gamePiece records[2] = {};
        addBall(balls, records[0], 0, 100.0f);
        addBall(balls, records[1], 1, 200.0f);
        records[1].flags |= PF1_HIDDEN;
        records[1].hiddenDepth = 1.0f;

        // The hierarchy keeps the name until its queued commands are done.
        const std::string& path = texts.back();
        if (loadedWhileOff) {
            // The last dialog on the screen stays until another shows.
            ASSERT_NE(nullptr, showDialog("Other", ""));
            h->hideDialog(path.c_str());
            ASSERT_EQ(nullptr, dialog->getParent());
        }
        LogCapture log;
        level->bindData(&script, nullptr);
        ASSERT_EQ(1, level->loadLevel());
        if (loadedWhileOff)
            h->showDialog(path.c_str());
        RecordingDriver& driver = RecordingDriver::get();
        driver.names[find<uiWidget>(level->map(), "Backdrop")->getSceneNodeDesc()] = "Backdrop";
        for (const char* piece : {"Piece_1", "Piece_2"})
            driver.names[find<uiWidget>(level->map(), (std::string("Covers.") + piece).c_str())->getSceneNodeDesc()] =
                piece;
        gameFrame->setNextUpdateTime(0.02f);
        h->update(0.02f);

        // The hidden ball and its shadow under the covers, the other over them.
        EXPECT_EQ((std::vector<std::string> {"Backdrop", "Ball_1.Shadow", "Ball_1.Sphere", "Piece_1", "Piece_2",
                      "Ball_0.Shadow", "Ball_0.Sphere"}),
            render(dialog));
        for (const std::string& line : log.lines())
            EXPECT_EQ(std::string::npos, line.find("Error")) << line;
        level->unloadLevel();
        h->hideDialog(path.c_str());
        frame();
    }
}
