#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

// A stage table: wins, losses and the best result of every level of every
// stage, shared by the three adventure difficulties of a record.
class Z1_Adventure_Difficulty : public Object {
public:
    enum { STAGES = 14, LEVELS = 11 };
    struct Stage {
        int32_t wins[LEVELS];
        int32_t losses[LEVELS];
        int32_t record[LEVELS];
    };

    static objType s_type;

    // Every level locked (-1) but the first of stage 1.
    Z1_Adventure_Difficulty();
    objType* getType() const override { return &s_type; }

    // Null outside stages 1-14 and levels 1-11.
    Stage* stage(int stage);
    // A cell of one column (&Stage::wins, losses or record).
    int32_t* cell(int32_t (Stage::*column)[LEVELS], int stage, int level);

    Stage m_stages[STAGES];
};

// The same table in the files of the smaller profile class.
class Adventure_Difficulty : public Z1_Adventure_Difficulty {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};

// Ten high scores, best first, and the games-started count of one mode.
class Zarvo_GameMode_Base : public Object {
public:
    enum { HIGH_SCORES = 10 };

    static objType s_type;

    Zarvo_GameMode_Base();
    objType* getType() const override { return &s_type; }

    // Back to Score 0, Stage 1, Level 1; level records are cleared too.
    virtual void clearHighScores();
    // The best of the ten scores, at least 0.
    int64_t bestScore() const;

    int64_t m_score[HIGH_SCORES];
    int32_t m_stage[HIGH_SCORES];
    int32_t m_level[HIGH_SCORES];
    int32_t m_gameId;
    int32_t m_lastPlayedStage;
    int32_t m_lastPlayedLevel;
};

class Zarvo1_GameMode_Base : public Zarvo_GameMode_Base {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};

// Adventure and challenge records keep the first stage table attached to them.
class Zarvo_StagedRecord : public Zarvo1_GameMode_Base {
public:
    Zarvo_StagedRecord() : m_stageTable(nullptr) { }
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    Z1_Adventure_Difficulty* stageTable() const { return m_stageTable; }
    // Makes and attaches a table of the family's class when there is none.
    void ensureStageTable();

protected:
    // The family's table class and the name the table takes.
    virtual objType* stageTableType() const { return &Z1_Adventure_Difficulty::s_type; }
    virtual const char* stageTableName() const = 0;

private:
    Z1_Adventure_Difficulty* m_stageTable;
};

class Zarvo1_Adventure : public Zarvo_StagedRecord {
public:
    enum { DIFFICULTIES = 3 };
    static objType s_type;

    Zarvo1_Adventure();
    objType* getType() const override { return &s_type; }

    int32_t m_progressStage[DIFFICULTIES];
    int32_t m_maxUnlockedStage[DIFFICULTIES];
    // The next adventure starts at LastPlayedStage and LastPlayedLevel: the
    // player left a level for the stage map.
    bool m_resume;
    // The difficulty (0-3) the resume point was left at, -1 when a file of
    // an earlier build did not say: only a new game there starts at it.
    int32_t m_resumeDifficulty;
    // The game (its number) and difficulty whose win was counted last: a
    // game resumed from the save of its won last level reaches its win
    // again, and must not count it twice. -1: none.
    bool isWonGame(int32_t game, int difficulty) const
    {
        return m_wonGame == game && m_wonGameDifficulty == difficulty;
    }
    int32_t m_wonGame;
    int32_t m_wonGameDifficulty;
    // That game's lives bonus went into the player's total.
    bool m_wonGameBonus;
    // The won game whose whole end (its win, its lives bonus, its high-score
    // entry) the file holds: a save of it has nothing left to play. Marked
    // with the entry, so that one write holds both. -1: none.
    void endWonGame(int32_t game, int difficulty)
    {
        if (!isWonGame(game, difficulty))
            return;
        m_endedAgain = m_endedGame == game;
        m_endedGame = game;
    }
    bool isEndedGame(int32_t game, int difficulty) const { return isWonGame(game, difficulty) && m_endedGame == game; }
    // The game's end was marked before, as a save of it that an earlier
    // build wrote without its last level marked won is played to its end
    // again: its high-score entry is there already.
    bool endedAgain(int32_t game) const { return m_endedAgain && m_endedGame == game; }
    int32_t m_endedGame;
    bool m_endedAgain = false;  // not kept in the file

protected:
    const char* stageTableName() const override { return "Records"; }
};

class Zarvo1_Challenge : public Zarvo_StagedRecord {
public:
    static objType s_type;

    Zarvo1_Challenge();
    objType* getType() const override { return &s_type; }

    bool m_unlock;
    int32_t m_progressStage;
    int32_t m_maxUnlockedStage;

protected:
    const char* stageTableName() const override { return "Insane"; }
};

// Survival, gauntlet and practice: the best score and level of every map.
class Zarvo1_LevelRecords : public Zarvo1_GameMode_Base {
public:
    enum { MAPS = 25 };

    Zarvo1_LevelRecords();
    void clearHighScores() override;

    int32_t m_lastStage;
    uint32_t m_recordScore[MAPS];
    int32_t m_recordLevel[MAPS];
};

#define ZARVO_RECORD_CLASS(Name, Base)                                                                                 \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        static objType s_type;                                                                                         \
        objType* getType() const override { return &s_type; }                                                          \
    }

ZARVO_RECORD_CLASS(Zarvo1_Survival, Zarvo1_LevelRecords);
ZARVO_RECORD_CLASS(Zarvo1_Gauntlet, Zarvo1_LevelRecords);
ZARVO_RECORD_CLASS(Zarvo1_Practice, Zarvo1_LevelRecords);
// Variants of the other level sets add nothing to their mode class.
ZARVO_RECORD_CLASS(Zarvo1_Adventure_ZarvoKT, Zarvo1_Adventure);
ZARVO_RECORD_CLASS(Zarvo1_Adventure_Zarvo2, Zarvo1_Adventure);
ZARVO_RECORD_CLASS(Zarvo1_Challenge_ZarvoKT, Zarvo1_Challenge);
ZARVO_RECORD_CLASS(Zarvo1_Challenge_Zarvo2, Zarvo1_Challenge);
ZARVO_RECORD_CLASS(Zarvo1_Survival_ZarvoKT, Zarvo1_Survival);
ZARVO_RECORD_CLASS(Zarvo1_Survival_Zarvo2, Zarvo1_Survival);
ZARVO_RECORD_CLASS(Zarvo1_Gauntlet_ZarvoKT, Zarvo1_Gauntlet);
ZARVO_RECORD_CLASS(Zarvo1_Gauntlet_Zarvo2, Zarvo1_Gauntlet);
ZARVO_RECORD_CLASS(Zarvo1_Practice_ZarvoKT, Zarvo1_Practice);
ZARVO_RECORD_CLASS(Zarvo1_Practice_Zarvo2, Zarvo1_Practice);

// The smaller profile's records: the same values, but registered below a
// base without stored high scores.
ZARVO_RECORD_CLASS(Zarvo2_GameMode_Base, Zarvo_GameMode_Base);

class Zarvo2_Adventure : public Zarvo1_Adventure {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }

protected:
    objType* stageTableType() const override { return &Adventure_Difficulty::s_type; }
};

class Zarvo2_Challenge : public Zarvo1_Challenge {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }

protected:
    objType* stageTableType() const override { return &Adventure_Difficulty::s_type; }
};

ZARVO_RECORD_CLASS(Zarvo2_Survival, Zarvo1_LevelRecords);
ZARVO_RECORD_CLASS(Zarvo2_Gauntlet, Zarvo1_LevelRecords);
ZARVO_RECORD_CLASS(Zarvo2_Practice, Zarvo1_LevelRecords);

#undef ZARVO_RECORD_CLASS
