// The server's state callbacks: each update routine fills the activity mask
// of the frame and decides the transitions; init routines run on entry.
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserver_zarvo_modes.h"

#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/timer.h"
#include "engine/runtime/enenginelink.h"
#include "engine/state/statemachine.h"
#include "engine/state/stateserver.h"
#include "game/shared/gamemode.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char StateServer_Zarvo::s_typeName[] = "StateServer_Zarvo";

StateServer_Zarvo::StateServer_Zarvo() : m_delay(0.0f), m_saveCheckpoint(false) { }

int StateServer_Zarvo::load(StateMachine* machine, GVFileIter* cursor)
{
    if (!StateServer::load(machine, cursor))
        return 0;
    cursor->valueFloat("Delay", &m_delay, 0.0f);
    cursor->valueBool("SaveCheckpoint", &m_saveCheckpoint, false);
    return 1;
}

int StateServer_Zarvo::derive(State* base, const char* baseName)
{
    if (!StateServer::derive(base, baseName))
        return 0;
    if (base->isA(s_typeName)) {
        const StateServer_Zarvo* from = static_cast<StateServer_Zarvo*>(base);
        m_delay = from->m_delay;
        m_saveCheckpoint = from->m_saveCheckpoint;
    }
    return 1;
}

int StateServer_Zarvo::init(StateMachine* machine, void* owner, int* status)
{
    const int result = StateServer::init(machine, owner, status);
    if (m_saveCheckpoint)
        stateCopyText(gameServer_Zarvo::s_checkpointName(), name(), gameServer_Zarvo::CHECKPOINT_SIZE);
    return result;
}

namespace {

typedef gameServer_Zarvo Server;

const char* difficultyText(int difficulty)
{
    static const char* const names[4] = {"Easy", "Medium", "Hard", "Insane"};
    return difficulty >= 0 && difficulty < 4 ? names[difficulty] : "Unknown";
}

const char* modeText(int mode)
{
    static const char* const names[GM_COUNT] = {"GM_ADVENTURE", "GM_GAUNTLET", "GM_SURVIVAL", "GM_PRACTICE",
        "GM_ADVENTURE_ZARVO_KT", "GM_GAUNTLET_ZARVO_KT", "GM_SURVIVAL_ZARVO_KT", "GM_PRACTICE_ZARVO_KT",
        "GM_ADVENTURE_ZARVO_2", "GM_GAUNTLET_ZARVO_2", "GM_SURVIVAL_ZARVO_2", "GM_PRACTICE_ZARVO_2"};
    return gameModeValid(mode) ? names[mode] : "GM_UNKNOWN";
}

Server* serverOf(void* owner)
{
    return static_cast<Server*>(owner);
}

// The delay has passed and the game is not frozen.
bool delayPassed(Server* s)
{
    return (s->progress().timerFlags & TF_DELAY_PASSED) && !s->isFrozen();
}
bool firstFrame(Server* s)
{
    return (s->progress().timerFlags & TF_FIRST_FRAME) != 0;
}
bool fieldSettled(Server* s)
{
    return s->progress().liveCollapses == 0 && s->progress().livePowerups == 0;
}

// Hands the game to the file writer, behind any save still writing.
void queueSave(Server* s)
{
    s->sendMessage(MSG_SAVE_GAME_ASYNC, 0, 0, s->progress().gameMode, nullptr,
        reinterpret_cast<void*>(intptr_t(SAVE_UNANSWERED)), 0);
}

// The save goes to the file writer, behind any save still writing: the frame
// waits for no disk. A result waiting for the profile is kept once the
// writer reports a save that carries it written.
void checkpointAndQueueSave(Server* s, const char* resumeState)
{
    stateCopyText(Server::s_checkpointName(), resumeState, Server::CHECKPOINT_SIZE);
    queueSave(s);
}

// The save carrying the result just held goes to the file writer; the
// state waits for its report before the profile keeps the result.
void checkpointAndQueueResultSave(Server* s, const char* resumeState)
{
    stateCopyText(Server::s_checkpointName(), resumeState, Server::CHECKPOINT_SIZE);
    s->_queueResultSave();
}

// The result's save failed: the game saved before the result is still on
// disk, and resumed it would count the result again. The profile keeps it
// once a later save carries it (or the next start finds such a save).
// → 1 when the result waits so.
int deferResultIfUnsaved(Server* s, int saved)
{
    if (saved || s->levelResult.held.kind == RESULT_NONE)
        return 0;
    logWarning("gameServer_Zarvo: the save of level %d-%d's %s failed; the profile keeps it with a later save\f",
        s->levelResult.held.stage, s->levelResult.held.level, s->levelResult.held.kind == RESULT_WON ? "win" : "loss");
    s->_moveHeldToWaiting();
    s->resultRecorded = 1;
    return 1;
}

// Once per state entry: a state whose transition is still queued runs its
// update again, which must not count the same result twice. flags: RF_DEATH
// adds to the lives statistic first.
void recordResult(Server* s, int won, int flags = 0)
{
    const gamePendingResult held = s->levelResult.held;
    s->levelResult.held = gamePendingResult {};
    if (!s->profile() || s->resultRecorded)
        return;
    // Records never written would lose it: it waits, carried by every save.
    // A lost game's loss stays with its own save, or the next game's saves
    // would be taken for a lost game's.
    if (held.kind != RESULT_NONE && !(held.flags & RF_GAME_OVER) && !s->profile()->keepsRecords()) {
        s->levelResult.held = held;
        s->_moveHeldToWaiting();
        // Its own save, written, carries it.
        s->levelResult.savedNumber = s->levelResult.lastNumber;
        s->resultRecorded = 1;
        return;
    }
    s->resultRecorded = 1;
    const gameProgress& p = s->progress();
    s->_keepResult(gamePendingResult {won ? RESULT_WON : RESULT_LOST, p.gameMode,
                       s->levelScript().difficulty.difficulty, p.stage, p.level, s->levelScript().mapId, 0, flags},
        false);
}

// The save written next carries the result with the profile's count of such
// results, that count moved by every result still waiting to be kept before
// it, so that a kill before the profile keeps it leaves the result to the
// next start, which keeps each once, in order.
void holdResult(Server* s, int won, int flags)
{
    s->levelResult.held = gamePendingResult {};
    gameServerProfile* profile = s->profile();
    if (!profile || s->resultRecorded)
        return;
    const gameProgress& p = s->progress();
    const int difficulty = s->levelScript().difficulty.difficulty;
    const int mapId = s->levelScript().mapId;
    const int count = profile->levelResultCount(p.gameMode, difficulty, p.stage, p.level, mapId, won);
    if (count < 0)
        return;
    gamePendingResult r {won ? RESULT_WON : RESULT_LOST, p.gameMode, difficulty, p.stage, p.level, mapId, count, flags};
    for (const gameResultLife::Waiting& w : s->levelResult.waiting)
        r.countBefore += profile->levelResultShare(w.result, r);
    // Counted against the defaults the game plays on, not the player's file.
    if (!profile->keepsRecords())
        r.flags |= RF_UNCOUNTED;
    s->levelResult.held = r;
}

// Tests end the program here, between a result's save and its record, as a
// kill at that moment would.
void stopIfAsked(const char* result)
{
    const char* asked = getenv("ZARVO2_STOP_AFTER_RESULT_SAVE");
    if (asked && strcmp(asked, result) == 0) {
        logInfo("gameServer_Zarvo: stopped after the %s's save (ZARVO2_STOP_AFTER_RESULT_SAVE)\f", result);
        raise(SIGKILL);
    }
}

void resetTimer(Server* s, State* state)
{
    gameProgress& p = s->progress();
    p.stateDelay =
        (state && state->isA(StateServer_Zarvo::s_typeName)) ? static_cast<StateServer_Zarvo*>(state)->delay() : 0.0f;
    p.stateTimer = 0.0f;
    p.timerFlags &= ~TF_DELAY_PASSED;
    s->resultRecorded = 0;
    s->foulCounted = 0;
    s->levelLostAnswer = -1;
    s->hideDoneWaiting = 0;
}

// The registered set of the state machine with the callback's argument.
int setNamed(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    return StateMachine::setState(state, machine, owner, status, argument);
}

int setTo(StateMachine* machine, int* status, const char* name)
{
    return machine->queueSetState(name, status);
}

}  // namespace

// "1234567" as "1,234,567".
void gameServer_Zarvo::s_groupThousands(char* out, int size, int64_t value)
{
    char digits[32];
    snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(value < 0 ? -value : value));
    const int n = static_cast<int>(strlen(digits));
    int at = 0;
    if (value < 0 && at < size - 1)
        out[at++] = '-';
    for (int i = 0; i < n && at < size - 1; ++i) {
        if (i > 0 && (n - i) % 3 == 0 && at < size - 1)
            out[at++] = ',';
        if (at < size - 1)
            out[at++] = digits[i];
    }
    out[at] = 0;
}

int gameServer_Zarvo::setStateCb(State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    if (!delayPassed(serverOf(owner)))
        return 0;
    return setNamed(state, machine, owner, status, argument);
}

int gameServer_Zarvo::init_resetTimerCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    resetTimer(serverOf(owner), state);
    return 1;
}

int gameServer_Zarvo::init_loadLevelCb(State* state, StateMachine*, void* owner, int* status, const char**)
{
    Server* s = serverOf(owner);
    gameProgress& p = s->progress();
    if (!s->_loadLevel(p.stage, p.level)) {
        logError("Failed to load: ^BLevel %d - %d^^\f", p.stage, p.level);
        *status = S_ERROR;
        return 1;
    }
    s->scheduler().clear();
    gameServerProfile* profile = s->profile();
    if (profile) {
        profile->onLevelStarted(p.gameMode, s->levelScript().difficulty.difficulty, p.stage, p.level);
        const int mapId = s->levelScript().mapId;
        if (mapId != -1) {
            profile->markMapVisited(mapId);
            profile->addMapPlay(mapId);
        }
        if (gameModeIsAdventure(p.gameMode)) {
            const int d = s->levelScript().difficulty.difficulty;
            profile->setCurrentStage(d, p.stage);
            profile->raiseBestStage(d, p.stage);
        }
        profile->save();
    }
    resetTimer(s, state);
    return 1;
}

int gameServer_Zarvo::update_levelIntroCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->addActivity(AM_PAUSABLE | AM_PLAY_TIME);
    if (delayPassed(s))
        s->_gotoState("Server_LevelIntro_Done");
    return 0;
}

int gameServer_Zarvo::update_levelWarmupCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->addActivity(
        AM_PAUSABLE | AM_PLAY_TIME | AM_PATH_WARNING | AM_GAP_CLOSE | AM_INTRO_SPEED | AM_RELOAD | AM_SHOOTER);
    if (firstFrame(s) && !(s->progress().playFlags & PF_PLAY_STARTED))
        s->addActivity(AM_START_PLAY);
    else
        s->addActivity(AM_UPDATE_CHAINS);
    const bool bonus = s->levelScript().bonusLevel != 0;
    if (delayPassed(s) || bonus) {
        s->addActivity(AM_ROLLING_OFF);
        s->_gotoState("Server_Play");
    } else {
        s->addActivity(AM_ROLLING_ON);
    }
    return 0;
}

int gameServer_Zarvo::update_playCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    if (s->levelScript().bonusLevel)
        s->addActivity(AM_UPDATE_CHAINS | AM_GAP_CLOSE | AM_SWAP_ALLOWED | AM_FIRE_ALLOWED | AM_RELOAD |
            AM_VISE_REWARD | AM_SWALLOW | AM_SHOOTER | AM_PAUSABLE | AM_PLAY_TIME);
    else
        s->addActivity(AM_UPDATE_CHAINS | AM_PATH_WARNING | AM_GAP_CLOSE | AM_SWAP_ALLOWED | AM_FIRE_ALLOWED |
            AM_RELOAD | AM_LOSE_TEST | AM_WIN_TEST | AM_POWERUP_EFFECTS | AM_SEGMENTS | AM_VISE_REWARD | AM_SHOOTER |
            AM_PAUSABLE | AM_PLAY_TIME);
    return 0;
}

int gameServer_Zarvo::init_levelLosingCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    resetTimer(serverOf(owner), state);
    // A chain in the hole cannot be played on: a game saved from here on
    // resumes with its loss under way, the play screen back first.
    stateCopyText(s_checkpointName(), "Server_LevelLosing_Resume", CHECKPOINT_SIZE);
    return 1;
}

int gameServer_Zarvo::update_levelLosingCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->addActivity(
        AM_UPDATE_CHAINS | AM_FOUL_DRAIN | AM_SWAP_ALLOWED | AM_FIRE_ALLOWED | AM_SWALLOW | AM_PAUSABLE | AM_PLAY_TIME);
    if (firstFrame(s)) {
        s->_stopSound(GS_WARNING);
        s->addActivity(AM_SHOOTER_RESET);
    }
    return 0;
}

int gameServer_Zarvo::update_levelFoulCb(State*, StateMachine* machine, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->addActivity(AM_PAUSABLE | AM_PLAY_TIME);
    gameProgress& p = s->progress();
    if (firstFrame(s)) {
        // A restored game counted this foul before it was saved.
        if (p.timerFlags & TF_ONE_SHOT_DONE)
            s->foulCounted = 1;
        p.timerFlags |= TF_ONE_SHOT_DONE;
        s->_countFoul();
    }
    // The loss is kept once its save is written; the frames go on meanwhile.
    if (!s->_finishFoul(false))
        return 0;
    // An answer to Level Lost that came while the save wrote goes on now.
    if (s->levelLostAnswer >= 0) {
        const int answer = s->levelLostAnswer;
        s->levelLostAnswer = -1;
        s->sendMessage(MSG_HUD_EXIT, 0, 0, answer, nullptr, nullptr, 0);
        return 0;
    }
    // An answer to Level Lost already chose where the game goes.
    if (delayPassed(s) && !machine->isTransitionPending())
        s->_gotoState(s->score().lives < 0 ? "Server_LevelFoul_Lose" : "Server_LevelFoul_Retry");
    return 0;
}

// The lost game's save is replaced by one that holds only its loss, which
// goes when the profile keeps the loss: a kill between them never offers a
// game whose loss was counted, and leaves the loss to the next start. When
// that save cannot be written, the game's save goes before the loss counts,
// or the game before it would be offered with its loss counted.
void gameServer_Zarvo::_countLastLoss()
{
    if (lossCounted)
        return;
    lossCounted = 1;
    // Survival's end takes no life of the player's: it is no foul.
    if (!gameModeIsSurvival(m_progress.gameMode))
        ++m_score.gameStats.fouls;
    levelResult.lastLoss = true;
    holdResult(this, 0, RF_DEATH | RF_GAME_OVER);
    if (levelResult.held.kind == RESULT_NONE)
        _deleteSaveGame(m_progress.gameMode);
    else
        _queueResultSave();
}

int gameServer_Zarvo::_finishLastLoss(bool wait)
{
    if (!levelResult.lastLoss)
        return 1;
    const int saved = _resultSaveReport(wait);
    if (saved < 0)
        return 0;
    levelResult.lastLoss = false;
    if (!saved) {
        // The game saved before the loss must not outlive it: its removal
        // is queued before the player's file that counts the loss.
        _deleteSaveGame(m_progress.gameMode);
    }
    stopIfAsked("lost game");
    // Results still waiting for a save have none to come: the game's save
    // goes now. Kept before the game's own loss, oldest first.
    _keepWaitingResults(levelResult.lastNumber);
    // The mode's record of the map joins the loss in one write of the
    // player's file, with the game's points and statistics: the save goes
    // only once that write worked, so a stop before it leaves the save that
    // ends the game to the next start.
    _recordLevelResult();
    recordResult(this, 0, RF_DEATH);
    _deleteSaveGameBehindRecords(m_progress.gameMode);
    return 1;
}

// The foul's state is its own checkpoint: the save written here resumes in
// it without taking the life again, and carries the loss until the profile
// keeps it.
void gameServer_Zarvo::_countFoul()
{
    if (foulCounted)
        return;
    foulCounted = 1;
    lossCounted = 1;
    --m_score.lives;
    ++m_score.deaths;
    ++m_score.gameStats.fouls;
    ++m_progress.attempts;
    if (s_checkpointName()[0]) {
        holdResult(this, 0, RF_DEATH);
        _queueResultSave();
        return;
    }
    recordResult(this, 0, RF_DEATH);
}

int gameServer_Zarvo::_finishFoul(bool wait)
{
    if (!resultSaveQueued())
        return 1;
    const int saved = _resultSaveReport(wait);
    if (saved < 0)
        return 0;
    stopIfAsked("foul");
    if (deferResultIfUnsaved(this, saved))
        return 1;
    recordResult(this, 0, RF_DEATH);
    return 1;
}

int gameServer_Zarvo::update_levelWinCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->addActivity(AM_UPDATE_CHAINS | AM_GAP_CLOSE | AM_POWERUP_EFFECTS | AM_SHOOTER | AM_PAUSABLE | AM_PLAY_TIME);
    if (firstFrame(s))
        s->_stopSound(GS_WARNING);
    if (fieldSettled(s) && !s->resultRecorded && !s->resultSaveQueued()) {
        s->progress().bonusCursor = -1;
        s->_noteLastLevelWon();
        // A game resumed from here runs the bonus run again, not the win;
        // the save carries the win until the profile keeps it.
        holdResult(s, 1, 0);
        checkpointAndQueueResultSave(s, "Server_LevelWin_Resume");
    }
    if (s->resultSaveQueued()) {
        // The frames go on while the win's save writes.
        const int saved = s->_resultSaveReport(false);
        if (saved < 0)
            return 0;
        stopIfAsked("win");
        if (!deferResultIfUnsaved(s, saved))
            recordResult(s, 1);
        s->resultRecorded = 1;
    }
    if (s->resultRecorded)
        s->_gotoState("Server_LevelWin_Vise");
    return 0;
}

int gameServer_Zarvo::update_bonusWinCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->addActivity(AM_PAUSABLE | AM_PLAY_TIME);
    if (firstFrame(s)) {
        s->addActivity(AM_SHOOTER_RESET);
        s->_stopSound(GS_WARNING);
        return 0;
    }
    if (!fieldSettled(s))
        return 0;
    const gameLevelStats& stats = s->score().levelStats;
    const bool perfect = stats.ballsDestroyed >= stats.ballsSpawned;
    if (!s->resultRecorded) {
        s->resultRecorded = 1;
        if (perfect)
            ++s->score().perfectLevels;
        s->_noteLastLevelWon();
        // The bonus level's waves are over: a resumed game goes on to its
        // result, its perfect bonus still to be added.
        checkpointAndQueueSave(s, perfect ? "Server_BonusPerfect_Resume" : "Server_BonusComplete_Resume");
    }
    s->_gotoState(perfect ? "Server_BonusPerfect" : "Server_BonusComplete");
    return 0;
}

int gameServer_Zarvo::init_bonusPerfectCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    int64_t bonus = s->levelScript().difficulty.perfectBonus;
    const int result = s->_addScore(bonus, 0);
    checkpointAndQueueSave(s, "Server_BonusComplete_Resume");
    return result;
}

int gameServer_Zarvo::update_bonusPerfectCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->addActivity(AM_PLAY_TIME);
    if (delayPassed(s))
        s->_gotoState("Server_BonusComplete");
    return 0;
}

int gameServer_Zarvo::update_levelWinViseCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->addActivity(AM_GAP_CLOSE | AM_PAUSABLE | AM_PLAY_TIME);
    int& cursor = s->progress().bonusCursor;
    const bool underCursor = cursor >= 0 && cursor < GAME_PATH_COUNT && s->progress().pieceCount[cursor] > 0;
    if (s->progress().liveCollapses > 0 || underCursor) {
        s->addActivity(AM_BONUS_ADVANCE);
        return 0;
    }
    while (cursor < GAME_PATH_COUNT + 1) {
        if (cursor < 0 || (cursor < GAME_PATH_COUNT && (s->chains()[cursor].flags & CF_BONUS_DONE))) {
            // Next active path; stops at the end.
            do
                ++cursor;
            while (cursor < GAME_PATH_COUNT && !s->_isPathActive(cursor));
            continue;
        }
        if (cursor < GAME_PATH_COUNT) {
            s->addActivity(AM_BONUS_RUN);
            return 0;
        }
        break;
    }
    if (fieldSettled(s)) {
        // Once: a transition held back by a pause request comes here again.
        if (!s->resultRecorded) {
            s->resultRecorded = 1;
            s->_computeAccuracy(0, 1);
            // A gauntlet or practice best counts once its level is won: a
            // game left before its end keeps it for the map selection.
            const gameProgress& p = s->progress();
            if (gameModeIsLevelled(p.gameMode) &&
                gameRecordModeResult(s->profile(), p.gameMode, p.stage, s->score().score, p.levelCounter))
                s->profile()->save();
            // The level's score is final: a resumed game shows its result.
            checkpointAndQueueSave(s, "Server_LevelComplete");
        }
        s->_gotoState("Server_LevelComplete");
    }
    return 0;
}

int gameServer_Zarvo::update_levelCompleteCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->addActivity(AM_PAUSABLE);
    s->score().levelStats.ballsDestroyed = s->levelScript().winCondition;
    return 0;
}

int gameServer_Zarvo::init_pauseCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    enEngineLink::broadcastClientMessage(EV_GAME_PAUSED, 0, 0, nullptr, nullptr, 0);
    // Made here, written by the file writer: the pause's frame waits for no
    // disk. A save that follows (a quit's) waits for this one.
    Timer stopwatch("Save Game");
    stopwatch.start();
    queueSave(s);
    stopwatch.stop();
    stopwatch.report();
    return 1;
}

int gameServer_Zarvo::update_pauseCb(State*, StateMachine*, void* owner, int*, const char**)
{
    serverOf(owner)->pauseRequested = 0;
    return 0;
}

int gameServer_Zarvo::update_returnToStageMapCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Server* s = serverOf(owner);
    s_checkpointName()[0] = 0;
    s->resetLevel();
    if (delayPassed(s))
        return setTo(machine, status, s->getStageMapState());
    return 0;
}

int gameServer_Zarvo::update_levelComplete_DoneCb(
    State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    Server* s = serverOf(owner);
    if (!delayPassed(s) || !setNamed(state, machine, owner, status, argument))
        return 0;
    const gameProgress& p = s->progress();
    if (gameModeIsAdventure(p.gameMode) && s->profile()) {
        // Stored as a signed 32-bit value; the profile compares it widened.
        const int32_t score = static_cast<int32_t>(s->score().levelStats.levelScore);
        s->profile()->raiseLevelBestScore(s->levelScript().difficulty.difficulty, p.stage, p.level, score);
    }
    return 1;
}

int gameServer_Zarvo::init_advanceLevelCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->advanceLevel();
    // Between two levels: a resumed game starts the next one.
    checkpointAndQueueSave(s, "");
    return 1;
}

namespace {

// Past the final stage of an adventure game: the game is won.
const char* gameOverOrNull(Server* s)
{
    if (gameModeIsAdventure(s->progress().gameMode) && s->progress().stage > s->levelScript().difficulty.finalStage) {
        s->resetLevel();
        return "Server_GameOverWin";
    }
    return nullptr;
}

}  // namespace

int gameServer_Zarvo::update_hideLevel_levelCompleteCb(
    State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Server* s = serverOf(owner);
    if (!delayPassed(s))
        return 0;
    const char* next;
    if (s->levelScript().bonusLevel || gameModeIsLevelled(s->progress().gameMode))
        next = "Server_LoadLevel";
    else if (!(next = gameOverOrNull(s)))
        next = "Server_HudExit_LevelComplete";
    return setTo(machine, status, next);
}

int gameServer_Zarvo::update_hideLevel_levelCompleteWebCb(
    State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Server* s = serverOf(owner);
    if (!delayPassed(s))
        return 0;
    const char* next = gameOverOrNull(s);
    return setTo(machine, status, next ? next : "Server_LoadLevel");
}

int gameServer_Zarvo::update_hideLevel_LoseCb(State*, StateMachine* machine, void* owner, int* status, const char**)
{
    Server* s = serverOf(owner);
    // The client's hide ended while the loss's save wrote: the game ends
    // once the save is reported.
    if (s->hideDoneWaiting) {
        if (s->_finishLastLoss(false)) {
            s->_endLostGame();
            s->_reportPlayLevel();
        }
        return 0;
    }
    if (!delayPassed(s) || gameModeIsSurvival(s->progress().gameMode))
        return 0;
    s->_countLastLoss();
    if (!s->_finishLastLoss(false))
        return 0;
    return setTo(machine, status, "Server_GameOverLose");
}

int gameServer_Zarvo::init_highScoreTestCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    s->_recordLevelResult();
    gameServerProfile* profile = s->profile();
    if (profile) {
        profile->onFinalScore(s->clientId(), s->score().score);
        profile->commitScores();
    }
    if (s->wonGameEnding) {
        // The client's high-score test, which the server waited for, made the
        // entry and marked the game ended: the save goes behind a player's
        // file that holds the whole end. A stop before resumes the game on its
        // victory, which counts nothing twice; one after finds the save over.
        s->wonGameEnding = 0;
        s->_deleteSaveGameBehindRecords(s->progress().gameMode);
    }
    return 1;
}

int gameServer_Zarvo::init_gameWinCb(State*, StateMachine*, void* owner, int*, const char**)
{
    Server* s = serverOf(owner);
    const gameProgress& p = s->progress();
    if (s->levelResult.waiting.empty()) {
        // The save goes once the player's file holds the game's end.
        s->wonGameEnding = 1;
    } else {
        // Results whose saves failed (a full disk) have no save to come: the
        // game saved before them goes first, or resumed it would count them
        // again. Their count and the end's are then lost, not doubled, when
        // the player's file cannot be written before a stop.
        s->_deleteSaveGame(p.gameMode);
        s->_keepWaitingResults(s->levelResult.lastNumber);
    }
    gameAnalyticsRoute route = s_analyticsRoute();
    if (!route)
        return 1;
    const gameScore& score = s->score();
    char finalScore[32], lives[16], deaths[32], startLevel[32];
    s_groupThousands(finalScore, sizeof(finalScore), score.score);
    snprintf(lives, sizeof(lives), "%d", score.lives);
    s_groupThousands(deaths, sizeof(deaths), score.deaths);
    snprintf(startLevel, sizeof(startLevel), "%d-%d", score.gameStats.startStage, score.gameStats.startLevel);
    const char* const pairs[] = {"Difficulty", difficultyText(s->levelScript().difficulty.difficulty), "Mode",
        modeText(p.gameMode), "FinalScore", finalScore, "Lives", lives, "Deaths", deaths, "StartDiff",
        difficultyText(score.gameStats.startDifficulty), "StartLevel", startLevel};
    route(0, "Game Won", pairs, 7);
    return 1;
}

namespace {

State* createStateServerZarvo()
{
    return memNew(MEM_STATE, StateServer_Zarvo)();
}

const StateClassRegistrar g_registerClass(StateServer_Zarvo::s_typeName, createStateServerZarvo);

const StateFunctionRegistrar g_callbacks[] = {
    {"gameServer_Zarvo::setState", Server::setStateCb},
    {"gameServer_Zarvo::init_resetTimerCb", Server::init_resetTimerCb},
    {"gameServer_Zarvo::init_loadLevelCb", Server::init_loadLevelCb},
    {"gameServer_Zarvo::update_levelIntroCb", Server::update_levelIntroCb},
    {"gameServer_Zarvo::update_levelWarmupCb", Server::update_levelWarmupCb},
    {"gameServer_Zarvo::update_playCb", Server::update_playCb},
    {"gameServer_Zarvo::init_levelLosingCb", Server::init_levelLosingCb},
    {"gameServer_Zarvo::update_levelLosingCb", Server::update_levelLosingCb},
    {"gameServer_Zarvo::update_levelFoulCb", Server::update_levelFoulCb},
    {"gameServer_Zarvo::update_levelWinCb", Server::update_levelWinCb},
    {"gameServer_Zarvo::update_bonusWinCb", Server::update_bonusWinCb},
    {"gameServer_Zarvo::init_bonusPerfectCb", Server::init_bonusPerfectCb},
    {"gameServer_Zarvo::update_bonusPerfectCb", Server::update_bonusPerfectCb},
    {"gameServer_Zarvo::update_levelWinViseCb", Server::update_levelWinViseCb},
    {"gameServer_Zarvo::update_levelCompleteCb", Server::update_levelCompleteCb},
    {"gameServer_Zarvo::init_pauseCb", Server::init_pauseCb},
    {"gameServer_Zarvo::update_pauseCb", Server::update_pauseCb},
    {"gameServer_Zarvo::update_returnToStageMapCb", Server::update_returnToStageMapCb},
    {"gameServer_Zarvo::update_levelComplete_DoneCb", Server::update_levelComplete_DoneCb},
    {"gameServer_Zarvo::init_advanceLevelCb", Server::init_advanceLevelCb},
    {"gameServer_Zarvo::update_hideLevel_levelCompleteCb", Server::update_hideLevel_levelCompleteCb},
    {"gameServer_Zarvo::update_hideLevel_levelCompleteWebCb", Server::update_hideLevel_levelCompleteWebCb},
    {"gameServer_Zarvo::update_hideLevel_LoseCb", Server::update_hideLevel_LoseCb},
    {"gameServer_Zarvo::init_highScoreTestCb", Server::init_highScoreTestCb},
    {"gameServer_Zarvo::init_gameWinCb", Server::init_gameWinCb},
};

}  // namespace

// Referenced by the constructor so the registrations above stay linked: the
// script names these callbacks, no code does.
const void* gameServer_Zarvo::s_stateCallbacks()
{
    static const void* const parts[2] = {&g_registerClass, g_callbacks};
    return parts;
}
