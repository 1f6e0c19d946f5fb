// The game's client in the whole engine with the real game server: the
// game's own state machines, driven by the commands a player's buttons send.
#include "tests/game/client/gameclientfixture.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "engine/gfx/gfxprefs.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/application.h"
#include "engine/platform/displayhooks.h"
#include "engine/platform/file.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enmessagehandler.h"
#include "engine/runtime/profile.h"
#include "engine/ui/uicontrol.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uilist.h"
#include "engine/ui/uimenu.h"
#include "engine/ui/uiscrollbar.h"
#include "engine/ui/uitextentry.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uitogglebutton.h"
#include "game/client/gegamevisual.h"
#include "game/profile/zarvo1profile.h"
#include "game/server/gameserver_zarvo.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"

namespace {

class GameClientRoadTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeServerScript(levelStates());
    }

    void toStageMap() { enterAdventure("Easy"); }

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
    EXPECT_EQ(std::u32string(U"Player"),
        std::u32string(reinterpret_cast<const char32_t*>(c->getProfile()->getProfileName())));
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
    EXPECT_EQ(U"Stage 1-1",
        std::u32string(reinterpret_cast<const char32_t*>(static_cast<uiTextWidget*>(stage)->displayText())));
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
            if (kind == gameClientLocal_Zarvo::VIS_PIECE &&
                !(static_cast<gamePiece*>(v->boundRecord())->flags & PF1_LIVE))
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
    Object* shipped = Object::find(hierarchy(), &uiControl::s_type, "...GameUI.Button_Menu", 0);
    ASSERT_NE(nullptr, shipped);
    EXPECT_TRUE(static_cast<uiControl*>(shipped)->isEnabled());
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

// Every file write, with the file written and whether the main thread wrote it.
struct NotedWrite {
    bool mainThread;
    std::string path;
};
std::thread::id g_mainThread;
std::mutex g_notedLock;
std::vector<NotedWrite> g_noted;

long noteWrite(int fd, const void* data, size_t size)
{
    char link[64];
    char path[1024];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof(path) - 1);
    {
        std::lock_guard<std::mutex> lock(g_notedLock);
        g_noted.push_back({std::this_thread::get_id() == g_mainThread, n > 0 ? std::string(path, n) : ""});
    }
    return static_cast<long>(::write(fd, data, size));
}

// A level in play is saved as it starts, every few seconds and at the pause,
// all written by the save thread while the frames go on; the main thread
// writes no file meanwhile, and the player's file waits for the level's
// result or the end.
TEST_F(GameClientRoadTest, PlaysSavesAreWrittenOffTheMainThreadAndThePlayersFileWaits)
{
    toPlay();
    // The level's first save, still writing, must not meet the new writer.
    gameServer_Zarvo::s_waitForWriter();
    g_mainThread = std::this_thread::get_id();
    g_noted.clear();
    File::setWriteFunction(noteWrite);
    int played = 0;
    for (; played < 60 * 9 && clientState() == "Client_Play"; ++played)
        frame();
    EXPECT_EQ(60 * 9, played) << clientState();
    client()->onCommand("Pause");
    const bool paused = runUntil("GamePaused");
    gameServer_Zarvo::s_waitForWriter();
    File::setWriteFunction(nullptr);
    ASSERT_TRUE(paused) << clientState();
    int saves = 0;
    for (const NotedWrite& w : g_noted) {
        EXPECT_FALSE(w.mainThread) << "the main thread wrote " << w.path;
        EXPECT_EQ(std::string::npos, w.path.find("/profiles/")) << "the player's file: " << w.path;
        saves += w.path.find("/savegames/") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(saves, 3) << "at 4 s, at 8 s and at the pause";
}

TEST_F(GameClientRoadTest, QuitFromThePauseScreenReturnsToTheStageMap)
{
    toPlay();
    client()->onCommand("Pause");
    ASSERT_TRUE(runUntil("GamePaused")) << clientState();
    command("QuitLevel");
    ASSERT_TRUE(runUntil("StageMap_Adventure", 600)) << clientState();
    EXPECT_TRUE(runUntilServer("Server_StageMapAdventure"));
}

// The program's own "Quit" on the pause screen is not the screen's button:
// the game is saved and only then does the client end.
TEST_F(GameClientRoadTest, TheProgramsQuitOnThePauseScreenSavesTheGameAndThenEndsTheClient)
{
    toPlay();
    client()->onCommand("Pause");
    ASSERT_TRUE(runUntil("GamePaused")) << clientState();
    command("Quit");
    EXPECT_FALSE(client()->isQuitting()) << "the save comes first";
    // The writer's sync takes wall time on a busy disk, the frames none:
    // each frame comes once it is done.
    for (int f = 0; f < 600 && client() && !client()->isQuitting(); ++f) {
        gameServer_Zarvo::s_waitForWriter();
        if (!frame())
            break;
    }
    ASSERT_NE(nullptr, client());
    EXPECT_TRUE(client()->isQuitting()) << clientState();
    EXPECT_FALSE(client()->savePending);
    EXPECT_EQ(1, gameServer_Zarvo::s_saveGameExists(app->clientId(), client()->gameMode)) << "saved before ending";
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
    // The question waits for "Try again".
    EXPECT_FALSE(runUntil("Client_HideLevel", 300)) << clientState();
    command("Continue");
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
    enterAdventure("Medium");
    EXPECT_EQ(1, client()->difficulty);
    EXPECT_NE(nullptr, client()->gameDialog());
}

// ---- saved games, players, options and statistics ----

TEST_F(GameClientRoadTest, AdventureWithASavedGameOffersItAndContinueResumesTheLevelPaused)
{
    toPlay();
    server()->score().score = 4321;
    Engine::s_instance()->sendServerMessage(MSG_SAVE_GAME, 0, client()->gameMode, nullptr, nullptr, 0);
    std::string killed;
    char path[gameServer_Zarvo::SAVE_PATH_SIZE];
    ASSERT_EQ(1, gameServer_Zarvo::s_getSaveGamePath(app->clientId(), client()->gameMode, path));
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(path, &killed));
    engine()->sendClientEvent(app->clientId(), "Command", "Menu");
    ASSERT_TRUE(runUntil("GameMenu")) << clientState();
    command("QuitLevel");
    ASSERT_TRUE(runUntil("StageMap_Adventure", 600)) << clientState();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();

    toModeScreen();
    command("Adventure");
    ASSERT_TRUE(runUntil("ContinueGame")) << clientState();
    EXPECT_EQ(U"4,321", textOf("...ContinueGame.Text_Score"));
    EXPECT_EQ(U"Stage 1-1", textOf("...ContinueGame.Text_Level_Name"));
    command("Continue");
    ASSERT_TRUE(runUntil("GameResume", 600)) << clientState();
    ASSERT_NE(nullptr, server());
    EXPECT_EQ(4321, server()->score().score);
    EXPECT_TRUE(server()->isInState("Server_GamePaused"));
    // The resumed game is the saved one, chain for chain.
    std::string resumed;
    Engine::s_instance()->sendServerMessage(MSG_SAVE_GAME, 0, client()->gameMode, nullptr, nullptr, 0);
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(path, &resumed));
    EXPECT_EQ(killed, resumed);
    command("Continue");
    ASSERT_TRUE(runUntil("Client_Play", 600)) << clientState();
    EXPECT_TRUE(runUntilServer("Server_Play"));
    // The resumed level's Menu button works as in a level begun afresh.
    for (int i = 0; i < 60; ++i)
        frame();
    for (const char* path : {"...GameUI.Menu", "...GameUI.Button_Menu"}) {
        Object* button = Object::find(hierarchy(), &uiControl::s_type, path, 0);
        ASSERT_NE(nullptr, button) << path;
        EXPECT_TRUE(static_cast<uiControl*>(button)->isEnabled()) << path;
    }
    command("Menu");
    EXPECT_TRUE(runUntil("GameMenu")) << clientState();
}

TEST_F(GameClientRoadTest, PlayersAreMadeChosenDeletedAndRestoredByName)
{
    // The list's entries take their looks from the dialog's style map, as
    // the game's own players' screen does.
    write("data/scripts/interface/entry.uis", "uiBackground Unselected\n{\n}\nuiBackground Selected\n{\n}\n");
    write("data/scripts/interface/players.osm",
        "objStyle\n{\n   Type = uiListItem\n   File = ~data/scripts/interface/entry.uis\n}\n");
    writeDialog("profiles.ui", "Profiles", {"Confirm", "Create", "Delete", "Cancel"},
        "   StyleMap = ~data/scripts/interface/players.osm\n"
        "   uiFrame Profiles\n   {\n      uiList List\n      {\n      }\n   }\n");
    toStageMap();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
    Profile* first = client()->getProfile();
    ASSERT_NE(nullptr, first);
    command("Profiles");
    ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    command("Create");
    ASSERT_TRUE(runUntil("Profile_Create")) << clientState();
    auto nameEntry = [&] {
        return static_cast<uiTextEntry*>(
            Object::find(hierarchy(), &uiTextEntry::s_type, "...ProfileCreate.NameEntry", 0));
    };
    uiTextEntry* entry = nameEntry();
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(U"Player 2", std::u32string(reinterpret_cast<const char32_t*>(entry->text())))
        << "the default name is taken";
    command("Confirm");
    ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    Profile* second = client()->getProfile();
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    auto list = [&] { return static_cast<uiList*>(Object::find(hierarchy(), &uiList::s_type, "...Profiles.List", 0)); };
    ASSERT_NE(nullptr, list());
    EXPECT_EQ(reinterpret_cast<intptr_t>(second), list()->getSelectedData()) << "the current player is chosen";
    // Only the current player's entry is drawn in the selected look.
    auto looks = [&] {
        std::string out;
        for (const ObjectNode* n = list()->firstChildNode(); n; n = n->next) {
            if (!n->child || !n->child->getType()->isA(&uiListItem::s_type))
                continue;
            auto* selected = static_cast<uiWidget*>(Object::find(n->child, &uiWidget::s_type, "Selected", 0));
            auto* unselected = static_cast<uiWidget*>(Object::find(n->child, &uiWidget::s_type, "Unselected", 0));
            out += !selected || !unselected                         ? "?"
                : selected->isVisible() && !unselected->isVisible() ? "S"
                : !selected->isVisible() && unselected->isVisible() ? "-"
                                                                    : "x";
        }
        return out;
    };
    frame();
    EXPECT_EQ("-S", looks());

    command("Delete");
    ASSERT_TRUE(runUntil("Profile_Delete")) << clientState();
    EXPECT_EQ(U"Player 2", textOf("...ProfileDelete.ProfileName"));
    command("Confirm");
    ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    EXPECT_FALSE(second->getSettings()->m_enabled) << "hidden, its file kept";
    EXPECT_EQ(nullptr, client()->getProfile());

    // The same name again brings the deleted player back.
    command("Create");
    ASSERT_TRUE(runUntil("Profile_Create")) << clientState();
    ASSERT_NE(nullptr, nameEntry());
    nameEntry()->setTextUtf8("Player 2");
    command("Confirm");
    ASSERT_TRUE(runUntil("Profile_Restore")) << clientState();
    command("Confirm");
    ASSERT_TRUE(runUntil("Profile_Manage")) << clientState();
    EXPECT_TRUE(second->getSettings()->m_enabled);
    EXPECT_EQ(second, client()->getProfile());

    // Choosing the first one makes it current and goes back to the menu.
    list()->selectByData(reinterpret_cast<intptr_t>(first));
    frame();
    EXPECT_EQ("S-", looks()) << "the look moves with the choice";
    command("Confirm");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    EXPECT_EQ(first, client()->getProfile());
}

TEST_F(GameClientRoadTest, OptionsShowTheProfileSettingsAndWriteBackTheChanges)
{
    toStageMap();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
    AppProfile* settings = client()->getAppProfile();
    ASSERT_NE(nullptr, settings);
    settings->m_musicVolume = 0.25f;
    client()->setProfileInt("AimMode", 1);
    command("Options");
    ASSERT_TRUE(runUntil("Options")) << clientState();
    frame();
    auto* music = static_cast<uiScrollBar*>(Object::find(hierarchy(), &uiScrollBar::s_type, "...Options.Music", 0));
    auto* aim = static_cast<uiRadioGroup*>(Object::find(hierarchy(), &uiRadioGroup::s_type, "...Options.AimMode", 0));
    ASSERT_NE(nullptr, music);
    ASSERT_NE(nullptr, aim);
    EXPECT_FLOAT_EQ(0.25f, music->value());
    EXPECT_EQ(1, aim->value());
    EXPECT_NE(U"(none)", textOf("...Options.Text_Version"));
    EXPECT_NE(U"", textOf("...Options.Text_Version"));

    music->setValue(0.75f);
    aim->setValue(0);
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_FLOAT_EQ(0.75f, settings->m_musicVolume);
    EXPECT_EQ(0, client()->profileInt("AimMode", -1));
    command("Back");
    EXPECT_TRUE(runUntil("MainMenu")) << clientState();
}

// A display with its modes, as the window's hooks report it.
struct FakeDisplay {
    static inline bool fullscreen = false;
    static inline int resolution[2] = {0, 0};
    static inline std::vector<std::pair<int, int>> modes;
    static int list(int* sizes, int max)
    {
        int n = 0;
        for (; n < max && n < static_cast<int>(modes.size()); ++n) {
            sizes[2 * n] = modes[n].first;
            sizes[2 * n + 1] = modes[n].second;
        }
        return n;
    }
    static const DisplayHooks* hooks()
    {
        static const DisplayHooks h = {[] { return fullscreen; }, [](bool on) { fullscreen = on; }, list,
            [](int w, int h) { resolution[0] = w, resolution[1] = h; }};
        return &h;
    }
};

TEST_F(GameClientRoadTest, OptionsListTheDisplaysSizesSwitchFullScreenAndChangeTheResolution)
{
    const DisplayHooks* previous = DisplayHooks::s_get();
    FakeDisplay::fullscreen = false;
    FakeDisplay::modes = {{1920, 1080}, {1920, 1080}, {1280, 1024}, {640, 480}, {1024, 576}, {800, 600}};
    DisplayHooks::s_install(FakeDisplay::hooks());
    gfxPrefs& prefs = gfxGetPrefs();
    prefs.resolution[0] = 1280;
    prefs.resolution[1] = 1024;
    toStageMap();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
    command("Options");
    ASSERT_TRUE(runUntil("Options")) << clientState();
    frame();
    auto* pulldown =
        static_cast<uiPulldownMenu*>(Object::find(hierarchy(), &uiPulldownMenu::s_type, "...Options.Resolution", 0));
    auto* full =
        static_cast<uiToggleButton*>(Object::find(hierarchy(), &uiToggleButton::s_type, "...Options.Fullscreen", 0));
    ASSERT_TRUE(pulldown && pulldown->menu() && full);
    // Each size once, none below 800 x 600; the stored one chosen.
    std::vector<std::pair<int, int>> listed;
    for (const ObjectNode* n = pulldown->menu()->firstChildNode(); n; n = n->next)
        if (n->child->getType()->isA(&uiListItem::s_type)) {
            const intptr_t size = static_cast<uiListItem*>(n->child)->userData();
            listed.push_back({static_cast<int>(size >> 16), static_cast<int>(size & 0xffff)});
        }
    EXPECT_EQ((std::vector<std::pair<int, int>> {{1920, 1080}, {1280, 1024}, {800, 600}}), listed);
    EXPECT_EQ((1280 << 16) | 1024, pulldown->menu()->getSelectedData());
    EXPECT_FALSE(full->isToggled());

    // Another size goes to the window and the preferences.
    pulldown->menu()->selectByData((1920 << 16) | 1080);
    frame();
    EXPECT_EQ(1920, FakeDisplay::resolution[0]);
    EXPECT_EQ(1080, FakeDisplay::resolution[1]);
    EXPECT_EQ(1920, prefs.resolution[0]);

    // Full screen on, then the window's own command takes it off again.
    full->click();
    frame();
    EXPECT_TRUE(FakeDisplay::fullscreen);
    command("Windowed");
    frame();
    EXPECT_FALSE(FakeDisplay::fullscreen);
    EXPECT_FALSE(full->isToggled());
    DisplayHooks::s_install(previous);
}

// The cheats: hidden from a player until the question is answered yes, then
// the three switches write the player's settings, which the maps read.
TEST_F(GameClientRoadTest, CheatsAreOfferedOnlyToACheaterAndTheirSwitchesSetTheProfile)
{
    writeDialog("options.ui", "Options", {"EnableCheats", "TheCheat", "Back"});
    writeDialog("enable_cheats.ui", "EnableCheats", {"Confirm", "Cancel"});
    writeDialog("cheats.ui", "Cheats", {"Back"},
        "   uiToggleButton UnlockLevels\n   {\n   }\n   uiToggleButton UnlockStages\n   {\n   }\n"
        "   uiToggleButton UnlockChallenge\n   {\n   }\n");
    toStageMap();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
    auto* settings = dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile());
    ASSERT_NE(nullptr, settings);
    settings->m_unlockStages = true;  // a switch already on shows as on
    auto control = [&](const char* path) {
        return static_cast<uiControl*>(Object::find(hierarchy(), &uiControl::s_type, path, 0));
    };
    auto cheatShown = [&] {
        uiControl* button = control("...Options.TheCheat");
        return button && button->isVisible() && button->isEnabled();
    };

    command("Options");
    ASSERT_TRUE(runUntil("Options")) << clientState();
    frame();
    EXPECT_FALSE(cheatShown()) << "not a cheater yet";

    // No: nothing changes.
    command("EnableCheats");
    ASSERT_TRUE(runUntil("EnableCheats")) << clientState();
    command("Cancel");
    ASSERT_TRUE(runUntil("Options")) << clientState();
    frame();
    EXPECT_FALSE(settings->m_cheater);
    EXPECT_FALSE(cheatShown());

    // Yes: a cheater, straight into the switches.
    command("EnableCheats");
    ASSERT_TRUE(runUntil("EnableCheats")) << clientState();
    command("Confirm");
    ASSERT_TRUE(runUntil("Cheats")) << clientState();
    EXPECT_TRUE(settings->m_cheater);
    frame();
    auto toggle = [&](const char* name) {
        return static_cast<uiToggleButton*>(Object::find(hierarchy(), &uiToggleButton::s_type, name, 0));
    };
    for (const char* name : {"...Cheats.UnlockLevels", "...Cheats.UnlockStages", "...Cheats.UnlockChallenge"})
        ASSERT_NE(nullptr, toggle(name)) << name;
    EXPECT_EQ(0, toggle("...Cheats.UnlockLevels")->isToggled());
    EXPECT_EQ(1, toggle("...Cheats.UnlockStages")->isToggled());
    EXPECT_EQ(0, toggle("...Cheats.UnlockChallenge")->isToggled());

    toggle("...Cheats.UnlockLevels")->click();
    toggle("...Cheats.UnlockStages")->click();
    toggle("...Cheats.UnlockChallenge")->click();
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_TRUE(settings->m_unlockLevels);
    EXPECT_FALSE(settings->m_unlockStages);
    EXPECT_TRUE(settings->m_unlockChallenge);

    command("Back");
    ASSERT_TRUE(runUntil("Options")) << clientState();
    frame();
    EXPECT_TRUE(cheatShown()) << "a cheater reaches the switches from the options";
    command("TheCheat");
    ASSERT_TRUE(runUntil("Cheats")) << clientState();
    command("Back");
    ASSERT_TRUE(runUntil("Options")) << clientState();
    command("Back");
    EXPECT_TRUE(runUntil("MainMenu")) << clientState();
}

// Leaving a cheat page lands on the options it opened from and stays there:
// from the main menu's options, and from the paused game's, whose game
// stays paused below (leaving must not give it up for the main menu).
TEST_F(GameClientRoadTest, LeavingTheCheatPagesReturnsStraightToTheOptions)
{
    writeDialog("options.ui", "Options", {"EnableCheats", "TheCheat", "Back"});
    writeDialog("enable_cheats.ui", "EnableCheats", {"Confirm", "Cancel"});
    writeDialog("cheats.ui", "Cheats", {"Back"});
    // The states passed through until the page settles for a second.
    auto settle = [&] {
        std::vector<std::string> seen;
        for (int i = 0, still = 0; i < 600 && still < 60; ++i) {
            frame();
            if (!seen.empty() && seen.back() == clientState())
                ++still;
            else
                seen.push_back(clientState()), still = 0;
        }
        return testing::PrintToString(seen);
    };
    auto shown = [&](const char* dialog) {
        return Object::find(hierarchy(), &uiDialog::s_type, (std::string("...") + dialog).c_str(), 0) != nullptr;
    };
    auto leaveEachPage = [&](const char* options) {
        SCOPED_TRACE(options);
        const std::string stays = testing::PrintToString(std::vector<std::string> {options});
        command("EnableCheats");
        ASSERT_TRUE(runUntil("EnableCheats")) << clientState();
        command("Cancel");
        EXPECT_EQ(stays, settle());
        command("EnableCheats");
        ASSERT_TRUE(runUntil("EnableCheats")) << clientState();
        command("Confirm");
        ASSERT_TRUE(runUntil("Cheats")) << clientState();
        // The answered question is gone, not left on the screen under the
        // switches to come back over the options.
        frame();
        EXPECT_FALSE(shown("EnableCheats"));
        command("Back");
        EXPECT_EQ(stays, settle());
        EXPECT_FALSE(shown("EnableCheats"));
        EXPECT_FALSE(shown("Cheats"));
        command("TheCheat");
        ASSERT_TRUE(runUntil("Cheats")) << clientState();
        command("Back");
        EXPECT_EQ(stays, settle());
    };

    toPlay();
    engine()->sendClientEvent(app->clientId(), "Command", "Menu");
    ASSERT_TRUE(runUntil("GameMenu")) << clientState();
    command("Options");
    ASSERT_TRUE(runUntil("GameOptions")) << clientState();
    leaveEachPage("GameOptions");
    EXPECT_TRUE(client()->inGame) << "the paused game is still there";
    EXPECT_TRUE(server()->isInState("Server_GamePaused"));

    command("Back");
    ASSERT_TRUE(runUntil("GameMenu")) << clientState();
    command("QuitLevel");
    ASSERT_TRUE(runUntil("StageMap_Adventure", 600)) << clientState();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
    command("Options");
    ASSERT_TRUE(runUntil("Options")) << clientState();
    // A cheater now: the question is asked again all the same.
    leaveEachPage("Options");
}

// The shipped options and cheat pages: every switch shows one look while on
// and the other while off, following the player's settings and clicks; the
// Cheats button lies inside the options panel as drawn (its art reaches
// 32 px up and left of its frame).
TEST_F(GameClientRoadTest, TheShippedSwitchesShowWhetherTheyAreOnAndTheCheatsButtonSitsInItsPanel)
{
    for (const char* file : {"options.ui", "cheats.ui", "enable_cheats.ui"})
        copyData(std::string("data/scripts/interface/") + file);
    toStageMap();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
    auto* settings = dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile());
    ASSERT_NE(nullptr, settings);
    settings->m_cheater = true;
    settings->m_unlockStages = true;
    settings->m_aimMode = 1;
    auto toggle = [&](const char* path) {
        return static_cast<uiToggleButton*>(Object::find(hierarchy(), &uiToggleButton::s_type, path, 0));
    };
    // "on", "off", or what is wrong with the looks.
    auto looks = [&](const char* path) -> std::string {
        uiToggleButton* t = toggle(path);
        if (!t)
            return "missing";
        auto* on = static_cast<uiWidget*>(Object::find(t, &uiWidget::s_type, "Selected", 0));
        auto* off = static_cast<uiWidget*>(Object::find(t, &uiWidget::s_type, "Unselected", 0));
        if (!on || !off)
            return "no looks";
        if (on->isVisible() == off->isVisible())
            return "both or neither shown";
        const char* shown = on->isVisible() ? "on" : "off";
        return t->isToggled() == on->isVisible() ? shown : std::string(shown) + " but toggled the other way";
    };

    command("Options");
    ASSERT_TRUE(runUntil("Options")) << clientState();
    frame();
    EXPECT_EQ("off", looks("...Options.AimMode.Drag"));
    EXPECT_EQ("on", looks("...Options.AimMode.Tap"));
    EXPECT_EQ("off", looks("...Options.Fullscreen"));
    toggle("...Options.AimMode.Drag")->click();
    frame();
    EXPECT_EQ("on", looks("...Options.AimMode.Drag"));
    EXPECT_EQ("off", looks("...Options.AimMode.Tap"));
    EXPECT_EQ(0, settings->m_aimMode);

    auto* panel = static_cast<uiWidget*>(Object::find(hierarchy(), &uiWidget::s_type, "...Options.Panel", 0));
    auto* cheats = static_cast<uiWidget*>(Object::find(hierarchy(), &uiWidget::s_type, "...Options.TheCheat", 0));
    ASSERT_TRUE(panel && cheats);
    ASSERT_TRUE(cheats->isVisible()) << "shown to a cheater";
    const float rim = 12.0f;  // the gold rim's width in the panel art
    const float drawnBottom = panel->position()[1] - 32.0f + panel->height() - rim;
    EXPECT_LE(cheats->position()[1] + cheats->height() / 2, drawnBottom) << "the Cheats button's bottom edge";
    const float drawnLeft = panel->position()[0] - 32.0f + rim;
    const float drawnRight = drawnLeft - 2 * rim + panel->width();
    for (const char* name : {"...Options.AimMode.Drag", "...Options.AimMode.Tap", "...Options.Fullscreen"}) {
        uiToggleButton* t = toggle(name);
        EXPECT_GE(t->position()[0] - t->width() / 2, drawnLeft) << name;
        EXPECT_LE(t->position()[0] + t->width() / 2, drawnRight) << name;
    }

    command("TheCheat");
    ASSERT_TRUE(runUntil("Cheats")) << clientState();
    frame();
    EXPECT_EQ("off", looks("...Cheats.UnlockLevels"));
    EXPECT_EQ("on", looks("...Cheats.UnlockStages"));
    EXPECT_EQ("off", looks("...Cheats.UnlockChallenge"));
    toggle("...Cheats.UnlockLevels")->click();
    toggle("...Cheats.UnlockStages")->click();
    frame();
    EXPECT_EQ("on", looks("...Cheats.UnlockLevels"));
    EXPECT_EQ("off", looks("...Cheats.UnlockStages"));
    EXPECT_TRUE(settings->m_unlockLevels);
    EXPECT_FALSE(settings->m_unlockStages);
}

TEST_F(GameClientRoadTest, StatisticsShowTheProfilesFiguresAndDerivedAccuracy)
{
    toStageMap();
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
    auto* settings = dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile());
    ASSERT_NE(nullptr, settings);
    settings->statistics()->lifetimeScore = 1234567;
    // 10 shots, 2 matched nothing and 1 hit nothing: 70 percent.
    settings->statistics()->accuracy[0] = 10;
    settings->statistics()->accuracy[1] = 2;
    settings->statistics()->accuracy[2] = 1;
    command("Statistics");
    ASSERT_TRUE(runUntil("Statistics")) << clientState();
    EXPECT_EQ(U"1,234,567", textOf("...Statistics.Value_Score"));
    EXPECT_EQ(U"70%", textOf("...Statistics.Value_Accuracy"));
}

// A player who qualifies for the rating prompt and has an adventure to go on
// with is asked one thing at a time: the saved game first, the rating once
// that question is closed.
TEST_F(GameClientRoadTest, TheRatingPromptWaitsForTheOfferToResumeASavedGame)
{
    writeDialog("rateapp.ui", "RateApp", {"Rate", "NoThanks"});
    toPlay();
    Engine::s_instance()->sendServerMessage(MSG_SAVE_GAME, 0, client()->gameMode, nullptr, nullptr, 0);
    engine()->sendClientEvent(app->clientId(), "Command", "Menu");
    ASSERT_TRUE(runUntil("GameMenu")) << clientState();
    command("QuitLevel");
    ASSERT_TRUE(runUntil("StageMap_Adventure", 600)) << clientState();
    auto* settings = dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile());
    ASSERT_NE(nullptr, settings);
    settings->m_stats.playTime = 10800.0f;
    // As at the next start: the menu has not offered the saved game yet.
    client()->resumeOffered = false;
    command("Quit");

    std::vector<std::string> seen;
    for (int i = 0; i < 600 && clientState() != "ContinueGame"; ++i) {
        frame();
        if (seen.empty() || seen.back() != clientState())
            seen.push_back(clientState());
    }
    ASSERT_EQ("ContinueGame", clientState()) << testing::PrintToString(seen);
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), "Dialog_RateApp")) << testing::PrintToString(seen);
    EXPECT_FALSE(settings->m_rateAppShown) << "not asked under the offer";
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_EQ("ContinueGame", clientState()) << "the offer stays until answered";

    command("Back");
    ASSERT_TRUE(runUntil("Dialog_RateApp")) << clientState();
    EXPECT_TRUE(settings->m_rateAppShown);
    command("NoThanks");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_EQ("MainMenu", clientState()) << "each asked once";
}

TEST_F(GameClientRoadTest, AGameSavedBetweenLevelsGoesOnFromItsStageMap)
{
    toPlay();
    server()->_gotoState("Server_LevelComplete");
    ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
    command("OK");
    ASSERT_TRUE(runUntil("StageMap_Adventure", 600)) << clientState();
    ASSERT_TRUE(runUntilServer("Server_StageMapAdventure"));
    ASSERT_EQ(2, server()->progress().level);
    server()->score().score = 500;
    // As the program does when it ends here.
    Engine::s_instance()->saveServer();
    char path[gameServer_Zarvo::SAVE_PATH_SIZE];
    ASSERT_EQ(1, gameServer_Zarvo::s_getSaveGamePath(app->clientId(), client()->gameMode, path));
    std::string saved;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(path, &saved));
    EXPECT_EQ(std::string::npos, saved.find("\nchain ")) << saved;
    EXPECT_EQ(0, gameServer_Zarvo::s_saveGameInPlay(app->clientId(), client()->gameMode));
    command("Quit");
    ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();

    toModeScreen();
    command("Adventure");
    ASSERT_TRUE(runUntil("ContinueGame")) << clientState();
    command("Continue");
    ASSERT_TRUE(runUntil("StageMap_Adventure", 600)) << clientState();
    ASSERT_NE(nullptr, server());
    EXPECT_EQ(2, server()->progress().level);
    command("Start");
    ASSERT_TRUE(runUntil("Client_LevelIntro", 600)) << clientState();
    EXPECT_EQ(2, server()->progress().level) << "the next level, not the one before";
    EXPECT_TRUE(runUntil("Client_Play", 600)) << clientState();
}

}  // namespace
