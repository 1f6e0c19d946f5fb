/*
 * Builds the record a level is played from and links the level's bodies, and also resets and
 * unloads both. _loadDifficulty fills the difficulty part, which has to be in place before a level
 * is loaded, since the level reader and the stage scaling both use it. _loadLevelScripts then runs
 * in a fixed order: unload, reset, level file, power-up table, map rules, shooter path, bodies. A
 * step that fails ends the load with 0. The header functions read only enough to describe a level
 * or to learn whether it is there.
 */
#include "game/server/gameserver_zarvo.h"

#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/random.h"
#include "game/server/gamelevelseed.h"
#include "game/shared/gameleveldata.h"
#include "game/shared/gamemode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char kPowerupsFile[] = "data/levels/powerups.gvf";
const char kShooterPath[] = "data/shooter_path.obj";
// More waves than any level needs; a file with more is damaged.
const int kMaxWaves = 1000;

// Level-file switches in powerup enumeration order; a colour bomb or cloud
// switch covers its nine colours.
struct PowerupKey {
    const char* name;
    int first;
    // Number of consecutive slots, from first on, that take the value of one switch.
    // _loadPowerupTable ignores it and writes the first slot alone.
    int count;
};
const PowerupKey kPowerupSwitches[] = {
    {"Powerup_Reverse", PU_REVERSE, 1},
    {"Powerup_Slow", PU_SLOW, 1},
    {"Powerup_Stop", PU_STOP, 1},
    {"Powerup_Shotspeed", PU_SPEED_SHOT, 1},
    {"Powerup_Lightning", PU_LIGHTNING, 1},
    {"Powerup_Bomb", PU_BOMB, 1},
    {"Powerup_Colorbomb", PU_COLOR_BOMB_1, 9},
    {"Powerup_Wild", PU_WILD_CARD, 1},
    {"Powerup_Scorpion", PU_SCORPION, 1},
    {"Powerup_Net", PU_POWERUP_NET, 1},
    {"Powerup_Frenzy", PU_FRENZY, 1},
    {"Powerup_DestroySegment", PU_DESTROY_SEGMENT, 1},
    {"Powerup_ColorCloud", PU_COLOR_CLOUD_1, 9},
    {"Powerup_LightningStorm", PU_LIGHTNING_STORM, 1},
};
// Powerups-file weights; only the first colour variant takes a weight.
const PowerupKey kPowerupWeights[] = {
    {"spawn_reverse", PU_REVERSE, 1},
    {"spawn_slow", PU_SLOW, 1},
    {"spawn_stop", PU_STOP, 1},
    {"spawn_speed_shot", PU_SPEED_SHOT, 1},
    {"spawn_lightning", PU_LIGHTNING, 1},
    {"spawn_bomb", PU_BOMB, 1},
    {"spawn_color_bomb", PU_COLOR_BOMB_1, 1},
    {"spawn_wild", PU_WILD_CARD, 1},
    {"spawn_scorpion", PU_SCORPION, 1},
    {"spawn_powerup_net", PU_POWERUP_NET, 1},
    {"spawn_frenzy", PU_FRENZY, 1},
    {"spawn_destroy_segment", PU_DESTROY_SEGMENT, 1},
    {"spawn_color_cloud", PU_COLOR_CLOUD_1, 1},
    {"spawn_lightning_storm", PU_LIGHTNING_STORM, 1},
};

// A count read with its default; a negative value is refused for the default.
int32_t readCount(GVFileIter& cursor, const char* key, int32_t def)
{
    int32_t value = def;
    cursor.valueInt32(key, &value, def);
    // Zero passes, but a negative number does not, as callers use these counts as loop bounds or
    // add them to the win condition.
    if (value < 0) {
        logWarning("gameServer_Zarvo::_readLevelScript(): ^B%s^^ %d refused, %d taken.\f", key, value, def);
        value = def;
    }
    return value;
}

// Enters a numbered group, so "Wave_%d" with 1 opens Wave_1. When the result is not zero the
// caller has to leave the group with endGroup; when it is zero there is nothing to leave.
int enterIndexed(GVFileIter& cursor, const char* format, int index)
{
    char name[32];
    snprintf(name, sizeof(name), format, index);
    return cursor.beginGroup(name);
}

// A level cannot start without any of its files: one that does not load is
// named, so a broken install says what is missing.
int loadNamed(GVFileIter& cursor, const char* name)
{
    if (cursor.load(1) == 1)
        return 1;
    logError("gameServer_Zarvo::_loadLevelScripts(): cannot read ^R%s^^.\f", name);
    return 0;
}

}  // namespace

// ---- the record ----

void gameServer_Zarvo::s_resetLevelScript(gameLevelScript& r, int withDifficulty)
{
    // Copied before the memset wipes the whole record, so that a level load, which passes 0, keeps
    // the difficulty already chosen. Only _loadDifficulty passes 1, on a scratch record, to fetch
    // the defaults.
    gameDifficultySettings kept = r.difficulty;
    // This also clears the waves and mapName pointers without freeing them, so _unloadLevel must
    // have run on a record that was in use.
    memset(&r, 0, sizeof(r));
    if (withDifficulty) {
        gameDifficultySettings& d = r.difficulty;
        strcpy(d.directory, "adventure");
        d.difficulty = 0;
        d.startStage = 1;
        d.finalStage = 14;
        d.startingLives = 4;
        d.coinsForLife = 30;
        d.minCollapseCount = 3;
        d.speedScale = 1.0f;
        d.stageStepSpeedScale = 0.0f;
        d.scoreScale = 1.0f;
        d.timescale = 1.0f;
        d.timescaleWarmup = 1.5f;
        d.livesBonus = 50000;
        d.perfectBonus = 10000;
        d.spawnStreakRange = 1000;
        // Gives 0, 250, 500 and so on. _scoreCollapse compares these with a random number from 0
        // to 999, so 1000 is a certain drop.
        for (int i = 0; i < gameDifficultySettings::COIN_DROP_COUNT; ++i)
            d.coinDropRate[i] = 250 * i;
    } else {
        r.difficulty = kept;
    }
    strcpy(r.mapPath, "<none>");
    r.mapId = -1;
    for (int i = 0; i < GAME_COLOR_COUNT; ++i)
        r.spawnColor[i] = 1;
    r.spawnStreak = 500;
    // Slots numbered below PU_REWARD_COIN start switched on, and the others keep the zero from the
    // memset.
    for (int i = 0; i < PU_REWARD_COIN; ++i)
        r.powerupSwitch[i] = 1;
    r.winCondition = 1;
    r.viseGroupCount = 60;
    r.viseMaxSpeed = 400.0f;
    r.viseMidMaxSpeed = 100.0f;
    r.viseMidMinSpeed = 100.0f;
    r.viseMinSpeed = 5.0f;
    float* const lerps[3] = {r.viseSpeedMaxBzLerp, r.viseSpeedMidBzLerp, r.viseSpeedMinBzLerp};
    for (float* lerp : lerps) {
        lerp[0] = 0.333f;
        lerp[1] = 0.666f;
    }
    for (int i = 0; i < PT_COUNT; ++i)
        r.survival.colorLevel[i] = 1;
    for (auto& gem : r.survival.gemLevel) {
        gem[0] = 1;
        gem[1] = -1;
    }
    r.activePaths = 1;
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        gamePathEntry& e = r.paths[i];
        // Only the first ten entries get usable fractions; later ones stay at 0 unless the level
        // file has a Path group for them.
        const bool first = i < 10;
        e.viseSpawnFraction = first ? 0.9f : 0.0f;
        e.midStartFraction = first ? 0.3f : 0.0f;
        e.midEndFraction = first ? 0.6f : 0.0f;
        e.minScale = 1.0f;
        e.maxScale = 1.0f;
    }
    // kPowerupWeights has no gem entries, so _loadPowerupTable leaves these weights standing while
    // it overwrites the others.
    for (int i = PU_REWARD_GEM_1; i <= PU_REWARD_GEM_15; ++i)
        r.powerupSpawnWeight[i] = 1000;

    gameTuning& t = r.tuning;
    const float collider[4] = {0.333f, 0.666f, 0.666f, 0.999f};
    memcpy(t.shooterCollider, collider, sizeof(collider));
    // A row's position is its mode index, and memcpy needs the destination to have the same size.
    // A mode added to the enumeration without a row here would get all zeros.
    static const gameShooterModeTuning modes[GAME_SHOOTER_MODE_COUNT] = {
        {-1.0f, 2, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1, 0.0f},
        {-1.0f, 1, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1, 0.0f},
        {-1.0f, 2, 1000.0f, 0.1f, 10.0f, 0.1f, 0.15f, -1, 200.0f},
        {15.0f, 2, 1500.0f, 0.05f, 20.0f, 0.05f, 0.1f, -1, 300.0f},
        {-1.0f, 2, 1500.0f, 0.05f, 5.0f, 0.1f, 0.1f, 10, 300.0f},
    };
    memcpy(t.shooterModes, modes, sizeof(modes));
    t.shotDirection = -1.0f;
    t.itemRadius = 16.0f;
    t.launchSpeedPowerup[0] = t.launchSpeedCoin[0] = t.launchSpeedGem[0] = 150.0f;
    t.launchSpeedPowerup[1] = t.launchSpeedCoin[1] = 250.0f;
    t.launchSpeedGem[1] = 400.0f;
    t.gravityPowerup = 400.0f;
    t.gravityCoin = 300.0f;
    t.gravityGem = 350.0f;
    t.gravityFactor = 0.8f;
    t.attractionRadius = 200.0f;
    t.attractionAcceleration = 1500.0f;
    t.netTime = 30.0f;
    t.stormStrikes = 10;
    t.stormSpacing[0] = 0.3f;
    t.stormSpacing[1] = 0.5f;
    t.blastRadius = 96.0f;
    t.warningDistance = 800.0f;
    t.heartbeatNear = 0.5f;
    t.heartbeatFar = 5.0f;
    t.scorpionLimit = 10;
    t.pullBackAcceleration = 500.0f;
    t.viseAcceleration = 200.0f;
    t.viseDeceleration = 100.0f;
    t.reverseStopAcceleration = 200.0f;
    t.backwardAcceleration = 300.0f;
    t.viseSpeedFactor = 0.8f;
}

int gameServer_Zarvo::s_levelFileName(char* out, int size, int stage, int level)
{
    // The warning only reports. Whether there is a name to use is decided by the result of
    // gameLevelFileName, which callers test.
    if (stage < 1 || level < 1)
        logWarning("gameServer_Zarvo::_loadLevel(): no level %d-%d.\f", stage, level);
    return gameLevelFileName(out, size, stage, level);
}

// ---- difficulty ----

int gameServer_Zarvo::_loadDifficulty(int difficulty)
{
    if (difficulty < 0 || difficulty > 3) {
        logWarning("gameServer_Zarvo::_loadDifficulty(): no difficulty %d.\f", difficulty);
        return 0;
    }
    gameLevelScript defaults;
    // s_resetLevelScript copies the old difficulty before it clears the record, so the scratch
    // record must not be left uninitialised.
    memset(&defaults, 0, sizeof(defaults));
    s_resetLevelScript(defaults, 1);
    gameDifficultySettings& d = m_levelScript.difficulty;
    // The defaults are stored before the section is looked at. When the section does not load, the
    // function returns 0 but the record already holds the defaults under the requested difficulty
    // number.
    d = defaults.difficulty;
    d.difficulty = difficulty;

    gameDifficultySection section(difficulty);
    if (!section.loaded())
        return 0;
    GVFileIter& cursor = section.cursor();
    section.readLevelRange(d.directory, sizeof(d.directory), &d.startStage, &d.finalStage);
    cursor.valueInt32("StartingLives", &d.startingLives, 4);
    cursor.valueInt32("CoinsForLife", &d.coinsForLife, 30);
    cursor.valueInt32("MinCollapseCount", &d.minCollapseCount, 3);
    cursor.valueFloat("SpeedScale", &d.speedScale, 1.0f);
    cursor.valueFloat("StageStepSpeedScale", &d.stageStepSpeedScale, 0.0f);
    cursor.valueFloat("ScoreScale", &d.scoreScale, 1.0f);
    cursor.valueFloat("Timescale", &d.timescale, 1.0f);
    cursor.valueFloat("TimescaleWarmup", &d.timescaleWarmup, 1.5f);
    cursor.valueInt64("LivesBonus", &d.livesBonus, 50000);
    cursor.valueInt64("PerfectBonus", &d.perfectBonus, 10000);
    // Outside adventure the key is not read and the default of 1000 stays. The mode comes from
    // m_progress, so it has to be set before this call.
    if (gameModeIsAdventure(m_progress.gameMode))
        cursor.valueInt32("SpawnStreakRange", &d.spawnStreakRange, 1000);
    // Without this group all its fields stay 0, and with reductions at 0 _scaleLevelForStage takes
    // no downgrade steps.
    if (cursor.beginGroup("Downgrade")) {
        cursor.valueInt32("LossDelay", &d.lossDelay, 0);
        cursor.valueInt32("Reductions", &d.reductions, 0);
        cursor.valueFloat("MidSpeed", &d.midSpeed, 0.0f);
        cursor.valueFloat("MinSpeed", &d.minSpeed, 0.0f);
        cursor.valueFloat("SpawnStreak", &d.downgradeSpawnStreak, 0.0f);
        cursor.endGroup();
    }
    if (cursor.beginGroup("CoinDropRate")) {
        for (int i = 0; i < gameDifficultySettings::COIN_DROP_COUNT; ++i) {
            char key[24];
            // Index 0 is Collapse_3, which matches _scoreCollapse, where the index is the group
            // size less 3.
            snprintf(key, sizeof(key), "Collapse_%d", i + 3);
            cursor.valueInt32(key, &d.coinDropRate[i], 250 * i);
        }
        cursor.endGroup();
    }
    return 1;
}

// ---- level ----

int gameServer_Zarvo::_loadLevel(int stage, int level)
{
    char name[FILE_NAME_SIZE];
    if (!s_levelFileName(name, sizeof(name), stage, level))
        return 0;
    return _loadLevelScripts(name, m_levelScript);
}

int gameServer_Zarvo::_loadLevelScripts(const char* fileName, gameLevelScript& record)
{
    // The order of these three calls matters. Unloading frees what the record points to before the
    // reset wipes the pointers, and resetLevel puts currentWave at -1 so that _loadLevelFile can
    // advance it to wave 0.
    _unloadLevel(record);
    resetLevel();
    s_resetLevelScript(record, 0);
    if (!_loadLevelFile(fileName, record))
        return 0;
    {
        GVFileIter cursor(kPowerupsFile, GVFileIter::READ);
        if (!loadNamed(cursor, kPowerupsFile))
            return 0;
        _loadPowerupTable(cursor, record);
    }
    if (!m_level.loadRules(this, &record)) {
        // The rules loader names what it refuses; a map with no rules at all is named here.
        char rules[sizeof(record.mapPath) + 16];
        snprintf(rules, sizeof(rules), "%s/%s%s", record.mapPath, "rules", ".gvf");
        // Opened only to tell two failures apart: if the file opens, the rules loader has already
        // named its complaint, and if it does not, the missing file is logged here.
        if (File* file = File::open(rules, "rb", 0))
            File::close(file);
        else
            logError("gameServer_Zarvo::_loadLevelScripts(): cannot read ^R%s^^.\f", rules);
        return 0;
    }
    // Bound to this record before the path is loaded and before moveShooter places the shooter.
    m_shooterCollider.bind(this, 0, &m_score.shooter, &record);
    if (!m_shooterCollider.loadPath(kShooterPath)) {
        logError("gameServer_Zarvo::_loadLevelScripts(): Failed to load shooter path: ^Y%s^^\f", kShooterPath);
        // Without its shooter the level must not run.
        m_level.unloadPaths();
        return 0;
    }
    // The shooter stands where its aim puts it from the level's first frame,
    // not at the rail's start until play moves it.
    m_shooterCollider.moveShooter(0.0f);
    _loadPlayerBodies(0);
    m_level.initialize();
    _onLevelLoaded();
    // The route may be null, in which case nothing is reported. It is called only here, after
    // every step of the load has succeeded.
    if (gameAnalyticsRoute route = s_analyticsRoute())
        route(1, "Play Level", nullptr, 0);
    return 1;
}

// Links the shooter collider and one mover for each bullet slot to the level. Mover i is bound to
// bullet i of m_score.shooter for good, and _unloadLevel has to unlink them all before the next
// load links them again.
void gameServer_Zarvo::_loadPlayerBodies(int player)
{
    m_level.addCollider(&m_shooterCollider);
    for (int i = 0; i < GAME_BULLET_COUNT; ++i) {
        m_bulletMovers[i].bind(player, i, &m_score.shooter.bullets[i]);
        m_level.addMover(&m_bulletMovers[i]);
    }
}

// Reads the level file and makes it ready for the current stage. Scaling works on the values just
// read, and the paths can be activated only once the wave count is known.
int gameServer_Zarvo::_loadLevelFile(const char* fileName, gameLevelScript& record)
{
    char name[FILE_NAME_SIZE];
    if (!gameLevelFilePath(name, sizeof(name), getLevelDirectory(), fileName))
        return 0;
    GVFileIter cursor(name, GVFileIter::READ);
    if (!loadNamed(cursor, name))
        return 0;
    _readLevelScript(cursor, record);
    _scaleLevelForStage(record);
    _setActivePathsForWave(1);
    m_progress.playFlags &= ~PF_PLAY_STARTED;
    return 1;
}

void gameServer_Zarvo::_readMapPath(GVFileIter& cursor, gameLevelScript& record)
{
    int32_t id = -1;
    if (cursor.valueFile("MapPath", &id, nullptr) != GVFileIter::READ)
        return;
    const char* path = File::getPath(id);
    // The length test uses >= so that the terminating zero also fits, which the strcpy below
    // depends on.
    if (!path || !gameIsSafeReference(path) || strlen(path) >= sizeof(record.mapPath)) {
        logWarning("gameServer_Zarvo::_readLevelScript(): map ^R%s^^ refused.\f", path ? path : "");
        return;
    }
    strcpy(record.mapPath, path);
}

void gameServer_Zarvo::_readPowerupSwitches(GVFileIter& cursor, gameLevelScript& record)
{
    for (const PowerupKey& key : kPowerupSwitches) {
        // The state of the first slot serves as the default for the whole span, so a missing key
        // leaves a group of colours as it was after the reset.
        bool on = record.powerupSwitch[key.first] != 0;
        cursor.valueBool(key.name, &on, on);
        for (int i = 0; i < key.count; ++i)
            record.powerupSwitch[key.first + i] = on ? 1 : 0;
    }
    for (int g = 0; g < GAME_GEM_COUNT; ++g) {
        char name[32];
        snprintf(name, sizeof(name), "Reward_Gem_%d", g + 1);
        // Gems are off unless the file switches them on, unlike the power-ups above.
        bool on = false;
        cursor.valueBool(name, &on, false);
        record.powerupSwitch[PU_REWARD_GEM_1 + g] = on ? 1 : 0;
    }
}

void gameServer_Zarvo::_readLevelScript(GVFileIter& cursor, gameLevelScript& record)
{
    // With this cheat the win condition and each group count become 1, whatever the file says.
    // Without a profile it is off.
    const int superEasy = m_profile && m_profile->hasCheat("SuperEasyMode");
    _readMapPath(cursor, record);
    bool bonus = false;
    cursor.valueBool("BonusLevel", &bonus, false);
    record.bonusLevel = bonus ? 1 : 0;
    record.activePaths = readCount(cursor, "ActivePaths", 1);
    // paths has GAME_PATH_COUNT entries, so a larger count is cut rather than trusted as an index
    // range.
    if (record.activePaths > GAME_PATH_COUNT) {
        logWarning("gameServer_Zarvo::_readLevelScript(): ^BActivePaths^^ %d cut to %d.\f", record.activePaths,
            GAME_PATH_COUNT);
        record.activePaths = GAME_PATH_COUNT;
    }
    // Holds only for levels without waves; _readSpawnSequence replaces it with the sum of the
    // group sizes.
    record.winCondition = superEasy ? 1 : readCount(cursor, "WinCondition", 1);
    cursor.valueInt32("SpawnStreak", &record.spawnStreak, 500);
    record.viseGroupCount = superEasy ? 1 : readCount(cursor, "ViseGroupCount", 60);
    cursor.valueFloat("ViseMinSpeed", &record.viseMinSpeed, 5.0f);
    cursor.valueFloat("ViseMaxSpeed", &record.viseMaxSpeed, 400.0f);
    cursor.valueFloat("ViseMidMaxSpeed", &record.viseMidMaxSpeed, 100.0f);
    cursor.valueFloat("ViseMidMinSpeed", &record.viseMidMinSpeed, 100.0f);
    const float lerp[2] = {0.333f, 0.666f};
    cursor.valueFloatArray("ViseSpeedMaxBzLerp", 2, record.viseSpeedMaxBzLerp, lerp);
    cursor.valueFloatArray("ViseSpeedMidBzLerp", 2, record.viseSpeedMidBzLerp, lerp);
    cursor.valueFloatArray("ViseSpeedMinBzLerp", 2, record.viseSpeedMinBzLerp, lerp);
    for (int i = 0; i < GAME_PATH_COUNT; ++i) {
        if (!enterIndexed(cursor, "Path_%d", i + 1))
            continue;
        gamePathEntry& e = record.paths[i];
        // The entry's present value is passed as the default, so a path group may name just the
        // fractions it changes.
        cursor.valueFloat("ViseSpawnDistance", &e.viseSpawnFraction, e.viseSpawnFraction);
        cursor.valueFloat("MidStartDistance", &e.midStartFraction, e.midStartFraction);
        cursor.valueFloat("MidEndDistance", &e.midEndFraction, e.midEndFraction);
        cursor.endGroup();
    }
    const int difficulty = record.difficulty.difficulty;
    // The group for the difficulty is optional. Inside it SpawnStreak overrides the value read
    // above, so 500 in the file and 300 in the group give 300. If it is not entered, the streak
    // keeps its value, the colours are read from the level's own keys, and endGroup must not be
    // called.
    const int entered = difficulty >= 0 && difficulty < 4 && cursor.beginGroup(gameDifficultyGroup(difficulty));
    cursor.valueInt32("SpawnStreak", &record.spawnStreak, record.spawnStreak);
    for (int c = 0; c < GAME_COLOR_COUNT; ++c) {
        char name[32];
        snprintf(name, sizeof(name), "SpawnColor_%d", c + 1);
        bool on = true;
        cursor.valueBool(name, &on, true);
        record.spawnColor[c] = on ? 1 : 0;
    }
    if (entered)
        cursor.endGroup();
    _readPowerupSwitches(cursor, record);
    _readSpawnSequence(cursor, record, superEasy);
}

// Reads the waves in two passes, first counting them and then filling one array of exactly that
// size.
void gameServer_Zarvo::_readSpawnSequence(GVFileIter& cursor, gameLevelScript& record, int superEasy)
{
    // Stays at -1 when there is no sequence or it has no Wave_1, and _setActivePathsForWave then
    // falls back to activePaths.
    record.waveCount = -1;
    if (!cursor.beginGroup("SpawnSequence"))
        return;
    int count = 0;
    // Waves must be numbered without a hole: with Wave_1, Wave_2 and Wave_4 the count is 2 and the
    // last is never read.
    while (count < kMaxWaves && enterIndexed(cursor, "Wave_%d", count + 1)) {
        cursor.endGroup();
        ++count;
    }
    if (count == kMaxWaves && enterIndexed(cursor, "Wave_%d", count + 1)) {
        cursor.endGroup();
        logWarning("gameServer_Zarvo::_readLevelScript(): waves past %d ignored.\f", kMaxWaves);
    }
    if (count > 0) {
        record.winCondition = 0;
        record.waves = static_cast<gameWave*>(memAlloc(MEM_GAME, sizeof(gameWave) * static_cast<size_t>(count)));
        // Paths that a wave does not name are skipped below, so their active flag and size rely on
        // this zero.
        memset(record.waves, 0, sizeof(gameWave) * static_cast<size_t>(count));
        record.waveCount = count;
        for (int w = 0; w < count; ++w) {
            enterIndexed(cursor, "Wave_%d", w + 1);
            gameWave& wave = record.waves[w];
            for (int i = 0; i < GAME_PATH_COUNT; ++i) {
                if (!enterIndexed(cursor, "Path_%d", i + 1))
                    continue;
                wave.active[i] = 1;
                // A path without its own count takes the level's. With 60 for the level, a wave
                // naming two paths, one of them with 40, adds 60 + 40 = 100 to the win condition.
                wave.segmentSize[i] = superEasy ? 1 : readCount(cursor, "ViseGroupCount", record.viseGroupCount);
                record.winCondition += wave.segmentSize[i];
                cursor.endGroup();
            }
            cursor.endGroup();
        }
        if (superEasy) {
            // Only the first wave is played under the cheat. The array keeps its full size and is
            // freed as a whole.
            record.winCondition = 1;
            record.waveCount = 1;
        }
    }
    cursor.endGroup();
}

// Multiplies the speeds in place, so it may run only once for each reading of the level file; a
// second call would scale them again.
void gameServer_Zarvo::_scaleLevelForStage(gameLevelScript& r)
{
    const gameDifficultySettings& d = r.difficulty;
    // Stage 1 uses speedScale alone. With a speedScale of 1 and a step of 0.1, stage 3 gives 1.2.
    const float scale = d.speedScale + d.stageStepSpeedScale * static_cast<float>(m_progress.stage - 1);
    int steps = 0;
    // No steps are taken until attempts exceed lossDelay, and reductions caps them: 10 attempts
    // with a delay of 2 and a cap of 5 give 5 steps.
    if (m_progress.attempts > d.lossDelay) {
        steps = m_progress.attempts - d.lossDelay + 1;
        if (steps > d.reductions)
            steps = d.reductions;
    }
    const float k = static_cast<float>(steps);
    r.viseMaxSpeed = r.viseMaxSpeed * scale;
    // The downgrade is added after scaling, so a negative midSpeed or minSpeed slows the level by
    // the same amount at any stage. viseMaxSpeed takes no downgrade.
    r.viseMidMaxSpeed = r.viseMidMaxSpeed * scale + d.midSpeed * k;
    r.viseMidMinSpeed = r.viseMidMinSpeed * scale + d.midSpeed * k;
    r.viseMinSpeed = r.viseMinSpeed * scale + d.minSpeed * k;
    r.spawnStreak += static_cast<int32_t>(std::lround(d.downgradeSpawnStreak * k));
    // The lowest speed is put right first because both middle speeds are then held against it. A
    // minimum of -1 becomes 0.5, and a middle speed of 0.2 then becomes 1.
    if (r.viseMinSpeed <= 0.0f)
        r.viseMinSpeed = 0.5f;
    if (r.viseMidMinSpeed < r.viseMinSpeed)
        r.viseMidMinSpeed = r.viseMinSpeed + 0.5f;
    if (r.viseMidMaxSpeed < r.viseMinSpeed)
        r.viseMidMaxSpeed = r.viseMinSpeed + 0.5f;
    if (r.spawnStreak > 1000)
        r.spawnStreak = 1000;
}

void gameServer_Zarvo::_loadPowerupTable(GVFileIter& cursor, gameLevelScript& record)
{
    // A key missing from the file stores 0 as the weight, not the value the record had before.
    for (const PowerupKey& key : kPowerupWeights)
        cursor.valueInt32(key.name, &record.powerupSpawnWeight[key.first], 0);
    cursor.valueInt32("scoring_coin", &record.powerupScore[PU_REWARD_COIN], 0);
    for (int g = 0; g < GAME_GEM_COUNT; ++g) {
        char name[32];
        snprintf(name, sizeof(name), "scoring_gem_%d", g + 1);
        cursor.valueInt32(name, &record.powerupScore[PU_REWARD_GEM_1 + g], 0);
    }
}

// Turns paths on for the current wave, or for the whole level if it has none. With advance set it
// first moves to the next wave and marks play as not started; with 0 it applies the current wave
// again.
void gameServer_Zarvo::_setActivePathsForWave(int advance)
{
    gameLevelScript& r = m_levelScript;
    if (r.waveCount < 1) {
        for (int i = 0; i < r.activePaths && i < GAME_PATH_COUNT; ++i)
            r.paths[i].flags |= PATH_ENTRY_ACTIVE;
    } else {
        if (advance)
            ++m_progress.currentWave;
        // Cleared on wave levels, where the count has already served as the default for the group
        // sizes in _readSpawnSequence.
        r.viseGroupCount = 0;
        const int wave = m_progress.currentWave;
        // Once currentWave is past the last wave, the path flags are left as they were.
        if (wave >= 0 && wave < r.waveCount && r.waves) {
            for (int i = 0; i < GAME_PATH_COUNT; ++i) {
                if (r.waves[wave].active[i])
                    r.paths[i].flags |= PATH_ENTRY_ACTIVE;
                else
                    r.paths[i].flags &= ~PATH_ENTRY_ACTIVE;
            }
        }
    }
    if (advance)
        m_progress.playFlags &= ~PF_PLAY_STARTED;
}

// ---- header, reset, unload ----

int gameServer_Zarvo::_loadLevelHeader(int stage, int level)
{
    char file[FILE_NAME_SIZE];
    if (!s_levelFileName(file, sizeof(file), stage, level))
        return 0;
    char name[FILE_NAME_SIZE];
    if (!gameLevelFilePath(name, sizeof(name), getLevelDirectory(), file))
        return 0;
    GVFileIter cursor(name, GVFileIter::READ);
    // Loaded without loadNamed, so a level that cannot be read gives 0 here and no error in the
    // log.
    if (cursor.load(1) != 1)
        return 0;
    // Only the map path, bonus flag and map header are replaced in m_levelScript. No level is
    // unloaded or reset.
    _readMapPath(cursor, m_levelScript);
    bool bonus = false;
    cursor.valueBool("BonusLevel", &bonus, false);
    m_levelScript.bonusLevel = bonus ? 1 : 0;
    return _readMapHeader(m_levelScript.mapPath);
}

// Loads the file instead of just looking for it, so one that exists but cannot be read counts as
// absent.
bool gameServer_Zarvo::_levelFileThere(int stage, int level)
{
    char name[FILE_NAME_SIZE];
    if (!gameLevelFilePath(name, sizeof(name), getLevelDirectory(), stage, level))
        return false;
    GVFileIter cursor(name, GVFileIter::READ);
    return cursor.load(1) == 1;
}

void gameServer_Zarvo::_noteLastLevelWon()
{
    if (!gameModeIsAdventure(m_progress.gameMode))
        return;
    // As advanceLevel goes on from this level, without loading anything.
    int stage = m_progress.stage;
    int level = m_progress.level + 1;
    // From level 2-7 this tries 2-8, then 3-1, 4-1 and onward. With a final stage of 14 the game
    // counts as won when stage reaches 15, which also ends the loop.
    while (!_levelFileThere(stage, level)) {
        ++stage;
        level = 1;
        if (stage > m_levelScript.difficulty.finalStage) {
            m_progress.playFlags |= PF_GAME_WON;
            return;
        }
    }
}

int gameServer_Zarvo::_readMapHeader(const char* mapPath)
{
    char name[File::PATH_SIZE];
    const int n = snprintf(name, sizeof(name), "%s/%s%s", mapPath, "rules", ".gvf");
    // snprintf returns the length it wanted, so a result of the buffer size or more means the name
    // was cut short and must not be opened.
    if (n <= 0 || n >= static_cast<int>(sizeof(name)))
        return 0;
    GVFileIter cursor(name, GVFileIter::READ);
    if (cursor.load(1) != 1)
        return 0;
    svGameLevel::s_readMapHeader(cursor, m_levelScript);
    return 1;
}

void gameServer_Zarvo::resetLevel()
{
    if (m_seed.given) {
        // getGameMode is asked directly because m_progress.gameMode is only brought up to date
        // further down. Attempts are part of the key, so a retry has a different key from the try
        // before it.
        const gameLevelKey key = {getGameMode(), m_levelScript.difficulty.difficulty, m_progress.stage,
            m_progress.level, m_progress.attempts};
        randomSeed(gameLevelSeed(m_seed.value, key));
    } else {
        randomSeed(static_cast<uint32_t>(ps_getMicroseconds()));
    }
    _leaveLevelResult();
    lossCounted = 0;
    _clearCurrentBullet(0);
    setShooterMode(0, SHOOTER_OFF);
    // The combo counter lives in levelStats, so a combo does not carry over to the next level.
    // gameStats is left alone and goes on counting.
    memset(&m_score.levelStats, 0, sizeof(m_score.levelStats));
    memset(m_stateCounters, 0, sizeof(m_stateCounters));
    memset(m_typePresence, 0, sizeof(m_typePresence));
    m_progress.lastSpawnColor = -1;
    m_progress.liveScorpions = 0;
    // Starts before the first wave, so that the first advance lands on index 0.
    m_progress.currentWave = -1;
    m_progress.lastPowerupType = -1;
    m_progress.gameMode = getGameMode();
    warningSoundOn = 0;
    warningChangePending = 0;
    // The first heartbeat of a level comes at once.
    m_heartbeatTimer = 0.0f;
    m_heartbeatInterval = 0.0f;
}

void gameServer_Zarvo::_releaseWaves(gameLevelScript& record)
{
    // Freed under MEM_GAME, the same tag _readSpawnSequence allocates with. Clearing the pointer
    // afterwards makes a second call do nothing.
    if (record.waves)
        memFree(MEM_GAME, record.waves);
    record.waves = nullptr;
}

void gameServer_Zarvo::_freeMapName(gameLevelScript& record)
{
    if (record.mapName)
        memFree(MEM_MAIN, record.mapName);
    record.mapName = nullptr;
}

// Takes down the loaded level and has to run before its record is reset, since the reset would
// lose the waves and the map name.
void gameServer_Zarvo::_unloadLevel(gameLevelScript& record)
{
    _freeAllGamePieces();
    _freeAllCollapses();
    _freeAllPowerups();
    // The link is checked first because a first load, or one that failed early, never linked the
    // bodies.
    if (m_level.isColliderLinked(&m_shooterCollider))
        m_level.removeCollider(&m_shooterCollider);
    for (svBulletMover& mover : m_bulletMovers)
        if (m_level.isMoverLinked(&mover))
            m_level.removeMover(&mover);
    for (gamePathEntry& entry : record.paths) {
        entry.flags &= ~PATH_ENTRY_ACTIVE;
        // The entries let go of their paths before unloadPaths runs, so none is left pointing at a
        // path that is gone.
        entry.path = nullptr;
    }
    m_level.unloadPaths();
    _freeMapName(record);
    _releaseWaves(record);
}
