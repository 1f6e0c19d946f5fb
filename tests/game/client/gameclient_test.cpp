// The game's client in the whole engine with the real game server: the
// game's own state machines, driven by the commands a player's buttons send.
#include "tests/game/client/gameclientfixture.h"

#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/application.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enmessagehandler.h"
#include "engine/runtime/profile.h"
#include "engine/ui/uicontrol.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gegamevisual.h"
#include "game/server/gamedatablock.h"
#include "game/server/gamemessage.h"
#include "game/server/gameserver_zarvo.h"

namespace {

// Where the server's states send the client during one level.
const std::vector<std::string> kLevelStates = {
    "Server_HudExit_LevelComplete=StageMap_Adventure",
    "Server_LoseContinue=StageMap_Adventure",
    "Server_LoadLevel=Client_LoadLevel",
    "Server_LevelIntro=Client_LevelIntro",
    "Server_Play=Client_Play",
    "Server_LevelComplete=Client_LevelComplete",
    "Server_AdvanceLevel=Client_TestRank",
    "Server_HideLevel_LevelComplete=Client_HideLevel",
    "Server_LevelFoul=Client_LevelLost",
    "Server_HideLevel_Retry=Client_HideLevel",
    "Server_HideLevel_Lose=Client_HideLevel",
    "Server_GameOverLose=Client_GameOver",
};

class GameClientRoadTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeServerScript(kLevelStates);
    }

    // Title, main menu (making the first profile), Adventure on Easy, up to
    // the stage map of a new game.
    void toStageMap()
    {
        start();
        Application::stringTable()->load((std::string(ZARVO_SOURCE_DIR) + "/data/locale/english/strings.gvf").c_str());
        ASSERT_TRUE(runUntil("Title")) << clientState();
        command("Start");
        ASSERT_TRUE(runUntil("MainMenu")) << clientState();
        // The first start makes a profile before the menu takes commands.
        for (int i = 0; i < 60 && !(client()->getProfile() && clientState() == "MainMenu"); ++i)
            frame();
        command("Adventure");
        ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
        command("Easy");
        ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
    }

    std::u32string textOf(const char* path)
    {
        Object* text = Object::find(hierarchy(), &uiTextWidget::s_type, path, 0);
        const uint32_t* shown = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        return shown ? std::u32string(reinterpret_cast<const char32_t*>(shown)) : U"(none)";
    }

    void toPlay()
    {
        toStageMap();
        command("Start");
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
        // Its first step takes the dialog in.
        frame();
    }
};

TEST_F(GameClientRoadTest, TheMenusLeadIntoANewAdventureOnItsStageMap)
{
    toStageMap();
    gameClientLocal_Zarvo* c = client();
    // The first start made a profile under the default name.
    ASSERT_NE(nullptr, c->getProfile());
    EXPECT_EQ(std::u32string(U"Player"), std::u32string(reinterpret_cast<const char32_t*>(c->getProfile()->getProfileName())));
    // Adventure in the profile's level set.
    EXPECT_EQ(0, c->gameMode % 4);
    EXPECT_EQ(c->levelSet(), c->gameMode / 4);
    EXPECT_EQ(0, c->difficulty);
    EXPECT_FALSE(c->inGame);
    // The server of the mode stands on its stage map, its records bound.
    ASSERT_NE(nullptr, server());
    EXPECT_TRUE(runUntilServer("Server_StageMapAdventure"));
    EXPECT_EQ(&server()->progress(), c->progress());
    EXPECT_EQ(&server()->score(), c->score());
    EXPECT_EQ(0, server()->levelScript().difficulty.difficulty);
    ASSERT_NE(nullptr, c->gameDialog());
    EXPECT_STREQ("GameUI", c->gameDialog()->getName());
    EXPECT_NE(nullptr, c->gameFrame());
    // One visual per published record, each bound to its record.
    frame();
    const struct {
        int kind;
        int count;
        const void* first;
        size_t size;
    } fields[] = {
        {gameClientLocal_Zarvo::VIS_PIECE, GAME_PIECE_COUNT, server()->pieces(), sizeof(gamePiece)},
        {gameClientLocal_Zarvo::VIS_COLLAPSE, GAME_COLLAPSE_COUNT, server()->collapses(), sizeof(gameCollapse)},
        {gameClientLocal_Zarvo::VIS_POWERUP, GAME_POWERUP_COUNT, server()->powerups(), sizeof(gamePowerup)},
        {gameClientLocal_Zarvo::VIS_SCORE, GAME_SCORE_TEXT_COUNT, server()->scoreTexts(), sizeof(gameScoreText)},
        {gameClientLocal_Zarvo::VIS_BULLET, GAME_BULLET_COUNT, server()->score().shooter.bullets, sizeof(gameBullet)},
        {gameClientLocal_Zarvo::VIS_SHOOTER, 1, &server()->score().shooter, sizeof(gameShooter)},
    };
    for (const auto& f : fields) {
        ASSERT_EQ(f.count, c->visualCount(f.kind)) << f.kind;
        for (int i : {0, f.count - 1}) {
            geGameVisual* v = static_cast<geGameVisual*>(c->visual(f.kind, i));
            EXPECT_EQ(static_cast<const char*>(f.first) + f.size * i, v->boundRecord()) << f.kind << " " << i;
        }
    }
}

TEST_F(GameClientRoadTest, StartLoadsTheLevelAndShowsItsIntroBeforePlay)
{
    toStageMap();
    command("Start");
    ASSERT_TRUE(runUntil("Client_LevelIntro", 600)) << clientState();
    EXPECT_TRUE(client()->inGame);
    Object* stage = Object::find(hierarchy(), &uiTextWidget::s_type, "...LevelIntro.Text_Stage", 0);
    ASSERT_NE(nullptr, stage);
    EXPECT_EQ(U"Stage 1-1", std::u32string(reinterpret_cast<const char32_t*>(static_cast<uiTextWidget*>(stage)->displayText())));
    ASSERT_TRUE(runUntil("Client_Play", 600)) << clientState();
    EXPECT_TRUE(server()->isInState("Server_Play"));
    EXPECT_GT(server()->progress().pieceCount[0] + server()->progress().pieceCount[1], 0);
}

// Play-field visuals are plain scene objects: they get render nodes when the
// dialog attaches its tree, not when made under a dialog already on the
// screen. Each one must hang under the game dialog's node to be drawn.
TEST_F(GameClientRoadTest, EveryPlayFieldVisualIsInTheDrawnSceneDuringPlay)
{
    toPlay();
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    ASSERT_NE(nullptr, gfx);
    const int32_t dialogNode = client()->gameDialog()->getSceneNode();
    ASSERT_NE(-1, dialogNode) << "the play field is on the screen";
    auto underDialog = [&](int32_t node) {
        for (int steps = 0; node != -1 && steps < 64; ++steps, node = gfx->getSceneNodeParent(node))
            if (node == dialogNode)
                return true;
        return false;
    };
    const char* const names[] = {"shooter", "piece", "bullet", "collapse", "powerup", "score"};
    for (int kind = 0; kind < gameClientLocal_Zarvo::VIS_COUNT; ++kind) {
        const int n = client()->visualCount(kind);
        ASSERT_GT(n, 0) << names[kind];
        for (int i : {0, n - 1}) {
            geGameVisual* v = static_cast<geGameVisual*>(client()->visual(kind, i));
            // A ball drops its nodes while its record is not in play.
            if (kind == gameClientLocal_Zarvo::VIS_PIECE && !(static_cast<gamePiece*>(v->boundRecord())->flags & PF1_LIVE))
                continue;
            EXPECT_TRUE(underDialog(v->getSceneNode())) << names[kind] << " " << i;
            for (int s = 0; s < v->visualCount(); ++s)
                if (v->slot(s)->desc) {
                    EXPECT_TRUE(underDialog(v->slot(s)->node)) << names[kind] << " " << i << " slot " << s;
                }
        }
    }
}

TEST_F(GameClientRoadTest, TheHudsMenuButtonPausesTheServerAndContinueResumesPlay)
{
    toPlay();
    // The button the player presses is live during play.
    Object* button = Object::find(hierarchy(), &uiControl::s_type, "...GameUI.Menu", 0);
    ASSERT_NE(nullptr, button);
    EXPECT_TRUE(static_cast<uiControl*>(button)->isEnabled());
    command("Menu");
    ASSERT_TRUE(runUntil("GameMenu")) << clientState();
    EXPECT_TRUE(client()->menuOpen);
    EXPECT_TRUE(client()->suspended);
    EXPECT_TRUE(server()->isInState("Server_GamePaused"));
    // Paused play does not move.
    const float timer = server()->progress().stateTimer;
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(timer, server()->progress().stateTimer);

    command("Continue");
    ASSERT_TRUE(runUntil("Client_Play")) << clientState();
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_FALSE(client()->suspended);
    EXPECT_TRUE(server()->isInState("Server_Play"));
    EXPECT_TRUE(static_cast<uiControl*>(button)->isEnabled());
}

TEST_F(GameClientRoadTest, QuittingWhilePlayingAsksForASaveWhoseAnswerEndsTheClient)
{
    toPlay();
    command("Quit");
    ASSERT_TRUE(runUntil("Client_GamePaused_Quitting")) << clientState();
    EXPECT_TRUE(client()->menuOpen);
    EXPECT_TRUE(client()->quitting);
    EXPECT_TRUE(client()->savePending);
    // The server's save answers (its writer is not part of the game yet).
    engine()->broadcastClientMessage(EV_SAVE_DONE, 0, SAVE_OK, nullptr, nullptr, 0);
    int frames = 0;
    while (frame() && frames < 10)
        ++frames;
    EXPECT_LT(frames, 10) << "the client did not end";
    EXPECT_FALSE(client() && client()->savePending);
}

TEST_F(GameClientRoadTest, QuitFromThePauseScreenReturnsToTheStageMap)
{
    toPlay();
    client()->onCommand("Pause");
    ASSERT_TRUE(runUntil("GamePaused")) << clientState();
    command("Quit");
    ASSERT_TRUE(runUntil("StageMap_Adventure", 600)) << clientState();
    EXPECT_TRUE(runUntilServer("Server_StageMapAdventure"));
}

TEST_F(GameClientRoadTest, ACompletedLevelShowsItsResultAndOkLeadsToTheNextLevel)
{
    toPlay();
    server()->_gotoState("Server_LevelComplete");
    ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
    EXPECT_EQ(1, server()->progress().level);
    command("OK");
    // The result goes, the level hides, and the stage map offers the next one.
    ASSERT_TRUE(runUntil("Client_HideLevel", 600)) << clientState();
    ASSERT_TRUE(runUntil("StageMap_Adventure", 600)) << clientState();
    EXPECT_TRUE(runUntilServer("Server_StageMapAdventure"));
    EXPECT_EQ(2, server()->progress().level);
    command("Start");
    ASSERT_TRUE(runUntil("Client_LevelIntro", 600)) << clientState();
    EXPECT_EQ(2, server()->progress().level);
}

TEST_F(GameClientRoadTest, ALostLevelShowsTheLossAndIsPlayedAgainWhileLivesRemain)
{
    toPlay();
    server()->score().lives = 2;
    server()->_gotoState("Server_LevelFoul");
    ASSERT_TRUE(runUntil("Client_LevelLost")) << clientState();
    ASSERT_TRUE(runUntil("Client_HideLevel", 600)) << clientState();
    ASSERT_TRUE(runUntil("Client_LevelIntro", 600)) << clientState();
    EXPECT_EQ(1, server()->score().lives);
    EXPECT_EQ(1, server()->progress().level);
    // The intro of the level played again counts its loss.
    EXPECT_EQ(U"0", textOf("...LevelIntro.Frame_Stats.Value_Wins"));
    EXPECT_EQ(U"1", textOf("...LevelIntro.Frame_Stats.Value_Losses"));
}

TEST_F(GameClientRoadTest, TheLastLifeLostEndsInGameOverAndOkReturnsToTheStageMap)
{
    toPlay();
    server()->score().lives = 0;
    server()->_gotoState("Server_LevelFoul");
    ASSERT_TRUE(runUntil("Client_GameOver", 900)) << clientState();
    EXPECT_TRUE(server()->isInState("Server_GameOverLose"));
    command("OK");
    ASSERT_TRUE(runUntil("StageMap_Adventure", 600)) << clientState();
    EXPECT_TRUE(runUntilServer("Server_StageMapAdventure"));
}

TEST_F(GameClientRoadTest, ServerEventsMoveTheClientOnlyWhileItPlays)
{
    toPlay();
    gameClientLocal_Zarvo* c = client();
    // A pause event while already suspended pushes nothing more.
    c->suspended = true;
    c->postMessage(EV_GAME_PAUSED, 0, 0, 0, nullptr, nullptr, 0);
    frame();
    EXPECT_EQ("Client_Play", clientState());
    c->suspended = false;
    c->postMessage(EV_GAME_PAUSED, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_TRUE(runUntil("GamePaused")) << clientState();

    // "Quit" asked twice while quitting does nothing the second time.
    c->quitting = true;
    EXPECT_EQ(0, c->onCommand("Quit"));
    // A finished save while quitting ends the client.
    c->savePending = true;
    c->postMessage(EV_SAVE_DONE, 0, 0, 0, nullptr, nullptr, 0);
    frame();
    EXPECT_FALSE(c->savePending);
    EXPECT_TRUE(c->isQuitting());
}

TEST_F(GameClientRoadTest, LeavingTheGameDropsTheServerAndItsRecords)
{
    toStageMap();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    EXPECT_EQ(nullptr, server());
    EXPECT_EQ(nullptr, client()->progress());
    EXPECT_EQ(nullptr, client()->score());
    EXPECT_EQ(nullptr, client()->levelScript());
    EXPECT_EQ(nullptr, client()->gameDialog());
    // A second game loads the same play field again.
    command("Adventure");
    ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
    command("Medium");
    ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
    EXPECT_EQ(1, client()->difficulty);
    EXPECT_NE(nullptr, client()->gameDialog());
}

}  // namespace
