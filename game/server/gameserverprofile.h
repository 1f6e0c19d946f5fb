#pragma once

#include <cstdint>
#include <vector>

#include "game/shared/gamedatablock.h"

// One entry of a gauntlet, practice or survival record ("LevelRecords").
struct gameModeLevelRecord {
    uint32_t score;
    int32_t level;
};

// What the game server asks of the current player's profile and of the
// application around it. The profile records live with the client's
// profiles; until an implementation is attached the server runs with
// neutral answers (time scale 1, level set 0, no cheats) and stores nothing.
class gameServerProfile {
public:
    virtual ~gameServerProfile() { }

    // "TimeScale" of the client's profile settings.
    virtual float getTimeScale() = 0;
    // 0, 1 or 2: the profile's level set.
    virtual int getLevelSet() = 0;
    virtual int hasCheat(const char* name) = 0;
    // Adds to a statistic such as "General" "S2" or "Treasure" "S4".
    virtual void addStatistic(const char* group, const char* key, float amount) = 0;
    // Raises a best-of statistic such as "Bonuses" "S1" to value.
    virtual void raiseStatistic(const char* group, const char* key, float value) = 0;
    // The profile setting "Autoplay": the shooter aims and fires by itself.
    virtual int getAutoplay() = 0;
    // The games-started count of the mode's record, which is then increased.
    virtual int32_t takeGameNumber(int gameMode) = 0;
    virtual void markMapVisited(int mapId) = 0;
    // Raises the best stage of the adventure record (difficulty 0-2) or of
    // the challenge record (3) in the current level set.
    virtual void raiseBestStage(int difficulty, int stage) = 0;
    // A level whose best score is negative (locked) gets 0.
    virtual void unlockLevel(int difficulty, int stage, int level) = 0;
    // Resume point of the adventure record, left at the difficulty (0-3);
    // sets its resume flag.
    virtual void setResumePoint(int difficulty, int stage, int level) = 0;
    virtual void save() = 0;
    // The profile's lifetime score, kept within 0 to 9999999999.
    virtual void addLifetimeScore(int64_t amount) = 0;
    // That score now; -1 without a profile.
    virtual int64_t lifetimeScore() { return -1; }
    // Raises it to total; → 1 when it rose.
    virtual int raiseLifetimeScore(int64_t total)
    {
        (void)total;
        return 0;
    }
    // The player's other statistics (play time, treasure, accuracy, bonuses
    // and the rest) as words; empty without a profile.
    virtual std::vector<uint32_t> statisticWords() { return {}; }
    // Raises each statistic to the one the words hold (as statisticWords
    // gave them); → 1 when one rose.
    virtual int raiseStatistics(const std::vector<uint32_t>& words)
    {
        (void)words;
        return 0;
    }
    // The application's score hooks.
    virtual void onScoreChanged(int clientId, int64_t score) = 0;
    virtual void onFinalScore(int clientId, int64_t score) = 0;
    virtual void commitScores() = 0;

    // Game records kept by the client's profile records; until they are
    // attached these record nothing.
    // A won or lost level of (mode, difficulty, stage, level), and on its map
    // when mapId is not -1.
    virtual void recordLevelResult(int gameMode, int difficulty, int stage, int level, int mapId, int won)
    {
        (void)gameMode, (void)difficulty, (void)stage, (void)level, (void)mapId, (void)won;
    }
    // How many results of the kind (won or lost) the profile keeps for the
    // level and its map together; -1 when it keeps none.
    virtual int levelResultCount(int gameMode, int difficulty, int stage, int level, int mapId, int won)
    {
        (void)gameMode, (void)difficulty, (void)stage, (void)level, (void)mapId, (void)won;
        return -1;
    }
    // How far keeping result a moves levelResultCount of b's level, map and kind.
    virtual int levelResultShare(const gamePendingResult& a, const gamePendingResult& b)
    {
        return a.kind == b.kind && a.gameMode == b.gameMode && a.difficulty == b.difficulty && a.stage == b.stage &&
                a.level == b.level && a.mapId == b.mapId
            ? 1
            : 0;
    }
    // A result an earlier run saved but had not kept: kept now, as
    // recordLevelResult keeps it, but not counted as played in this run.
    virtual void keepEarlierLevelResult(int gameMode, int difficulty, int stage, int level, int mapId, int won)
    {
        recordLevelResult(gameMode, difficulty, stage, level, mapId, won);
    }
    virtual void addMapPlay(int mapId) { (void)mapId; }
    // → 1 when the lives bonus of a won game (its number and difficulty)
    // goes into the player's total now, 0 when it went there before the
    // game was resumed on its victory.
    virtual int takeLivesBonus(int32_t gameNumber, int difficulty)
    {
        (void)gameNumber, (void)difficulty;
        return 1;
    }
    // → 1 when the player's records hold the whole end of that won game (its
    // win, its lives bonus, its high-score entry).
    virtual int isEndedGame(int gameMode, int32_t gameNumber, int difficulty)
    {
        (void)gameMode, (void)gameNumber, (void)difficulty;
        return 0;
    }
    // → 0 while the player's file cannot be written: what the records keep
    // then is gone at the run's end, so a save must go on carrying it.
    virtual int keepsRecords() { return 1; }
    // Queues the player's file as the records are now; → 1 with *ticket the
    // file writer's (0: nothing to wait for), 0 when the file was turned
    // down: what the records hold is then in no file.
    virtual int queueSave(uint32_t* ticket)
    {
        save();
        *ticket = 0;
        return 1;
    }
    // Waits for the player's file that save() queued last; → 1 when it was
    // written (or no file keeps the records), 0 when it failed or was never
    // queued: what it was to count is then in no file.
    virtual int lastSaveWritten() { return 1; }
    // As lastSaveWritten(), without waiting: 0 also while the file is with
    // the writer, or when save() has queued nothing since.
    virtual int lastSaveWrittenYet() { return 1; }
    // A level of the mode was loaded to be played at the difficulty.
    virtual void onLevelStarted(int gameMode, int difficulty, int stage, int level)
    {
        (void)gameMode, (void)difficulty, (void)stage, (void)level;
    }
    // The current stage of the adventure (0-2) or challenge (3) record.
    virtual void setCurrentStage(int difficulty, int stage) { (void)difficulty, (void)stage; }
    // Raises the level's best score in the adventure or challenge record.
    virtual void raiseLevelBestScore(int difficulty, int stage, int level, int32_t score)
    {
        (void)difficulty, (void)stage, (void)level, (void)score;
    }
    // Entry index (0-24) of the mode's record of the level set (1 and 2
    // their own, any other the level-set-0 record); → 0 when there is none.
    virtual int getModeLevelRecord(int gameMode, int levelSet, int index, gameModeLevelRecord* entry)
    {
        (void)gameMode, (void)levelSet, (void)index, (void)entry;
        return 0;
    }
    virtual void setModeLevelRecord(int gameMode, int levelSet, int index, const gameModeLevelRecord& entry)
    {
        (void)gameMode, (void)levelSet, (void)index, (void)entry;
    }
};

// Analytics events of the game; kind 0 a plain event, 1 starts and 2 ends
// the timed event of that name. pairs holds count names and values.
typedef void (*gameAnalyticsRoute)(int kind, const char* event, const char* const* pairs, int count);
