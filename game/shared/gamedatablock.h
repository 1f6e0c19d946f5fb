#pragma once

#include <cstdint>

#include "game/shared/gamepathentry.h"
#include "game/shared/phyrecords.h"

// The nine records the server publishes once per game (engine message 19
// with a = index, b = pointer; record 0 also carries d = the 20 chains).
// They are plain structures inside the server; pointers in them point into
// the same server. Clients read them and never write them.
enum gameDataBlock {
    DB_LEVEL_SCRIPT = 0,
    DB_PROGRESS = 1,
    DB_SCORE = 2,
    DB_SHOOTER = 3,
    DB_BULLETS = 4,
    DB_PIECES = 5,
    DB_COLLAPSES = 6,
    DB_POWERUPS = 7,
    DB_SCORE_TEXTS = 8,
    DB_COUNT = 9
};

enum {
    GAME_PATH_COUNT = 20,
    GAME_PIECE_COUNT = 500,
    GAME_COLLAPSE_COUNT = 500,
    GAME_POWERUP_COUNT = 50,
    GAME_SCORE_TEXT_COUNT = 50,
    GAME_BULLET_COUNT = 5,
    GAME_PIECE_STATE_COUNT = 12,
    GAME_COLOR_COUNT = 9,
    GAME_GEM_COUNT = 15,
    GAME_SHOOTER_MODE_COUNT = 5
};

// The shooter's modes: off (a level's end bursts the ball in hand), waiting
// for the chains to roll in, aiming, the speed shot and the frenzy. The last
// three are the active ones, which fire.
enum gameShooterMode {
    SHOOTER_OFF = 0,
    SHOOTER_WAITING = 1,
    SHOOTER_AIMING = 2,
    SHOOTER_SPEED_SHOT = 3,
    SHOOTER_FRENZY = 4
};

inline bool gameShooterModeIsActive(int32_t mode)
{
    return mode >= SHOOTER_AIMING && mode <= SHOOTER_FRENZY;
}

enum gamePieceType {
    PT_NONE = -1,
    PT_1 = 0,
    PT_2,
    PT_3,
    PT_4,
    PT_5,
    PT_6,
    PT_7,
    PT_8,
    PT_9,
    PT_VISE = 9,
    PT_BOMB = 10,
    PT_LIGHTNING = 11,
    PT_WILD_CARD = 12,
    PT_SCORPION = 13,
    PT_VISE_FLARE = 14,
    PT_FRENZY_BULLET = 15,
    PT_SEGMENT_BULLET = 16,
    PT_COLOR_CLOUD_1 = 17,
    PT_COLOR_CLOUD_9 = 25,
    PT_LIGHTNING_BOLT = 26,
    PT_COUNT = 27
};

enum gameSpawnType { ST_DEFAULT = 0, ST_BONUS_BALLS = 1 };

// Piece states; the client's debug letters in the comments.
enum gamePieceState {
    PS_ROLLING = 0,  // I
    PS_INSERTING = 1,  // INS
    PS_COLLAPSING = 2,  // COL
    PS_CLOSING = 3,  // CR
    PS_KNOCKED = 4,  // R
    PS_COASTING = 5,  // M
    PS_VISE = 6,  // V
    PS_REMOVED = 7,  // D
    PS_REVERSE_VISE = 8,  // W
    PS_FLARE = 9,  // F
    PS_SCORPION = 10,
    PS_FREE = 11
};

// The speed state of a vise (the piece's effect word).
enum gameViseEffect {
    VE_NORMAL = 0,
    VE_LOSING,
    VE_WINNING,
    VE_REVERSE,
    VE_REVERSE_STOP,
    VE_SLOW,
    VE_STOP,
    VE_FAST,
    VE_DEBUG_STOP,
    VE_COUNT
};

enum gamePowerupType {
    PU_REVERSE = 0,
    PU_SLOW,
    PU_STOP,
    PU_SPEED_SHOT,
    PU_LIGHTNING,
    PU_BOMB,
    PU_COLOR_BOMB_1 = 6,
    PU_COLOR_BOMB_9 = 14,
    PU_WILD_CARD = 15,
    PU_SCORPION,
    PU_POWERUP_NET,
    PU_FRENZY,
    PU_DESTROY_SEGMENT,
    PU_COLOR_CLOUD_1 = 20,
    PU_COLOR_CLOUD_9 = 28,
    PU_LIGHTNING_STORM = 29,
    PU_REWARD_COIN = 30,
    PU_REWARD_GEM_1 = 31,
    PU_REWARD_GEM_15 = 45,
    PU_COUNT = 46
};

enum gameDifficulty { GD_EASY = 0, GD_MEDIUM, GD_HARD, GD_INSANE };

// ---- record 1 ----

enum { TF_FIRST_FRAME = 0x01, TF_DELAY_PASSED = 0x02, TF_ONE_SHOT_DONE = 0x04 };
// PF_RESTORED: the game was read back from a save (cleared by the next write).
// PF_GAME_WON: the adventure's last level is won; only the game's end is left.
enum {
    PF_PLAY_STARTED = 0x01,
    PF_RESTORED = 0x02,
    PF_NO_CHECKPOINT = 0x04,
    PF_ONE_SHOT_REQUEST = 0x08,
    PF_GAME_WON = 0x10
};

struct gameProgress {
    float stateTimer;
    float stateDelay;
    uint8_t timerFlags;
    uint8_t spare0[3];
    float frameTime;
    float previousFrameTime;
    int32_t gameMode;
    int32_t stage;
    int32_t level;
    int32_t attempts;
    int32_t lastSpawnColor;
    int32_t liveScorpions;
    int32_t bonusCursor;
    int32_t currentWave;
    int32_t lastPowerupType;
    int32_t levelCounter;
    int32_t pieceCount[GAME_PATH_COUNT];
    int32_t liveCollapses;
    int32_t livePowerups;
    int32_t liveScoreTexts;
    uint8_t playFlags;
    uint8_t spare1[3];
    int32_t gameNumber;
};

// A level's result that the save written with it carries until the profile
// keeps it (not published). countBefore is the profile's count of such
// results when the save was written: the next start that finds the count
// still there keeps the result; one that finds it moved knows it was kept.
enum { RESULT_NONE = 0, RESULT_WON = 1, RESULT_LOST = 2 };
// RF_DEATH: also a death in the profile's statistics; RF_GAME_OVER: the
// save holds nothing to resume, only the lost game's result; RF_UNCOUNTED:
// decided while the player's file could not be read, so countBefore is the
// defaults' count: the first start that reads the file sets it from there.
enum { RF_DEATH = 0x01, RF_GAME_OVER = 0x02, RF_UNCOUNTED = 0x04 };
struct gamePendingResult {
    int32_t kind;
    int32_t gameMode;
    int32_t difficulty;
    int32_t stage;
    int32_t level;
    int32_t mapId;
    int32_t countBefore;
    int32_t flags;
};

// ---- records 2, 3 and 4 ----

enum { BF_IN_FLIGHT = 0x01, BF_LOADED = 0x02, BF_LANDED = 0x04, BF_SPENT = 0x08 };

struct gameBullet {
    int32_t slotIndex;
    int32_t type;
    phyMoverState flight;
    float landedTimer;
    float reloadFraction;
    int32_t hitCounter;
    uint8_t flags;
};

enum { SF_NEEDS_BALL = 0x01, SF_POWERUP_NET = 0x02 };

struct gameShooter {
    float aimPosition;
    float aimAcceleration;
    float slideMomentum;
    float aimVelocity;
    float aimWidth;
    float position[3];
    float distance;
    float pathSpeed;
    float previousDistance;
    int32_t previousMode;
    int32_t mode;
    float modeTimer;
    float modeDuration;
    int32_t returnMode;
    int32_t autoplayFireState;
    float autoplayFireDelay;
    float autoplayTimer;
    float shotSpeed;
    int32_t shotsInMode;
    int32_t maxShotsInMode;
    float modeValue;
    float aimBeamLength;
    int32_t recoilState;
    float recoilTimer;
    float recoilReturnTime;
    float recoilKickTime;
    float recoilOffset;
    float modeRecoilOffset;
    float reloadTimer;
    float reloadTime;
    int32_t currentSlot;
    gameBullet bullets[GAME_BULLET_COUNT];
    gameBullet nextBall;
    uint8_t flags;
};

// Cleared whenever a level is (re)started.
struct gameLevelStats {
    int32_t ballsDestroyed;
    float progress;
    int64_t levelScore;
    int64_t accuracyBonus;
    float accuracy;
    int32_t shotsFired;
    int32_t shotsNoMatch;
    int32_t shotsNoHit;
    int32_t bestCombo;
    int32_t bestChain;
    int32_t largestGroup;
    int32_t visesDestroyed;
    int32_t coinsCollected;
    int32_t gemsCollected;
    int32_t comboCounter;
    int32_t ballsSpawned;
    int32_t extra;
};

// Cleared by initGame.
struct gameGameStats {
    int32_t ballsDestroyed;
    int32_t shotsFired;
    int32_t shotsNoMatch;
    int32_t shotsNoHit;
    int32_t bestCombo;
    int32_t bestChain;
    int32_t largestGroup;
    int32_t coinsCollected;
    int32_t gemsCollected;
    int32_t extraLives;
    int32_t fouls;
    int32_t losses;
    int32_t startDifficulty;
    int32_t startStage;
    int32_t startLevel;
    int32_t currentDifficulty;
    int32_t currentStage;
    int32_t currentLevel;
};

struct gameScore {
    int32_t lives;
    int32_t coins;
    int32_t deaths;
    int32_t perfectLevels;
    int64_t score;
    gameShooter shooter;
    gameLevelStats levelStats;
    gameGameStats gameStats;
};

// ---- record 5 ----

enum {
    PF1_LIVE = 0x01,
    PF1_HIT = 0x02,
    PF1_NEEDS_MATCH = 0x04,
    PF1_HIDDEN = 0x08,
    PF1_GAP_AHEAD = 0x10,
    PF1_GAP_BEHIND = 0x20,
    PF1_WAS_GAP_AHEAD = 0x40,
    PF1_WAS_GAP_BEHIND = 0x80
};
enum {
    PF2_INSERTED = 0x01,
    PF2_MARKED = 0x02,
    PF2_NO_MATCH = 0x04,
    PF2_REFLECTIONS = 0x08,
    PF2_FOLLOWS_SWALLOWED = 0x10
};
// Per-step marks, cleared at the start of every chain update.
enum { PF3_PUSHED = 0x01, PF3_FRONT = 0x02, PF3_CARRIED = 0x04, PF3_ROLLING_BACK = 0x08, PF3_STEP_MARKS = 0x0F };
enum { PIECE_STATE_FREE = 11 };

struct gamePiece {
    int32_t index;
    int32_t type;
    int32_t state;
    int32_t pathIndex;
    int32_t spawnType;
    float distance;
    float distanceOffset;
    float position[3];
    float direction[3];
    float motion[3];
    float previousPosition[3];
    float scale;
    float insertionScale;
    float speed;
    float heading;
    float rollAngle;
    float lastDistances[3];
    phyContact lastContact;
    float hiddenDepth;
    int32_t counter;
    int32_t viseEffect;
    int32_t nextEffect;
    float effectTimer;
    float effectDuration;
    float acceleration;
    float targetSpeed;
    uint8_t flags;
    uint8_t flags2;
    uint8_t flags3;
    uint8_t spare;
    gamePiece* next;
    gamePiece* previous;
};

// One chain per path index, published beside record 0.
enum { CF_SPAWN_DONE = 0x01, CF_DANGER = 0x02, CF_WARNING_SENT = 0x04, CF_BONUS_DONE = 0x08 };

struct gameChain {
    int32_t pathIndex;
    int32_t spawnBookkeeping[2];
    int32_t stateCounters[GAME_PIECE_STATE_COUNT];
    int32_t chainCount;
    float collapsePoint;
    uint8_t flags;
    uint8_t spare[3];
    gamePiece* head;
    gamePiece* tail;
};

// ---- records 6, 7 and 8 ----

enum { RF_LIVE = 0x01 };

struct gameCollapse {
    int32_t index;
    float position[3];
    float age;
    int32_t type;
    uint8_t flags;
    uint8_t spare[3];
    gameCollapse* next;
    gameCollapse* previous;
};

enum { PUF_LIVE = 0x01, PUF_FROZEN = 0x02, PUF_CAUGHT = 0x04, PUF_ATTRACTED = 0x08 };

struct gamePowerup {
    int32_t index;
    int32_t type;
    float age;
    phyMoverState fall;
    float spawnZero;
    float spawnOne;
    uint8_t flags;
    gamePowerup* next;
    gamePowerup* previous;
};

enum { SCORE_TEXT_SIZE = 32 };

struct gameScoreText {
    int32_t index;
    int32_t kind;
    uint32_t text[SCORE_TEXT_SIZE];
    float age;
    float position[3];
    int32_t line;
    uint8_t flags;
    uint8_t spare[3];
    gameScoreText* next;
    gameScoreText* previous;
};

// ---- record 0 ----

// One wave of a spawn sequence: which paths run and their segment sizes.
struct gameWave {
    uint8_t active[GAME_PATH_COUNT];
    int32_t segmentSize[GAME_PATH_COUNT];
};
static_assert(sizeof(gameWave) == 100, "a wave record is 100 bytes");

// Reset only by the difficulty load, never by a level load.
struct gameDifficultySettings {
    enum { DIRECTORY_SIZE = 32, COIN_DROP_COUNT = 5 };
    char directory[DIRECTORY_SIZE];
    int32_t difficulty;
    int32_t startStage;
    int32_t finalStage;
    int32_t startingLives;
    int32_t coinsForLife;
    int32_t minCollapseCount;
    float speedScale;
    float stageStepSpeedScale;
    float scoreScale;
    float timescale;
    float timescaleWarmup;
    int64_t livesBonus;
    int64_t perfectBonus;
    int32_t spawnStreakRange;
    int32_t lossDelay;
    int32_t reductions;
    float minSpeed;
    float midSpeed;
    float downgradeSpawnStreak;
    int32_t coinDropRate[COIN_DROP_COUNT];
};

// Per-level increments of the gauntlet, practice and survival games.
struct gameSurvivalSettings {
    int32_t winCondition;
    int32_t spawnStreak;
    int32_t viseGroupCount;
    float viseMaxSpeed;
    float viseMidMaxSpeed;
    float viseMidMinSpeed;
    float viseMinSpeed;
    int32_t colorLevel[PT_COUNT];
    int32_t gemLevel[GAME_GEM_COUNT][2];
    uint8_t spare[16];
};

// One shooter mode's numbers (off, waiting, normal, speed shot, frenzy).
struct gameShooterModeTuning {
    float duration;  // -1 unlimited
    int32_t returnMode;
    float speed;  // times the shot direction factor
    float reloadTime;  // -1 none
    float recoilOffset;
    float kickTime;
    float returnTime;
    int32_t maxShots;  // -1 unlimited
    float modeValue;
};

// Values no file sets; every level load gives them their template values.
struct gameTuning {
    float shooterCollider[4];
    gameShooterModeTuning shooterModes[GAME_SHOOTER_MODE_COUNT];
    float shotDirection;
    float itemRadius;
    float launchSpeedPowerup[2];
    float launchSpeedCoin[2];
    float launchSpeedGem[2];
    float gravityPowerup;
    float gravityCoin;
    float gravityGem;
    float gravityFactor;
    float attractionRadius;
    float attractionAcceleration;
    float netTime;
    int32_t stormStrikes;
    float stormSpacing[2];
    float blastRadius;
    float warningDistance;
    float heartbeatNear;
    float heartbeatFar;
    int32_t scorpionLimit;
    float pullBackAcceleration;
    float viseAcceleration;
    float viseDeceleration;
    float reverseStopAcceleration;  // also slows coasting pieces
    float backwardAcceleration;
    float viseSpeedFactor;
};

struct gameLevelScript {
    enum { MAP_PATH_SIZE = 256 };
    char mapPath[MAP_PATH_SIZE];
    uint32_t* mapName;  // UTF-32, owned ("Main Memory")
    int32_t mapId;
    uint8_t mapReflections;
    uint8_t bonusLevel;
    uint8_t spare0[2];
    gameDifficultySettings difficulty;
    uint8_t spawnColor[PT_COUNT];
    uint8_t spare1;
    int32_t spawnStreak;
    uint8_t powerupSwitch[PU_COUNT];
    uint8_t spare2[2];
    int32_t winCondition;
    int32_t waveCount;
    gameWave* waves;  // owned ("Game Memory")
    int32_t viseGroupCount;
    float viseMaxSpeed;
    float viseMidMaxSpeed;
    float viseMidMinSpeed;
    float viseMinSpeed;
    float viseSpeedMaxBzLerp[2];
    float viseSpeedMidBzLerp[2];
    float viseSpeedMinBzLerp[2];
    gameSurvivalSettings survival;
    int32_t activePaths;
    gamePathEntry paths[GAME_PATH_COUNT];
    int32_t powerupSpawnWeight[PU_COUNT];
    int32_t powerupScore[PU_COUNT];
    gameTuning tuning;
    float currentViseSpeeds[4];
};
