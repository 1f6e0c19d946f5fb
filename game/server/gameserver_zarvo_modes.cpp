/*
 * Makes three game modes harder as a level counter rises, and keeps their best scores. Reading a
 * level fills the record with base values and a set of increments; the scaling call then adds
 * those increments once for each level already passed, and Survival adds them once more whenever
 * its quota is met. All of this changes the level record in place, so scaling has to start from
 * freshly read values. The same counter also decides which colours and gems may appear.
 */
#include "game/server/gameserver_zarvo_modes.h"

#include "engine/platform/gvfileiter.h"
#include "engine/state/state.h"
#include "game/shared/gamemode.h"

#include <cstdio>

namespace {

// Ceilings for the grown quota and vise group count; further increments have no effect once a
// value sits at its ceiling.
const int kMaxQuota = 600;
const int kMaxSegment = 40;
const int kRecordEntries = 25;

// Gives an index that is valid for the three-entry name tables: a null profile or a set outside 0
// to 2 falls back to 0.
int levelSetOf(gameServerProfile* profile)
{
    const int set = profile ? profile->getLevelSet() : 0;
    return set >= 0 && set <= 2 ? set : 0;
}

const char* directoryFor(const char* const names[3], gameServerProfile* profile)
{
    return names[levelSetOf(profile)];
}

int atMost(int value, int limit)
{
    return value > limit ? limit : value;
}
int atLeast(int value, int limit)
{
    return value < limit ? limit : value;
}

// Grows the record from its current values by one step of increments.
void stepLevel(gameLevelScript& r)
{
    const gameSurvivalSettings& inc = r.survival;
    r.viseMaxSpeed += inc.viseMaxSpeed;
    r.viseMidMaxSpeed += inc.viseMidMaxSpeed;
    r.viseMidMinSpeed += inc.viseMidMinSpeed;
    r.viseMinSpeed += inc.viseMinSpeed;
    // The quota stops at its ceiling, so 590 with an increment of 20 becomes 600 and not 610.
    r.winCondition = atMost(r.winCondition + inc.winCondition, kMaxQuota);
    // The streak has a floor instead of a ceiling because its increment may be negative.
    r.spawnStreak = atLeast(r.spawnStreak + inc.spawnStreak, 1);
    r.viseGroupCount = atMost(r.viseGroupCount + inc.viseGroupCount, kMaxSegment);
}

// These objects are built during static initialisation, so both callbacks are registered under
// their names without any call from the mode itself.
const StateFunctionRegistrar g_survivalComplete(
    "gameServer_Zarvo_Survival::update_survivalCompleteCb", gameServer_Zarvo_Survival::update_survivalCompleteCb);
const StateFunctionRegistrar g_survivalEnd(
    "gameServer_Zarvo_Survival::init_survivalCompleteCb", gameServer_Zarvo_Survival::init_survivalCompleteCb);

}  // namespace

void gameReadSurvivalSettings(GVFileIter& cursor, gameLevelScript& record)
{
    gameSurvivalSettings& s = record.survival;
    const int entered = cursor.beginGroup("Survival");
    cursor.valueInt32("WinCondition", &s.winCondition, 0);
    cursor.valueInt32("SpawnStreak", &s.spawnStreak, 0);
    cursor.valueInt32("ViseGroupCount", &s.viseGroupCount, 0);
    cursor.valueFloat("ViseMaxSpeed", &s.viseMaxSpeed, 0.0f);
    cursor.valueFloat("ViseMidMaxSpeed", &s.viseMidMaxSpeed, 0.0f);
    cursor.valueFloat("ViseMidMinSpeed", &s.viseMidMinSpeed, 0.0f);
    cursor.valueFloat("ViseMinSpeed", &s.viseMinSpeed, 0.0f);
    char name[32];
    for (int c = 0; c < GAME_COLOR_COUNT; ++c) {
        // The keys count from 1 while the array counts from 0, so SpawnColorLevel_1 fills
        // colorLevel[0].
        snprintf(name, sizeof(name), "SpawnColorLevel_%d", c + 1);
        // A start level of -1 fails the test in gameApplySpawnSwitches and leaves the colour
        // switched off.
        cursor.valueInt32(name, &s.colorLevel[c], -1);
    }
    // First and last level of a gem; this pair means from level 1 with no upper end, since a
    // negative last level is not compared.
    static const int32_t gemDefault[2] = {1, -1};
    for (int g = 0; g < GAME_GEM_COUNT; ++g) {
        snprintf(name, sizeof(name), "SpawnGemLevel_%d", g + 1);
        cursor.valueInt32Array(name, 2, s.gemLevel[g], gemDefault);
    }
    // The group is closed only when it was really entered, which keeps the begin and end calls
    // paired.
    if (entered)
        cursor.endGroup();
}

// Adds the increments to the current values, so a second call on the same record would grow it
// twice. With a quota of 100, an increment of 20 and 3 steps the quota becomes 160. With 0 steps
// nothing is added, but the bounds still apply.
void gameScaleLevel(gameLevelScript& r, int steps)
{
    if (steps < 0)
        steps = 0;
    const gameSurvivalSettings& inc = r.survival;
    r.viseMaxSpeed += inc.viseMaxSpeed * steps;
    r.viseMidMaxSpeed += inc.viseMidMaxSpeed * steps;
    r.viseMidMinSpeed += inc.viseMidMinSpeed * steps;
    r.viseMinSpeed += inc.viseMinSpeed * steps;
    r.spawnStreak = atLeast(r.spawnStreak + inc.spawnStreak * steps, 1);
    r.winCondition = atMost(r.winCondition + inc.winCondition * steps, kMaxQuota);
    r.viseGroupCount = atMost(r.viseGroupCount + inc.viseGroupCount * steps, kMaxSegment);
}

// Writes both 1 and 0, so switches left from an earlier counter are replaced. A colour starting at
// level 3 is off at counters 1 and 2 and on from 3; a gem with the pair 2 and 5 is on from 2 to 5
// inclusive.
void gameApplySpawnSwitches(gameLevelScript& r, int counter)
{
    for (int c = 0; c < GAME_COLOR_COUNT; ++c) {
        const int from = r.survival.colorLevel[c];
        r.spawnColor[c] = (from >= 1 && counter >= from) ? 1 : 0;
    }
    for (int g = 0; g < GAME_GEM_COUNT; ++g) {
        const int first = r.survival.gemLevel[g][0];
        const int last = r.survival.gemLevel[g][1];
        r.powerupSwitch[PU_REWARD_GEM_1 + g] =
            (first >= 1 && counter >= first && (last < 0 || counter <= last)) ? 1 : 0;
    }
}

int gameRecordModeResult(gameServerProfile* profile, int gameMode, int stage, int64_t score, int levelCounter)
{
    // The records hold one entry per map of a level set; the maps of the
    // three sets are numbered 1-25, 26-50 and 51-75.
    if (!profile || stage < 1 || stage > 3 * kRecordEntries)
        return 0;
    // Folds the map number into its set: 26 becomes 1 and 50 becomes 25. The set itself comes from
    // the profile and not from the map number.
    stage = (stage - 1) % kRecordEntries + 1;
    const int set = levelSetOf(profile);
    gameModeLevelRecord entry;
    // An equal score leaves the record alone, so the stored level belongs to the first game that
    // reached that score.
    if (!profile->getModeLevelRecord(gameMode, set, stage - 1, &entry) || score < 0 ||
        score <= static_cast<int64_t>(entry.score))
        return 0;
    entry.score = static_cast<uint32_t>(score & 0xFFFFFFFFu);
    entry.level = levelCounter;
    profile->setModeLevelRecord(gameMode, set, stage - 1, entry);
    return 1;
}

// ---- Gauntlet and Practice ----

void gameServer_Zarvo_Levelled::_applyLevelScaling()
{
    // Counter 1 means the base values, hence one step fewer than the counter. modeLevel takes the
    // counter here so that resetLevel can return to this level.
    gameLevelScript& r = levelScript();
    const int counter = progress().levelCounter;
    modeLevel = counter;
    gameScaleLevel(r, counter - 1);
    gameApplySpawnSwitches(r, counter);
}

void gameServer_Zarvo_Levelled::_recordLevelResult()
{
    gameRecordModeResult(profile(), progress().gameMode, progress().stage, score().score, progress().levelCounter);
    // Comes after the recording; the next resetLevel then finds modeLevel at 1 and starts over
    // with counter 1 and score 0.
    modeLevel = 1;
}

void gameServer_Zarvo_Levelled::spawnPowerup(const float* position)
{
    _spawnGem(position);
}

void gameServer_Zarvo_Levelled::advanceLevel()
{
    // The two counters rise together, so a reset after a cleared level returns to the new level
    // and not to the old one.
    ++progress().levelCounter;
    ++modeLevel;
    score().gameStats.currentLevel = progress().levelCounter;
}

void gameServer_Zarvo_Levelled::resetLevel()
{
    progress().levelCounter = modeLevel;
    score().lives = 0;
    // The score is kept when a later level is restarted and is cleared only on a return to level
    // 1.
    if (modeLevel == 1)
        score().score = 0;
    gameServer_Zarvo::resetLevel();
}

// The map number of these games is no step of difficulty: the games grow by
// their own increments instead.
void gameKeepMapSpeed(gameLevelScript& record)
{
    record.difficulty.stageStepSpeedScale = 0.0f;
}

void gameServer_Zarvo_Levelled::_readLevelScript(GVFileIter& cursor, gameLevelScript& record)
{
    gameServer_Zarvo::_readLevelScript(cursor, record);
    // Done after the base read, so that nothing read there can replace the zero.
    gameKeepMapSpeed(record);
    gameReadSurvivalSettings(cursor, record);
    gameApplySpawnSwitches(record, progress().levelCounter);
}

int gameServer_Zarvo_Gauntlet::getGameMode()
{
    return gameModeOf(levelSetOf(profile()), GMK_GAUNTLET);
}

const char* gameServer_Zarvo_Gauntlet::getLevelDirectory()
{
    static const char* const names[3] = {"gauntlet", "gauntlet_zarvo_kt", "gauntlet_zarvo_2"};
    return directoryFor(names, profile());
}

int gameServer_Zarvo_Practice::getGameMode()
{
    return gameModeOf(levelSetOf(profile()), GMK_PRACTICE);
}

const char* gameServer_Zarvo_Practice::getLevelDirectory()
{
    static const char* const names[3] = {"practice", "practice_zarvo_kt", "practice_zarvo_2"};
    return directoryFor(names, profile());
}

// ---- Survival ----

int gameServer_Zarvo_Survival::getGameMode()
{
    return gameModeOf(levelSetOf(profile()), GMK_SURVIVAL);
}

const char* gameServer_Zarvo_Survival::getLevelDirectory()
{
    static const char* const names[3] = {"survival", "survival_zarvo_kt", "survival_zarvo_2"};
    return directoryFor(names, profile());
}

void gameServer_Zarvo_Survival::_applyLevelScaling()
{
    const int counter = progress().levelCounter;
    gameScaleLevel(levelScript(), counter - 1);
    gameApplySpawnSwitches(levelScript(), counter);
}

void gameServer_Zarvo_Survival::_recordLevelResult()
{
    gameRecordModeResult(profile(), progress().gameMode, progress().stage, score().score, progress().levelCounter);
}

void gameServer_Zarvo_Survival::spawnPowerup(const float* position)
{
    _spawnGem(position);
}

void gameServer_Zarvo_Survival::resetLevel()
{
    // Unlike the levelled modes, a reset here goes back to level 1 and score 0 however far the
    // game had come.
    progress().levelCounter = 1;
    score().lives = 0;
    score().score = 0;
    pauseRequested = 0;
    gameServer_Zarvo::resetLevel();
}

void gameServer_Zarvo_Survival::_readLevelScript(GVFileIter& cursor, gameLevelScript& record)
{
    gameServer_Zarvo::_readLevelScript(cursor, record);
    gameKeepMapSpeed(record);
    gameReadSurvivalSettings(cursor, record);
    gameApplySpawnSwitches(record, progress().levelCounter);
}

// Takes at most one difficulty step per call. Balls beyond the quota are dropped: with a quota of
// 50 and 53 destroyed, the count restarts at 0 against the raised quota.
void gameServer_Zarvo_Survival::_survivalStep()
{
    gameLevelScript& r = levelScript();
    gameLevelStats& stats = score().levelStats;
    if (stats.ballsDestroyed < r.winCondition)
        return;
    ++progress().levelCounter;
    score().gameStats.currentLevel = progress().levelCounter;
    stepLevel(r);
    gameApplySpawnSwitches(r, progress().levelCounter);
    stats.ballsDestroyed = 0;
}

int gameServer_Zarvo_Survival::init_survivalCompleteCb(
    State* state, StateMachine* machine, void* owner, int* status, const char** argument)
{
    gameServer_Zarvo::init_resetTimerCb(state, machine, owner, status, argument);
    gameServer_Zarvo* s = static_cast<gameServer_Zarvo*>(owner);
    // Counted at the hide's end already; this is for an end reached otherwise.
    if (s)
        s->_countLastLoss();
    return 1;
}

void gameServer_Zarvo_Survival::updateChains()
{
    // Runs before the base update, so the chains already move with the new values in the step that
    // met the quota.
    _survivalStep();
    gameServer_Zarvo::updateChains();
}
