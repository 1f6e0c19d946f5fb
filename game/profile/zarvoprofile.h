#pragma once

#include <cstdint>

#include "engine/runtime/appprofile.h"

class Zarvo_GameMode_Base;
class Z1_Adventure_Difficulty;

// What the game counts about a player.
struct zarvoStatistics {
    enum { GENERAL_COUNTERS = 12 };
    int64_t lifetimeScore;  // "General" "S1"
    float playTime;  // "General" "S2", seconds
    int32_t general[GENERAL_COUNTERS];  // "S3" on
    int32_t lives[2];
    int32_t accuracy[3];
    int32_t bonuses[6];
    int32_t treasure[6];
    int32_t sphereGroups[4];
    int32_t spheresDestroyed[9];
    int32_t powerups[30];
};

struct zarvoMapStats {
    bool reached;  // "U"
    int32_t plays;  // "P"
    int32_t wins;  // "W"
    int32_t losses;  // "L"
};

// The player's options, controls and cheats; the game's profile classes add
// records, statistics and map statistics to it.
class Zarvo_Profile : public AppProfile {
public:
    // Kinds of the mode records, in reference order.
    enum RecordKind { RK_ADVENTURE, RK_CHALLENGE, RK_SURVIVAL, RK_GAUNTLET, RK_PRACTICE, RK_COUNT };
    static const int64_t s_lifetimeScoreMax;

    static objType s_type;

    Zarvo_Profile();
    objType* getType() const override { return &s_type; }
    void onSaved() override { reportSettings(); }
    // The analytics event "Profile Settings" with the player's options.
    void reportSettings();

    // The record of a level set and kind, or null.
    virtual Zarvo_GameMode_Base* modeRecord(int levelSet, int kind) const
    {
        (void)levelSet, (void)kind;
        return nullptr;
    }
    // Map 1-75 (1-25 in the smaller class); null for others.
    virtual zarvoMapStats* mapStats(int map)
    {
        (void)map;
        return nullptr;
    }
    virtual zarvoStatistics* statistics() { return nullptr; }

    // Adds to (or, with raise, raises to) a statistic named by group and key.
    int changeStatistic(const char* group, const char* key, double amount, int raise);
    // "UnlockLevels", "UnlockStages", "UnlockChallenge" or "SuperEasyMode".
    int hasCheat(const char* name) const;

    // Records of a game mode (0-11) and difficulty: the stage table of the
    // adventure (difficulty 0-2) or challenge (3) record; null for others.
    Z1_Adventure_Difficulty* stageTableFor(int gameMode, int difficulty) const;
    // Wins and losses of adventure levels; 0 without a record.
    void addLevelWin(int gameMode, int difficulty, int stage, int level);
    void addLevelLoss(int gameMode, int difficulty, int stage, int level);
    int32_t getLevelWins(int gameMode, int difficulty, int stage, int level) const;
    int32_t getLevelLosses(int gameMode, int difficulty, int stage, int level) const;

    bool m_dontShowHelp;
    int32_t m_aimMode;
    int64_t m_rankScore;
    int32_t m_levelSet;
    bool m_rateAppShown;
    // "Controls"
    bool m_movementOffset;
    bool m_swappingMultitouch;
    bool m_firingRelease;
    // "Cheats"
    bool m_unlockLevels;
    bool m_unlockStages;
    bool m_unlockChallenge;
    bool m_superEasyMode;
};
