#include "game/client/gameclientlocal_zarvo.h"

#include <cstring>

#include "engine/common/str.h"
#include "engine/platform/application.h"
#include "engine/platform/commandline.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enmessagehandler.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profile.h"
#include "engine/scene/objeffectitem.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameclientscores.h"
#include "game/client/gamesavegamenotice.h"
#include "game/client/gedebugvisuals.h"
#include "game/client/gegamelevel.h"
#include "game/client/gegameshooter.h"
#include "game/client/uidialoggame.h"
#include "game/client/uigameframe.h"
#include "game/shared/gamedatablock.h"
#include "game/shared/gamemessage.h"
#include "game/shared/gamemode.h"
#include "game/shared/gameservices.h"

gameClientLocal_Zarvo::gameClientLocal_Zarvo(int clientId)
    : enClientLocalFull(clientId),
      inGame(false),
      webPlayBegun(false),
      suspended(false),
      resumeRequested(false),
      menuOpen(false),
      quitting(false),
      levelHiding(false),
      savePending(false),
      operationPending(false),
      gameMode(0),
      difficulty(0),
      newHighScoreRank(0),
      saveResult(0),
      managedProfile(nullptr),
      resuming(false),
      resumeOffered(false),
      m_levelScript(nullptr),
      m_progress(nullptr),
      m_score(nullptr),
      m_chains(nullptr),
      m_shooterRecord(nullptr),
      m_dialogs(),
      m_gameDialog(nullptr),
      m_achievementDialog(nullptr),
      m_gameFrame(nullptr),
      m_gameLevel(nullptr),
      m_components(nullptr),
      m_roots(),
      m_visuals(),
      m_visualCount(),
      m_loggedState(nullptr),
      m_savedGame(),
      m_playSinceSave(-1.0f)
{
    s_linkLevelFlow();
    s_linkMenu();
    s_linkProfiles();
    s_linkCompletion();
    s_linkGameCenter();
    uiDialogGame::s_link();
    m_cached.addPlayFieldClasses();
}

gameClientLocal_Zarvo::~gameClientLocal_Zarvo()
{
    // The loader thread goes first: it initialises the classes whose
    // resources the visuals use.
    m_cached.stop();
    // A program that quits during a game still holds the result tables.
    gameClientScores::s_release(this);
    for (int kind = 0; kind < VIS_COUNT; ++kind)
        memFree(MEM_MAIN, m_visuals[kind]);
}

gameClientLocal_Zarvo* gameClientLocal_Zarvo::s_client(void* owner)
{
    return owner ? dynamic_cast<gameClientLocal_Zarvo*>(static_cast<enClient*>(owner)) : nullptr;
}

void gameClientLocal_Zarvo::s_post(int code, int32_t b, int32_t d)
{
    if (Engine* engine = Engine::s_instance())
        engine->postServerMessage(code, 0, b, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(d)), 0);
}

void gameClientLocal_Zarvo::s_send(int code, int32_t b, int32_t d)
{
    if (Engine* engine = Engine::s_instance())
        engine->sendServerMessage(code, 0, b, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(d)), 0);
}

int gameClientLocal_Zarvo::_update()
{
    const int result = enClientLocalFull::_update();
    // A frame whose clock stood still (a loader at work) gets the timer's
    // least delta.
    const bool timeMoved = frameTimer().delta() > frameTimer().minimumDelta();
    const State* state = machine() ? machine()->getCurrentState(1) : nullptr;
    uint32_t seed = 0;
    m_effectSeed.frame(timeMoved, state != m_loggedState, gameServices::s_fixedSeed(&seed) ? &seed : nullptr,
        objEffectItem::s_random());
    // The play field runs on the server's time.
    if (m_gameFrame && m_progress)
        m_gameFrame->setNextUpdateTime(m_progress->frameTime);
    saveWhilePlaying(state);
    // A field faded out under the dialog that ended its level stays dark
    // until the level is hidden: the fade's end would light it up again.
    if (levelHiding && m_gameDialog && m_gameDialog->isVisible() && !m_gameDialog->countEffectTag("LevelShow", 0))
        showGameDialog(false);
    m_badges.update(hierarchy(), m_achievementDialog, "DIALOG_NEW_ACHIEVEMENT", m_gameDialog);
    gameSaveGameNotice::s_update(hierarchy(), timeMoved);
    // Each screen the player reaches shows in the log once. Between screens
    // the pages the last ones freed go back to the system: the heap walk
    // that takes would stall a frame of play.
    if (state && state != m_loggedState) {
        logInfo("gameClientLocal_Zarvo: ^B%s^^\f", state->name());
        memoryManager()->trimSystemHeap();
    }
    m_loggedState = state;
    return result;
}

// ---- server events and records ----

void gameClientLocal_Zarvo::handleMessage(enMessage* message)
{
    const int32_t b = static_cast<int32_t>(message->param3);
    switch (message->type) {
    case EV_SOUND:
        if (message->param1 == GS_WARNING)
            startMusicPlaylist("Danger", "Danger");
        if (m_gameFrame) {
            float value = 0.0f;
            std::memcpy(&value, &b, sizeof(value));
            m_gameFrame->playSound(message->param1, value);
        }
        return;
    case EV_SOUND_STOP:
        if (message->param1 == GS_WARNING)
            stopMusicPlaylist("Danger");
        if (m_gameFrame)
            m_gameFrame->stopSound(message->param1);
        return;
    case EV_GAME_PAUSED:
        // A resumed game stands paused on its level until the player goes on.
        if (resuming && inGame && machine()) {
            resuming = false;
            machine()->csQueuePushState("Client_GamePaused_Continue");
            return;
        }
        if (!inGame || suspended || !machine())
            return;
        suspended = true;
        if (!menuOpen)
            machine()->csQueuePushState("Client_GamePaused_Paused");
        else
            machine()->csQueuePushState(quitting ? "Client_GamePaused_Quitting" : "Client_GamePaused_Menu");
        return;
    case EV_LIVES_BONUS:
        if (machine())
            machine()->csQueueSetState("Client_GameWin_LivesBonus");
        return;
    case EV_PATH_WARNING:
        if (m_gameLevel)
            m_gameLevel->playWarning(b);
        return;
    case EV_SAVE_DONE:
        savePending = false;
        saveResult = b;
        // The save that follows a quit ends the client.
        if (quitting)
            enClientLocalFull::onCommand("Quit");
        return;
    case EV_RESULT:
        operationPending = false;
        saveResult = b;
        return;
    default: enClientLocalFull::handleMessage(message); return;
    }
}

void gameClientLocal_Zarvo::onUserMessage(enMessage* message)
{
    bindServerData(message->param1, reinterpret_cast<void*>(message->param3), message->pointer2);
}

void gameClientLocal_Zarvo::handToDialogs(int kind, void* record)
{
    for (int which = DLG_LEVEL_COMPLETE; which < DLG_COUNT; ++which)
        if (m_dialogs[which])
            m_dialogs[which]->setGameData(kind, record);
    if (m_gameDialog)
        m_gameDialog->setGameData(kind, record);
}

void gameClientLocal_Zarvo::bindServerData(int block, void* record, void* second)
{
    switch (block) {
    case DB_LEVEL_SCRIPT:
        m_levelScript = static_cast<gameLevelScript*>(record);
        m_chains = record ? static_cast<gameChain*>(second) : nullptr;
        if (m_gameLevel)
            m_gameLevel->bindData(m_levelScript, m_chains);
        handToDialogs(0, record);
        return;
    case DB_PROGRESS:
        m_progress = static_cast<gameProgress*>(record);
        handToDialogs(1, record);
        return;
    case DB_SCORE:
        m_score = static_cast<gameScore*>(record);
        handToDialogs(2, record);
        return;
    case DB_SHOOTER:
        m_shooterRecord = static_cast<gameShooter*>(record);
        if (geGameShooter* shooter = this->shooter())
            shooter->bindData(0, m_shooterRecord);
        return;
    case DB_BULLETS: bindVisuals(VIS_BULLET, record, sizeof(gameBullet)); return;
    case DB_PIECES: bindVisuals(VIS_PIECE, record, sizeof(gamePiece)); return;
    case DB_COLLAPSES: bindVisuals(VIS_COLLAPSE, record, sizeof(gameCollapse)); return;
    case DB_POWERUPS: bindVisuals(VIS_POWERUP, record, sizeof(gamePowerup)); return;
    case DB_SCORE_TEXTS: bindVisuals(VIS_SCORE, record, sizeof(gameScoreText)); return;
    default: return;
    }
}

// Read back from a save: a game saved between levels or after a bonus level
// has not started its play, but it is loaded all the same.
bool gameClientLocal_Zarvo::isGameLoaded() const
{
    return m_progress && (m_progress->playFlags & PF_RESTORED);
}

bool gameClientLocal_Zarvo::webPlayRequested()
{
    const CommandLineOption* option = commandLine().option("-webplay");
    return option && option->found;
}

const char* gameClientLocal_Zarvo::getAutoplayScriptFile()
{
    const CommandLineOption* option = commandLine().option("-autoplay-script");
    if (option && option->found && option->index + 1 < commandLine().argc())
        return commandLine().argv()[option->index + 1];
    return "data/scripts/autoplay/adventure.gvf";
}

// ---- saving ----

namespace {

// Seconds of play between two saves of a game in play.
const float kSaveInterval = 4.0f;

int32_t headerWord(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

int gameClientLocal_Zarvo::testSaveGame(int mode)
{
    uint8_t header[gameServices::SAVE_HEADER_SIZE];
    if (!getProfile() || gameServices::s_testSaveGame(index(), mode, header) != 1)
        return 0;
    m_savedGame.mode = headerWord(header + 8);
    m_savedGame.difficulty = headerWord(header + 12);
    m_savedGame.score = static_cast<int64_t>(static_cast<uint32_t>(headerWord(header + 16))) |
        static_cast<int64_t>(headerWord(header + 20)) << 32;
    m_savedGame.stage = headerWord(header + 24);
    m_savedGame.level = headerWord(header + 28);
    // A game saved between levels before it scored anything has nothing to
    // lose: it is not offered, and the mode starts anew.
    if (m_savedGame.score <= 0 && !gameServices::s_saveGameInPlay(index(), mode))
        return 0;
    return 1;
}

void gameClientLocal_Zarvo::saveWhilePlaying(const State* state)
{
    const bool playing = inGame && !suspended && m_progress && getProfile() && !getProfile()->m_temporary && state &&
        std::strcmp(state->name(), "Client_Play") == 0;
    if (!playing) {
        // The next level's play is saved as soon as it starts.
        m_playSinceSave = -1.0f;
        return;
    }
    if (m_playSinceSave >= 0.0f && m_playSinceSave < kSaveInterval) {
        m_playSinceSave += m_progress->frameTime;
        return;
    }
    m_playSinceSave = 0.0f;
    // Made at once, between two game steps, so the records hold still; the
    // save thread writes it while play goes on.
    s_send(MSG_SAVE_GAME_ASYNC, gameMode, SAVE_UNANSWERED);
}

// ---- commands ----

void gameClientLocal_Zarvo::musicOff()
{
    snd3dSubsystem::setGroupVolume(snd3dSubsystem::s_groupMusic, 0.0f, 0.5f);
}

int gameClientLocal_Zarvo::onCommand(const char* text)
{
    if (!inGame || !text)
        return enClientLocalFull::onCommand(text);
    if (std::strcmp(text, "Quit") == 0) {
        // Asked again and still not paused: the screen (a result, the
        // victory) has no menu to save from, and the game stands saved at
        // its last checkpoint. The client ends rather than hold the window
        // open until the shell gives up on it.
        if (quitting)
            return suspended || resumeRequested ? 0 : enClientLocalFull::onCommand(text);
        quitting = true;
        // Playing: the in-game menu opens first and the save follows it.
        if (!suspended) {
            onEvent("Command", "Menu");
            return 0;
        }
        if (resumeRequested)
            return 1;
        if (machine())
            machine()->csQueuePushState("StageMap_QuitGame");
        return 0;
    }
    // F4's switch of the developer overlays, as a command for scripts.
    if (std::strcmp(text, "DebugVisuals") == 0) {
        gameDebugOverlay::toggle();
        return 1;
    }
    if (std::strcmp(text, "DebugPause") == 0) {
        s_post(MSG_PAUSE_TOGGLE);
        return enClientLocalFull::onCommand(text);
    }
    if (std::strcmp(text, "Pause") == 0) {
        musicOff();
        if (!suspended)
            s_post(MSG_PAUSE);
        return 1;
    }
    if (std::strcmp(text, "Menu") == 0) {
        musicOff();
        menuOpen = true;
        s_post(MSG_PAUSE);
        return 1;
    }
    if (std::strcmp(text, "Continue") == 0 && menuOpen) {
        menuOpen = false;
        s_post(MSG_UNPAUSE);
        return 1;
    }
    return enClientLocalFull::onCommand(text);
}

void gameClientLocal_Zarvo::gotoModeSelect()
{
    if (machine())
        machine()->csQueueSetState("ModeSelect");
}

// ---- profile ----

namespace {

const objProperty* settingsProperty(AppProfile* settings, const char* name)
{
    return settings ? objType::findProperty(settings->getType(), name) : nullptr;
}

}  // namespace

int gameClientLocal_Zarvo::profileInt(const char* name, int def) const
{
    AppProfile* settings = getAppProfile();
    const objProperty* property = settingsProperty(settings, name);
    if (!property)
        return def;
    objValue value;
    int allocated = 0;
    if (!objType::s_getValue(property, settings, &value, &allocated))
        return def;
    int result = def;
    switch (property->code) {
    case OBJ_BOOL: result = value.b ? 1 : 0; break;
    case OBJ_INT: result = value.i; break;
    case OBJ_UINT: result = static_cast<int>(value.u); break;
    case OBJ_FLOAT: result = static_cast<int>(value.f); break;
    default: break;
    }
    objType::s_freeValue(&value, allocated);
    return result;
}

int gameClientLocal_Zarvo::setProfileInt(const char* name, int v)
{
    AppProfile* settings = getAppProfile();
    const objProperty* property = settingsProperty(settings, name);
    if (!property)
        return 0;
    objValue value;
    std::memset(&value, 0, sizeof(value));
    switch (property->code) {
    case OBJ_BOOL: value.b = v != 0; break;
    case OBJ_INT: value.i = v; break;
    case OBJ_UINT: value.u = static_cast<uint32_t>(v); break;
    case OBJ_FLOAT: value.f = static_cast<float>(v); break;
    default: return 0;
    }
    return objType::s_setValue(property, settings, &value);
}

int gameClientLocal_Zarvo::levelSet() const
{
    const int set = profileInt("LevelSet", 0);
    return set >= 0 && set <= 2 ? set : 0;
}

int gameClientLocal_Zarvo::modeOfKind(int kind) const
{
    return gameModeOf(levelSet(), kind);
}

int gameClientLocal_Zarvo::setState(const char* name)
{
    if (name && difficulty == 3 && std::strcmp(name, "StageMap_Adventure") == 0)
        name = "StageMap_Challenge";
    // The server asks for the level's result alike after every won level;
    // an adventure's bonus level has a result of its own, with its bonus.
    if (name && std::strcmp(name, "Client_LevelComplete") == 0 && m_levelScript && m_levelScript->bonusLevel &&
        gameModeIsAdventure(gameMode) && m_dialogs[DLG_BONUS_COMPLETE])
        name = "Client_BonusComplete";
    return enClientLocalFull::setState(name);
}

void gameClientLocal_Zarvo::onProfileChanged()
{
    gameServices::s_refreshSaveGames(index());
}

int gameClientLocal_Zarvo::setProfile(Profile* profile, int notify)
{
    const int result = enClientLocalFull::setProfile(profile, notify);
    if (!profile || !hierarchy())
        return result;
    // A player's name is shown as it is, never looked up as a text key.
    char* name = strToUtf8(profile->getProfileName());
    for (const char* path : {"...Text_Player_Name_E", "...Text_Player_Name_H"})
        if (Object* text = Object::find(hierarchy(), &uiTextWidget::s_type, path, 0))
            static_cast<uiTextWidget*>(text)->setTextf("%s", name ? name : "");
    memFree(MEM_MAIN, name);
    showRank(hierarchy());
    return result;
}
