#include "game/server/gameserver_zarvo.h"

#include "engine/platform/log.h"
#include "engine/runtime/enenginelink.h"
#include "engine/state/statemachine.h"
#include "game/shared/gamemode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

gameAnalyticsRoute g_analytics = nullptr;

// Words b and d of a message.
int wordB(const enMessage* m)
{
    return static_cast<int>(m->param3);
}
int wordD(const enMessage* m)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(m->pointer2));
}

float floatB(const enMessage* m)
{
    const uint32_t bits = static_cast<uint32_t>(m->param3);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

const char* modeEventName(int mode)
{
    if (!gameModeValid(mode))
        return "Game Mode( Unknown )";
    static const char* const names[4] = {
        "Game Mode( Adventure )", "Game Mode( Gauntlet )", "Game Mode( Survival )", "Game Mode( Practice )"};
    return names[gameModeKindOf(mode)];
}

const char* difficultyName(int difficulty)
{
    static const char* const names[4] = {"Easy", "Medium", "Hard", "Insane"};
    return difficulty >= 0 && difficulty < 4 ? names[difficulty] : "";
}

const char* levelSetName(int mode)
{
    static const char* const names[3] = {"LS_ZARVO", "LS_ZARVO_KT", "LS_ZARVO_2"};
    return gameModeValid(mode) ? names[gameModeLevelSet(mode)] : "";
}

}  // namespace

void gameServer_Zarvo::s_setAnalyticsRoute(gameAnalyticsRoute route)
{
    g_analytics = route;
}

gameAnalyticsRoute gameServer_Zarvo::s_analyticsRoute()
{
    return g_analytics;
}

void gameServer_Zarvo::_reportModeEvent(const char* newGame)
{
    if (!g_analytics)
        return;
    char stage[16];
    char level[16];
    snprintf(stage, sizeof(stage), "%d", m_progress.stage);
    snprintf(level, sizeof(level), "%d", m_progress.level);
    const char* const pairs[] = {"New Game", newGame, "Difficulty", difficultyName(m_levelScript.difficulty.difficulty),
        "Stage", stage, "Level", level, "LevelSet", levelSetName(m_progress.gameMode)};
    g_analytics(0, modeEventName(m_progress.gameMode), pairs, 5);
}

void gameServer_Zarvo::_reportPlayLevel()
{
    if (!g_analytics)
        return;
    char stage[16];
    char level[16];
    char attempts[16];
    char progress[32];
    snprintf(stage, sizeof(stage), "%d", m_progress.stage);
    snprintf(level, sizeof(level), "%d",
        gameModeIsAdventure(m_progress.gameMode) ? m_progress.level : m_progress.levelCounter);
    snprintf(attempts, sizeof(attempts), "%d", m_progress.attempts);
    snprintf(progress, sizeof(progress), "%0.2f%%", m_score.levelStats.progress * 100.0f);
    const char* const pairs[] = {"MapPath", m_levelScript.mapPath, "Difficulty",
        difficultyName(m_levelScript.difficulty.difficulty), "Stage", stage, "Level", level, "Attempts", attempts,
        "Progress", progress, "LevelSet", levelSetName(m_progress.gameMode)};
    g_analytics(2, "Play Level", pairs, 7);
}

void gameServer_Zarvo::_onSetStage(int stage, int level)
{
    m_progress.stage = stage;
    m_progress.level = level;
    m_progress.attempts = 0;
    if (!_loadLevelHeader(stage, level))
        logWarning("gameServer_Zarvo::_onSetStage(): level %d-%d failed to minimal load.\f", stage, level);
    gameGameStats& g = m_score.gameStats;
    g.startStage = g.currentStage = stage;
    g.startLevel = g.currentLevel = level;
}

void gameServer_Zarvo::_onSetDifficulty(int difficulty)
{
    if (!_loadDifficulty(difficulty))
        logWarning("gameServer_Zarvo::_onSetDifficulty(): Failed to load difficulty file.\f");
    const gameDifficultySettings& d = m_levelScript.difficulty;
    m_progress.level = 1;
    m_progress.stage = d.startStage;
    _beginGameTallies();
    gameGameStats& g = m_score.gameStats;
    g.startDifficulty = g.currentDifficulty = difficulty;
    g.startStage = g.currentStage = d.startStage;
    g.startLevel = g.currentLevel = 1;
}

// What every new game of the difficulty starts with.
void gameServer_Zarvo::_beginGameTallies()
{
    m_progress.attempts = 0;
    m_progress.playFlags &= ~PF_GAME_WON;
    _keepUncountedSave();
    if (m_profile)
        m_progress.gameNumber = m_profile->takeGameNumber(m_progress.gameMode);
    m_score.coins = 0;
    m_score.lives = m_levelScript.difficulty.startingLives;
    m_score.perfectLevels = 0;
}

// A lost adventure goes back to its map once its score was offered to the
// table: the next level played there is a new game, not the lost one with no
// lives left. The position on the map stays the player's choice.
void gameServer_Zarvo::_restartLostGame()
{
    _beginGameTallies();
    m_score.score = 0;
    m_score.deaths = 0;
    gameGameStats& g = m_score.gameStats;
    g = gameGameStats {};
    g.startDifficulty = g.currentDifficulty = m_levelScript.difficulty.difficulty;
    g.startStage = g.currentStage = m_progress.stage;
    g.startLevel = g.currentLevel = m_progress.level;
}

void gameServer_Zarvo::_endLostGame()
{
    hideDoneWaiting = 0;
    if (gameModeIsSurvival(m_progress.gameMode)) {
        _computeAccuracyBonus();
        _gotoState("Server_SurvivalComplete");
    } else {
        _gotoState("Server_HideLevel_Lose_Done");
    }
}

void gameServer_Zarvo::_onHideLevelDone()
{
    if (isInState("Server_HideLevel_Retry")) {
        _gotoState("Server_HideLevel_Retry_Done");
    } else if (isInState("Server_HideLevel_Lose")) {
        // A hide faster than the state's delay still counts the loss; the
        // game ends once the loss's save is reported, the frames going on.
        _countLastLoss();
        if (!_finishLastLoss(false)) {
            hideDoneWaiting = 1;
            return;
        }
        _endLostGame();
    } else if (isInState("Server_HideLevel_LevelComplete")) {
        _gotoState("Server_HideLevel_LevelComplete_Done");
    }
    _reportPlayLevel();
}

void gameServer_Zarvo::_onAimMove(float v)
{
    gameShooter& s = m_score.shooter;
    if ((v > 0.0f && s.slideMomentum > 0.0f) || (v < 0.0f && s.slideMomentum < 0.0f))
        s.slideMomentum *= -0.8f;
    if (std::fabs(v) > 0.95f && std::fabs(s.slideMomentum) < 0.2f)
        s.slideMomentum = v >= 0.0f ? -0.2f : 0.2f;
    s.aimAcceleration = v * -2.0f;
}

void gameServer_Zarvo::handleMessage(enMessage* message)
{
    StateMachine* machine = stateMachine();
    gameShooter& shooter = m_score.shooter;
    const int mode = m_progress.gameMode;
    const bool aimInput = message->type >= MSG_AIM_SET && message->type <= MSG_AIM_OFFSET;
    // A value that is not a number would stay in the shooter for good.
    if (aimInput && !std::isfinite(floatB(message)))
        return;
    switch (message->type) {
    case MSG_SET_STAGE: _onSetStage(wordB(message), wordD(message)); return;
    case MSG_SET_DIFFICULTY: _onSetDifficulty(wordB(message)); return;
    case MSG_CONTINUE_DIFFICULTY: {
        const int difficulty = wordB(message);
        if (!_loadDifficulty(difficulty))
            logWarning("gameServer_Zarvo::_onSetDifficulty(): Failed to load difficulty file.\f");
        m_progress.stage = 1;
        m_progress.level = 1;
        m_progress.attempts = 0;
        m_score.perfectLevels = 0;
        m_score.gameStats.currentDifficulty = difficulty;
        m_score.gameStats.currentStage = 1;
        m_score.gameStats.currentLevel = 1;
        return;
    }
    case MSG_START_GAME:
        playBegun = 1;
        _gotoState("Server_StartGame");
        _reportModeEvent("true");
        return;
    case MSG_LEVEL_COMPLETE_DONE:
        if (gameModeIsSurvival(mode)) {
            _gotoState("Server_HighScore_Test");
        } else {
            _gotoState("Server_LevelComplete_Done");
            m_score.deaths = 0;
        }
        return;
    case MSG_HIDE_LEVEL_COMPLETE: _gotoState("Server_HideLevel_LevelComplete"); return;
    case MSG_LEVEL_LOST: _gotoState(m_score.lives < 1 ? "Server_HideLevel_Lose" : "Server_LevelFoul"); return;
    case MSG_HIGH_SCORE_DONE:
        if (gameModeIsAdventure(mode)) {
            const bool table = (wordB(message) & 1) && (wordD(message) & 1);
            // A level quit from the pause menu comes here too; only a game over
            // ends the game.
            if (!table && isInState("Server_GameOverLose"))
                _restartLostGame();
            _gotoState(table ? "Server_HighScores" : "Server_LoseContinue");
        } else
            _gotoState(getHudExitState());
        return;
    case MSG_HIDE_LEVEL_DONE: _onHideLevelDone(); return;
    case MSG_LIVES_BONUS: {
        int64_t bonus = static_cast<int64_t>(m_score.lives) * m_levelScript.difficulty.livesBonus;
        // A game resumed on its victory gets its bonus into its score again.
        _addScore(bonus, 0,
            !m_profile || m_profile->takeLivesBonus(m_progress.gameNumber, m_levelScript.difficulty.difficulty));
        // The report goes with the bonus into the write that keeps the
        // game's high-score entry, not into a later one a stop can lose.
        _queueScoreReport();
        enEngineLink::broadcastClientMessage(EV_LIVES_BONUS, 0, 0, nullptr, nullptr, 0);
        return;
    }
    case MSG_GAME_WIN: _gotoState("Server_GameWin"); return;
    case MSG_FINISHED: _gotoState("Server_Finished"); return;
    case MSG_PLAY_NEXT_LEVEL: _gotoState("Server_PlayNextLevel"); return;
    case MSG_SAVE_GAME_ASYNC:
    case MSG_SAVE_GAME:
        // A save written here lands behind those the writer still holds;
        // one for the writer queues behind them.
        if (message->type == MSG_SAVE_GAME)
            s_waitForWriter();
        _flagCheckpointForSave();
        m_progress.gameMode = wordB(message);
        if (message->type == MSG_SAVE_GAME_ASYNC ? !_startSaveThread(wordD(message) != SAVE_UNANSWERED)
                                                 : _writeSaveGame() != SAVE_OK)
            logWarning("gameServer_Zarvo::_onSaveGame(): Failed to save current game.\f");
        return;
    case MSG_LOAD_GAME:
        if (!_readSaveGame(wordB(message)))
            logWarning("gameServer_Zarvo::_onLoadGame(): Failed to load saved game.\f");
        return;
    case MSG_BEGIN_MODE:
        pauseRequested = 0;
        resumed = 1;
        paused = 1;
        if (s_checkpointName()[0] && machine) {
            machine->csQueueSetState(s_checkpointName());
            machine->csQueuePushState("Server_GamePaused");
        }
        _reportModeEvent("false");
        return;
    case MSG_GAME_WIN_CONTINUE:
        if (m_levelScript.difficulty.difficulty == 3)
            postMessage(MSG_LIVES_BONUS, 0, 0, 0, nullptr, nullptr, 0);
        else if (machine)
            machine->csQueueSetState("Server_GameWin_Continue");
        return;
    case MSG_HUD_EXIT:
        // An answer to the Level Lost dialog before the foul's first frame
        // still costs the life; with none left there is nothing to continue.
        if (isInState("Server_LevelFoul")) {
            if (m_progress.playFlags & PF_ONE_SHOT_REQUEST) {
                m_progress.playFlags &= ~PF_ONE_SHOT_REQUEST;
                foulCounted = 1;
            }
            _countFoul();
            // The answer leaves the foul's state once its loss is kept: while
            // the loss's save writes, the answer waits, the frames going on.
            if (!_finishFoul(false)) {
                levelLostAnswer = wordB(message);
                return;
            }
            if (m_score.lives < 0) {
                _gotoState("Server_LevelFoul_Lose");
                return;
            }
        }
        // The resume point is the adventure's: another mode's stage is no place on its map.
        if (m_profile && gameModeIsAdventure(mode))
            m_profile->setResumePoint(
                m_levelScript.difficulty.difficulty, m_score.gameStats.currentStage, m_score.gameStats.currentLevel);
        if (machine)
            machine->csQueueSetState((wordB(message) & 1) ? "Server_HudExit_Restart" : "Server_HudExit");
        return;
    case MSG_SWAP_BULLET:
        if (m_activity & AM_SWAP_ALLOWED)
            _swapBullets(0);
        return;
    case MSG_FIRE_BULLET:
        if (m_activity & AM_FIRE_ALLOWED)
            _fireBullet(0);
        return;
    case MSG_AIM_SET: shooter.aimPosition = 1.0f - floatB(message); return;
    case MSG_AIM_MOVE: _onAimMove(floatB(message)); return;
    case MSG_AIM_AT: {
        const float sum = shooter.aimPosition + floatB(message);
        shooter.aimPosition = sum < 0.0f ? 0.0f : (sum > 1.0f ? 1.0f : sum);
        return;
    }
    case MSG_AIM_OFFSET: shooter.aimVelocity = -floatB(message); return;
    case MSG_PAUSE: pauseRequested = 1; return;
    case MSG_UNPAUSE:
        if (paused || (debugPause && !singleStepping))
            paused = 0;
        pauseRequested = 0;
        return;
    case MSG_PAUSE_TOGGLE: debugPause = debugPause ? 0 : 1; return;
    case MSG_PAUSE_STEP:
        debugPause = 1;
        singleStepRequested = 1;
        return;
    default: enServer::handleMessage(message); return;
    }
}
