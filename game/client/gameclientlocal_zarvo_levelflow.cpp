// The level flow's state callbacks: beginning a mode, starting, loading,
// showing and hiding levels, their intro and their results.
#include "game/client/gameclientlocal_zarvo.h"

#include <cstring>
#include <strings.h>

#include "engine/client/statedialog.h"
#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/profile.h"
#include "engine/scene/objeffectbase.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "engine/state/statemachine.h"
#include "engine/state/statesm.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameclientflow.h"
#include "game/client/gameclientlocal_zarvo_modes.h"
#include "game/client/gameclientscores.h"
#include "game/client/gegamelevel.h"
#include "game/client/gegameshooter.h"
#include "game/client/uidialogresult.h"
#include "game/client/uistagemap.h"
#include "game/profile/gameproverbs.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/profile/zarvoprofile.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"
#include "game/shared/gamemode.h"

namespace {

typedef gameClientLocal_Zarvo Client;
using namespace gameClientFlow;

// A new game of the mode kind in the profile's level set: the server for
// the mode and the dialogs bound to it.
void beginNewGame(Client* client, int kind)
{
    client->bindCurrentProfile();
    Engine* engine = Engine::s_instance();
    const int mode = client->modeOfKind(kind);
    if (engine)
        engine->createServer(mode);
    client->_initGameClient(mode);
    Client::s_send(MSG_SET_DIFFICULTY, client->difficulty);
}

// A loaded game continues where it stands.
void continueLoadedGame(Client* client, StateMachine* machine, int* status)
{
    client->inGame = true;
    client->suspended = true;
    client->menuOpen = false;
    client->quitting = false;
    machine->queueSetState("TransToContinueGame", status);
    // The stage map stands at the level in play (a bonus level is not on the
    // map: the one before it), so the walk after it starts there.
    const gameProgress* progress = client->progress();
    uiStageMap* map = gameModeScreens::s_stageMap();
    if (map && progress && gameModeIsAdventure(client->gameMode)) {
        const gameLevelScript* script = client->levelScript();
        map->showPosition(
            client->difficulty, progress->stage, progress->level - (script && script->bonusLevel ? 1 : 0));
    }
    Client::s_send(MSG_BEGIN_MODE);
}

int update_beginModeAdventureCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    const char* stageMap = client->difficulty == 3 ? "StageMap_Challenge" : "StageMap_Adventure";
    if (client->isGameLoaded()) {
        continueLoadedGame(client, machine, status);
        return 1;
    }
    machine->queueSetState(stageMap, status);
    // A resume point is used once, by a game at the difficulty it was left
    // at; another difficulty's game leaves it for its own.
    const bool resumed = gameModeScreens::s_resumesAt(client);
    beginNewGame(client, GMK_ADVENTURE);
    // The server starts where the map stands: binding it selected the start
    // position, kept within the map.
    if (client->modeDialog(Client::DLG_STAGE_MAP)) {
        int stage = 1, level = 1;
        uiStageMap* map = gameModeScreens::s_stageMap();
        if (map && map->getSelectedStage() >= 1 && map->getSelectedLevel() >= 1) {
            stage = map->getSelectedStage();
            level = map->getSelectedLevel();
        } else {
            gameModeScreens::s_startPosition(client, &stage, &level);
        }
        Client::s_send(MSG_SET_STAGE, stage, level);
    }
    Zarvo1_Profile* settings = dynamic_cast<Zarvo1_Profile*>(client->getAppProfile());
    if (Zarvo1_Adventure* adventure = resumed && settings
            ? dynamic_cast<Zarvo1_Adventure*>(settings->modeRecord(client->levelSet(), Zarvo_Profile::RK_ADVENTURE))
            : nullptr)
        adventure->m_resume = false;
    return 1;
}

// A game from a web page: the adventure from its first level, at once.
int update_beginWebCb(State*, StateMachine* machine, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    beginNewGame(client, GMK_ADVENTURE);
    Client::s_send(MSG_SET_STAGE, 1, 1);
    machine->queueSetState("StartGame", nullptr);
    return 1;
}

int trigger_advanceLevelCb(State*, StateMachine*, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner))
        client->_advanceStageMap();
    return 1;
}

int beginOtherMode(void* owner, StateMachine* machine, int* status, int kind, const char* stageMap)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    if (client->isGameLoaded()) {
        continueLoadedGame(client, machine, status);
        return 1;
    }
    machine->queueSetState(stageMap, status);
    beginNewGame(client, kind);
    return 1;
}

int update_beginModeGauntletCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    return beginOtherMode(owner, machine, status, GMK_GAUNTLET, "StageMap_Gauntlet");
}

int update_beginModeSurvivalCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    return beginOtherMode(owner, machine, status, GMK_SURVIVAL, "StageMap_Survival");
}

int update_beginModePracticeCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    return beginOtherMode(owner, machine, status, GMK_PRACTICE, "StageMap_Practice");
}

int update_continueGameCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    machine->queuePushState("Client_GamePaused_Continue", status);
    return 1;
}

// Play pressed while the map walks to the next level, or while the player
// has browsed away from the level chosen: the player means the level the
// map is heading for, which starts once the map shows it.
bool g_startWhenArrived = false;

int init_stageMapAdventureCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->playMusicPlaylist("Menu", "Music");
    g_startWhenArrived = false;
    // However the level was left, nothing of it stands under the map.
    client->showGameDialog(false);
    const gameProgress* progress = client->progress();
    uiStageMap* map = gameModeScreens::s_stageMap();
    if (!client->inGame || !map || !progress)
        return 1;
    // A finished stage is announced by the map's own effect, which brings
    // the music back.
    if (map->state() != uiStageMap::SELECT && map->getSelectedStage() < progress->stage)
        snd3dSubsystem::setGroupVolume(snd3dSubsystem::s_groupMusic, 0.0f, 0.0f);
    client->suspended = true;
    client->_leaveLevel();
    return 1;
}

int init_startGameCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client::s_post(MSG_START_GAME);
    if (Client* client = Client::s_client(owner))
        client->inGame = true;
    return 1;
}

int init_playNextLevelCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client::s_post(MSG_PLAY_NEXT_LEVEL);
    if (Client* client = Client::s_client(owner))
        client->suspended = false;
    return 1;
}

// The level leaves the map; the log keeps what the map read at that moment.
void startFromStageMap(Client* client, StateMachine* machine)
{
    uiStageMap* map = gameModeScreens::s_stageMap();
    Object* label = map ? Object::find(map, &uiTextWidget::s_type, "...Text_StageNumber", 0) : nullptr;
    const uint32_t* text = label ? static_cast<uiTextWidget*>(label)->displayText() : nullptr;
    char* shown = text ? strToUtf8(text) : nullptr;
    logInfo("gameClientLocal_Zarvo::startFromStageMap(): Play with the map at \"%s\".\f", shown ? shown : "");
    memFree(MEM_MAIN, shown);
    client->startNextLevel(machine);
}

int command_startGameCb(State*, StateMachine* machine, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    // A second press while it waits changes nothing.
    if (g_startWhenArrived)
        return 1;
    uiStageMap* map = gameModeScreens::s_stageMap();
    const bool walking = client->inGame && map && map->walking();
    const bool away =
        map && map->state() == uiStageMap::SELECT && !map->inView(map->getSelectedStage(), map->getSelectedLevel());
    g_startWhenArrived = walking || away;
    if (away) {
        map->showSelection();
        logInfo("gameClientLocal_Zarvo::command_startGameCb(): Play waits for the map to show the level chosen.\f");
    } else if (walking) {
        logInfo("gameClientLocal_Zarvo::command_startGameCb(): Play waits for the map's walk to the next level.\f");
    } else {
        startFromStageMap(client, machine);
    }
    return 1;
}

int update_stageMapCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (g_startWhenArrived) {
        Client* client = Client::s_client(owner);
        const uiStageMap* map = gameModeScreens::s_stageMap();
        if (!client || !map || (!map->walking() && !map->scrolling())) {
            g_startWhenArrived = false;
            if (client)
                startFromStageMap(client, machine);
        }
    }
    return State::update_defaultCb(state, machine, owner, status, argument);
}

// The result tables are read again for the next game.
void stopServer(Client* client)
{
    if (Engine* engine = Engine::s_instance())
        engine->destroyServer();
    client->_releaseGameClient();
    gameClientScores::s_release(client);
}

int update_terminateServerCb(State*, StateMachine*, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner))
        stopServer(client);
    return 1;
}

int update_restartServerCb(State*, StateMachine* machine, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner))
        stopServer(client);
    machine->reset();
    return 0;
}

int update_playGameCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (Client* client = Client::s_client(owner))
        awardPlayAchievements(client);
    // Without a state to go on to, the server's states move the play on.
    if (!argument || !*argument || !**argument)
        return State::update_defaultCb(state, machine, owner, status, argument);
    // A nested machine of the state runs the play; its end ends the state.
    StateSM* sm = StateSM::s_cast(state);
    if (sm && (sm->nestedMachine() || sm->isBackgroundBusy()))
        return 0;
    machine->queueSetState(*argument, status);
    return 1;
}

// A won level's result: what its last shot reached counts as well.
int init_levelWinCb(State*, StateMachine*, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner)) {
        awardPlayAchievements(client);
        awardLevelWinAchievements(client);
    }
    return 1;
}

int init_loadLevelCb(State*, StateMachine*, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client || !client->_loadLevel()) {
        *status = S_ERROR;
        return 1;
    }
    if (const gameProgress* progress = client->progress())
        logInfo("gameClientLocal_Zarvo::init_loadLevelCb(): level %d-%d.\f", progress->stage, progress->level);
    // A level played again starts its heads-up display afresh too, its bar
    // from the level's start rather than the last attempt's fill.
    if (uiDialog* game = client->gameDialog())
        game->resetAnimation();
    return 1;
}

int init_showLevelCb(State*, StateMachine*, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner))
        client->_showLevel(true, true);
    return 1;
}

int init_hideLevelCb(State*, StateMachine*, void* owner, int*, const char**)
{
    // Faded out under the dialog that ended the level already: done again,
    // the hide would only hold a black screen for as long.
    Client* client = Client::s_client(owner);
    if (client && !client->levelHiding)
        client->_showLevel(false, true);
    return 1;
}

// A dialog that ends a level leaves: the field fades out under its dimming,
// which its way out keeps until then. Were the dimming to go first, the
// field would light up before it fades.
int trigger_hideLevelUnderCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    uiDialog* game = client ? client->gameDialog() : nullptr;
    if (game && game->isVisible() && !client->levelHiding)
        client->_showLevel(false, true);
    return 1;
}

int update_hideLevelCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client || !client->levelHiding)
        return 0;
    uiDialog* game = client->gameDialog();
    if (game && game->countEffectTag("LevelShow", 0))
        return 0;
    // Hidden now, before its fade lets go of the field: no frame shows the
    // level again on its way to the next screen.
    client->showGameDialog(false);
    client->levelHiding = false;
    Client::s_send(MSG_HIDE_LEVEL_DONE);
    return 0;
}

// The translated format of a string-table key, filled with two numbers.
void setPhrase(uiTextWidget* text, const char* key, int first, int second)
{
    StringTable* strings = Application::stringTable();
    const uint32_t* format = strings ? strings->translate(key) : nullptr;
    if (format)
        text->setTextfW(format, first, second);
}

int init_levelIntroCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    uiDialog* dialog = dialogOf(state);
    if (!client || !dialog)
        return 1;
    const gameProgress* progress = client->progress();
    const gameLevelScript* script = client->levelScript();
    const int mode = client->gameMode;
    if (progress) {
        if (Object* found = Object::find(dialog, &uiTextWidget::s_type, "...Text_Stage", 0)) {
            uiTextWidget* text = static_cast<uiTextWidget*>(found);
            if (gameModeIsMapGame(mode))
                setPhrase(text, "PHRASE_STAGE", progress->stage - 25 * gameModeLevelSet(mode), progress->levelCounter);
            else if (script && script->bonusLevel)
                setPhrase(text, "PHRASE_BONUS_2", progress->stage, 0);
            else
                setPhrase(text, "PHRASE_STAGE", progress->stage, progress->level);
        }
    }
    // Wins and losses of this level, in the adventure on a level that is not
    // a bonus level.
    Zarvo_Profile* settings = dynamic_cast<Zarvo_Profile*>(client->getAppProfile());
    const bool stats = settings && progress && gameModeIsAdventure(mode) && !(script && script->bonusLevel);
    if (Object* frame = Object::find(dialog, &uiWidget::s_type, "...Frame_Stats", 0))
        static_cast<uiWidget*>(frame)->setVisible(stats ? 1 : 0);
    // Without those lines the intro closes up over their room.
    if (Object* frame = Object::find(dialog, &uiWidget::s_type, "...Frame_Brief", 0))
        static_cast<uiWidget*>(frame)->setVisible(stats ? 0 : 1);
    if (stats) {
        const int difficulty = client->difficulty;
        const int32_t wins = settings->getLevelWins(mode, difficulty, progress->stage, progress->level);
        const int32_t losses = settings->getLevelLosses(mode, difficulty, progress->stage, progress->level);
        if (Object* text = Object::find(dialog, &uiTextWidget::s_type, "...Value_Wins", 0))
            static_cast<uiTextWidget*>(text)->setTextf("%d", wins);
        if (Object* text = Object::find(dialog, &uiTextWidget::s_type, "...Value_Losses", 0))
            static_cast<uiTextWidget*>(text)->setTextf("%d", losses);
    }
    if (script && script->mapName)
        if (Object* found = Object::find(dialog, &uiTextWidget::s_type, "...Text_Map", 0))
            static_cast<uiTextWidget*>(found)->setText(script->mapName);  // the name is a string key
    return 1;
}

// Readies a result dialog: its animation from the start, the music off.
void showResult(Client* client, uiDialog* dialog)
{
    // The result classes share no type record of their own.
    if (uiDialogResult* result = dynamic_cast<uiDialogResult*>(dialog)) {
        result->setClientId(client->index());
        gameClientScores* scores = gameClientScores::s_of(client);
        gameProverbs* proverbs = scores ? scores->proverbs() : nullptr;
        result->setProverb(proverbs ? proverbs->getRandomProverb() : nullptr);
    }
    if (dialog)
        dialog->resetAnimation();
    client->stopMusicPlaylist(nullptr);
}

int init_levelCompleteCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    // Only a won level reaches its result.
    init_levelWinCb(state, machine, owner, status, argument);
    if (Client* client = Client::s_client(owner)) {
        uiDialog* dialog = client->modeDialog(Client::DLG_LEVEL_COMPLETE);
        // Gauntlet and practice share their result dialog: it names the mode.
        const int mode = client->gameMode;
        if (uiTextWidget* title = dialog && gameModeIsLevelled(mode) ? findText(dialog, "...Title") : nullptr)
            title->setTranslatedText(gameModeIsGauntlet(mode) ? "GAUNTLET_TITLE" : "PRACTICE_TITLE");
        client->holdLevelLabel(true);
        showResult(client, dialog);
        if (geGameShooter* player = client->shooter())
            player->popInput();
        ps_marketingLevelComplete();
    }
    return 1;
}

int init_survivalCompleteCb(State*, StateMachine*, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner)) {
        client->holdLevelLabel(true);
        showResult(client, client->modeDialog(Client::DLG_SURVIVAL_COMPLETE));
        client->suspended = true;
    }
    return 1;
}

int init_bonusCompleteCb(State*, StateMachine*, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner)) {
        client->holdLevelLabel(true);
        showResult(client, client->modeDialog(Client::DLG_BONUS_COMPLETE));
        if (geGameShooter* player = client->shooter())
            player->popInput();
    }
    return 1;
}

int init_bonusPerfectCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    uiDialog* dialog = dialogOf(state);
    if (!client || !dialog || !client->levelScript())
        return 1;
    StringTable* strings = Application::stringTable();
    if (Object* found = strings ? Object::find(dialog, &uiTextWidget::s_type, "Frame.Text_Perfect2", 0) : nullptr) {
        char number[32];
        localeFormatNumber64(client->levelScript()->difficulty.perfectBonus, number, sizeof(number));
        static_cast<uiTextWidget*>(found)->setTextfW(strings->translate("PHRASE_POINT_BONUS"), number);
    }
    return 1;
}

int command_levelCompleteDoneCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    if (!client)
        return 1;
    client->_levelCompleteDone();
    if (uiDialog* dialog = dialogOf(state))
        dialog->disableControl("OK");
    client->suspended = false;
    return 1;
}

int command_loseContinueCb(State* state, StateMachine*, void*, int*, const char** argument)
{
    const char* text = argument ? *argument : nullptr;
    const bool retry = text && strcasecmp(text, "Continue") == 0;
    if (!retry && !(text && strcasecmp(text, "Quit") == 0))
        return 1;
    Client::s_post(MSG_HUD_EXIT, retry ? 1 : 0);
    // One answer per question: a second click must not send the game on twice.
    if (uiDialog* dialog = dialogOf(state)) {
        dialog->disableControl("Continue");
        dialog->disableControl("Quit");
    }
    return 1;
}

int update_gameWin_HudExitCb(State*, StateMachine* machine, void* owner, int* status, const char** argument)
{
    // A step that queues nothing must return 0: 1 would end the machine.
    Client* client = Client::s_client(owner);
    if (!client || !onReturn(client, status))
        return 0;
    if (argument && *argument && std::strcmp(*argument, "Done") == 0) {
        Client::s_post(MSG_GAME_WIN);
        return 0;
    }
    machine->queueSetState(client->difficulty == 3 ? "StageMap_Challenge" : "StageMap_Adventure", status);
    return 1;
}

// Only the adventure gives lives; the other modes end with the level lost.
int init_gameOverCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_client(owner);
    uiTextWidget* text = findText(dialogOf(state), "...Text_GameOver");
    if (client && text)
        text->setTranslatedText(gameModeIsAdventure(client->gameMode) ? "GAMEOVER_TEXT" : "GAMEOVER_TEXT_RUN");
    return 1;
}

int command_gameWin_DoneCb(State*, StateMachine*, void*, int*, const char**)
{
    Client::s_post(MSG_LIVES_BONUS);
    return 1;
}

int init_gameWin_LivesBonusCb(State*, StateMachine*, void* owner, int*, const char**)
{
    if (Client* client = Client::s_client(owner)) {
        showResult(client, client->modeDialog(Client::DLG_LIVES_BONUS));
        ps_marketingGameOver();
    }
    return 1;
}

int command_gameWin_LivesBonus_ContinueCb(State*, StateMachine* machine, void*, int* status, const char**)
{
    machine->queueSetState("Client_GameWin_TestRank", status);
    return 1;
}

// After a level's result: the server hides the level-complete screen, or
// learns of the loss.
int update_testRankCb(State*, StateMachine*, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (client && onReturn(client, status))
        Client::s_post(MSG_HIDE_LEVEL_COMPLETE);
    return 0;
}

int update_testRankLoseCb(State*, StateMachine*, void* owner, int* status, const char**)
{
    Client* client = Client::s_client(owner);
    if (client && onReturn(client, status))
        Client::s_post(MSG_LEVEL_LOST);
    return 0;
}

const StateFunctionRegistrar g_callbacks[] = {
    {"gameClientLocal_Zarvo::update_beginModeAdventureCb", update_beginModeAdventureCb},
    {"gameClientLocal_Zarvo::update_beginModeGauntletCb", update_beginModeGauntletCb},
    {"gameClientLocal_Zarvo::update_beginModeSurvivalCb", update_beginModeSurvivalCb},
    {"gameClientLocal_Zarvo::update_beginModePracticeCb", update_beginModePracticeCb},
    {"gameClientLocal_Zarvo::update_continueGameCb", update_continueGameCb},
    {"gameClientLocal_Zarvo::init_stageMapAdventureCb", init_stageMapAdventureCb},
    {"gameClientLocal_Zarvo::init_startGameCb", init_startGameCb},
    {"gameClientLocal_Zarvo::init_playNextLevelCb", init_playNextLevelCb},
    {"gameClientLocal_Zarvo::command_startGameCb", command_startGameCb},
    {"gameClientLocal_Zarvo::update_stageMapCb", update_stageMapCb},
    {"gameClientLocal_Zarvo::update_terminateServerCb", update_terminateServerCb},
    {"gameClientLocal_Zarvo::update_restartServerCb", update_restartServerCb},
    {"gameClientLocal_Zarvo::update_playGameCb", update_playGameCb},
    {"gameClientLocal_Zarvo::init_levelWinCb", init_levelWinCb},
    {"gameClientLocal_Zarvo::init_loadLevelCb", init_loadLevelCb},
    {"gameClientLocal_Zarvo::init_showLevelCb", init_showLevelCb},
    {"gameClientLocal_Zarvo::init_hideLevelCb", init_hideLevelCb},
    {"gameClientLocal_Zarvo::update_hideLevelCb", update_hideLevelCb},
    {"gameClientLocal_Zarvo::trigger_hideLevelUnderCb", trigger_hideLevelUnderCb},
    {"gameClientLocal_Zarvo::init_levelIntroCb", init_levelIntroCb},
    {"gameClientLocal_Zarvo::init_levelCompleteCb", init_levelCompleteCb},
    {"gameClientLocal_Zarvo::init_survivalCompleteCb", init_survivalCompleteCb},
    {"gameClientLocal_Zarvo::init_bonusPerfectCb", init_bonusPerfectCb},
    {"gameClientLocal_Zarvo::init_bonusCompleteCb", init_bonusCompleteCb},
    {"gameClientLocal_Zarvo::command_levelCompleteDoneCb", command_levelCompleteDoneCb},
    {"gameClientLocal_Zarvo::command_loseContinueCb", command_loseContinueCb},
    {"gameClientLocal_Zarvo::update_gameWin_HudExitCb", update_gameWin_HudExitCb},
    {"gameClientLocal_Zarvo::init_gameOverCb", init_gameOverCb},
    {"gameClientLocal_Zarvo::command_gameWin_DoneCb", command_gameWin_DoneCb},
    {"gameClientLocal_Zarvo::init_gameWin_LivesBonusCb", init_gameWin_LivesBonusCb},
    {"gameClientLocal_Zarvo::command_gameWin_LivesBonus_ContinueCb", command_gameWin_LivesBonus_ContinueCb},
    {"gameClientLocal_Zarvo::update_testRankCb", update_testRankCb},
    {"gameClientLocal_Zarvo::update_testRankLoseCb", update_testRankLoseCb},
    {"gameClientLocal_Zarvo::update_beginWebCb", update_beginWebCb},
    {"gameClientLocal_Zarvo::trigger_advanceLevelCb", trigger_advanceLevelCb},
};

}  // namespace

void gameClientLocal_Zarvo::_advanceStageMap()
{
    if (inGame && isCachedDataLoaded())
        if (uiStageMap* map = gameModeScreens::s_stageMap())
            map->advanceToProgress();
}

void gameClientLocal_Zarvo::_leaveLevel()
{
    // A level left for its map may have faded out under its last dialog.
    levelHiding = false;
    showGameDialog(false);
    if (m_gameLevel)
        m_gameLevel->unloadLevel();
    if (uiStageMap* map = gameModeScreens::s_stageMap())
        map->showReady();
}

void gameClientLocal_Zarvo::s_linkLevelFlow()
{
    // Referencing the tables keeps the units, and their registrations, linked.
    (void)g_callbacks;
    gameClientFlow::linkGameWon();
    gameClientFlow::linkScores();
}
