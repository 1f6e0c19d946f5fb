#pragma once

#include "game/profile/zarvoprofile.h"

// The game's settings class: achievements, statistics, map statistics and
// one record per game mode of level set 2.
class Zarvo1_Profile : public Zarvo_Profile {
public:
    enum { LEVEL_SETS = 3, ACHIEVEMENTS = 24, MAPS = 75, MAPS_PER_SET = 25 };

    static objType s_type;

    Zarvo1_Profile();
    objType* getType() const override { return &s_type; }
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    int createChildren() override;
    void removeAchievement(const char* name, float percent) override;
    void reportLeaderboardScores() override;
    void reportAchievements() override;
    // A file of an earlier build may hold progress past maps it never
    // marked reached: they are reached now, and the file written once.
    void onLoaded() override;

    Zarvo_GameMode_Base* modeRecord(int levelSet, int kind) const override;
    zarvoMapStats* mapStats(int map) override;
    zarvoStatistics* statistics() override { return &m_stats; }

    // Marks reached the map of every adventure and challenge level the
    // progress has passed: each level played (won or lost) and every level
    // of a stage below the furthest one reached, at each difficulty, and
    // every level of a difficulty whose game was won. → how many maps
    // became reached.
    int reachPassedMaps();
    void clearHighScores();
    zarvoMapStats* getMapStats(int map) { return mapStats(map); }
    // The Game Center id of achievement 1-24; "" when it is never reported.
    static const char* s_achievementId(int achievement);
    static const char* s_leaderboard(int levelSet);

    Zarvo_GameMode_Base* m_records[LEVEL_SETS][RK_COUNT];
    bool m_achievements[ACHIEVEMENTS];
    zarvoStatistics m_stats;
    zarvoMapStats m_maps[MAPS];
};

// A smaller settings class with records of its own, for files that name it.
class Zarvo2_Profile : public Zarvo_Profile {
public:
    enum { ACHIEVEMENTS = 12, MAPS = 25 };

    static objType s_type;

    Zarvo2_Profile();
    objType* getType() const override { return &s_type; }
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    int createChildren() override;

    Zarvo_GameMode_Base* modeRecord(int levelSet, int kind) const override;
    zarvoMapStats* mapStats(int map) override;
    zarvoStatistics* statistics() override { return &m_stats; }

    Zarvo_GameMode_Base* m_records[RK_COUNT];
    bool m_achievements[ACHIEVEMENTS];
    zarvoStatistics m_stats;
    zarvoMapStats m_maps[MAPS];
};
