/*
 * Registers the mode records and stage tables with the object system and gives new objects their
 * starting values. Each type names a parent type, a creation function and, where it adds stored
 * values, a declare function that ties group and key names to member offsets and defaults. The
 * constructors set the same values as those defaults, so the two have to change together. Staged
 * records also keep a pointer to one attached table, which addChild sets, removeChild clears and
 * ensureStageTable fills when it is null.
 */
#include "game/profile/zarvogamemode.h"

#include <cstddef>
#include <cstdio>

#include "engine/runtime/profilecheck.h"

namespace {

const int32_t kOnes[Zarvo_GameMode_Base::HIGH_SCORES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// -1 is a locked level. The entries are written out one by one, so a larger LEVELS would fill the
// new ones with 0, which reads as open.
const int32_t kLocked[Z1_Adventure_Difficulty::LEVELS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
const int32_t kFirstOpen[Z1_Adventure_Difficulty::LEVELS] = {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
const int32_t kNoLevels[Zarvo1_LevelRecords::MAPS] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Group names outlive the declarations that point at them.
char g_stageGroups[Z1_Adventure_Difficulty::STAGES][16];

// Serves both table types: Adventure_Difficulty adds no members, so offsets taken from
// Z1_Adventure_Difficulty hold for it too.
void declareStageTable(objType* t)
{
    typedef Z1_Adventure_Difficulty::Stage Stage;
    const int32_t base = OBJ_OFFSET(Z1_Adventure_Difficulty, m_stages);
    for (int s = 0; s < Z1_Adventure_Difficulty::STAGES; ++s) {
        snprintf(g_stageGroups[s], sizeof(g_stageGroups[s]), "Stage_%d", s + 1);
        // A Stage is three arrays of 11 four-byte values, 132 bytes. For s = 2 the group is
        // Stage_3, its data starts at base + 264 and its Losses at base + 308.
        const int32_t at = base + s * static_cast<int32_t>(sizeof(Stage));
        t->setGroup(g_stageGroups[s]);
        t->addArray("Wins", OBJ_INT, at + offsetof(Stage, wins), Z1_Adventure_Difficulty::LEVELS, nullptr);
        t->addArray("Losses", OBJ_INT, at + offsetof(Stage, losses), Z1_Adventure_Difficulty::LEVELS, nullptr);
        t->addArray("Record", OBJ_INT, at + offsetof(Stage, record), Z1_Adventure_Difficulty::LEVELS,
            s == 0 ? kFirstOpen : kLocked);
    }
    t->setGroup(nullptr);
}

void declareHighScores(objType* t)
{
    t->setGroup("HighScores");
    t->addArray(
        "Score", OBJ_INT64, OBJ_OFFSET(Zarvo_GameMode_Base, m_score), Zarvo_GameMode_Base::HIGH_SCORES, nullptr);
    t->addArray("Stage", OBJ_INT, OBJ_OFFSET(Zarvo_GameMode_Base, m_stage), Zarvo_GameMode_Base::HIGH_SCORES, kOnes);
    t->addArray("Level", OBJ_INT, OBJ_OFFSET(Zarvo_GameMode_Base, m_level), Zarvo_GameMode_Base::HIGH_SCORES, kOnes);
    // These three single values belong to the HighScores group as well, because the group is reset
    // only after them.
    t->addInt("GameId", OBJ_OFFSET(Zarvo_GameMode_Base, m_gameId), 0);
    t->addInt("LastPlayedStage", OBJ_OFFSET(Zarvo_GameMode_Base, m_lastPlayedStage), 0);
    t->addInt("LastPlayedLevel", OBJ_OFFSET(Zarvo_GameMode_Base, m_lastPlayedLevel), 0);
    t->setGroup(nullptr);
}

void declareAdventure(objType* t)
{
    static const char* const keys[2][3] = {{"ProgressStage_Easy", "ProgressStage_Med", "ProgressStage_Hard"},
        {"MaxUnlockedStage_Easy", "MaxUnlockedStage_Med", "MaxUnlockedStage_Hard"}};
    // d * 4 steps over int32_t elements: ProgressStage_Hard has d = 2 and lies 8 bytes into the
    // array. Separate loops declare all progress keys before the first unlock key.
    for (int d = 0; d < Zarvo1_Adventure::DIFFICULTIES; ++d)
        t->addInt(keys[0][d], OBJ_OFFSET(Zarvo1_Adventure, m_progressStage) + d * 4, 1);
    for (int d = 0; d < Zarvo1_Adventure::DIFFICULTIES; ++d)
        t->addInt(keys[1][d], OBJ_OFFSET(Zarvo1_Adventure, m_maxUnlockedStage) + d * 4, 1);
    // Files of builds before it lack it.
    t->addBool("Resume", OBJ_OFFSET(Zarvo1_Adventure, m_resume), false, nullptr, ProfileCheck::NEWER);
    t->addInt("ResumeDifficulty", OBJ_OFFSET(Zarvo1_Adventure, m_resumeDifficulty), -1, nullptr, ProfileCheck::NEWER);
    // -1 and not 0: m_gameId starts at 0 and 0 is a valid difficulty, so zero defaults would make
    // isWonGame(0, 0) true for a new record.
    t->addInt("WonGame", OBJ_OFFSET(Zarvo1_Adventure, m_wonGame), -1, nullptr, ProfileCheck::NEWER);
    t->addInt("WonGameDifficulty", OBJ_OFFSET(Zarvo1_Adventure, m_wonGameDifficulty), -1, nullptr, ProfileCheck::NEWER);
    t->addBool("WonGameBonus", OBJ_OFFSET(Zarvo1_Adventure, m_wonGameBonus), false, nullptr, ProfileCheck::NEWER);
    t->addInt("EndedGame", OBJ_OFFSET(Zarvo1_Adventure, m_endedGame), -1, nullptr, ProfileCheck::NEWER);
}

void declareChallenge(objType* t)
{
    t->addBool("Unlock", OBJ_OFFSET(Zarvo1_Challenge, m_unlock), false);
    t->addInt("ProgressStage", OBJ_OFFSET(Zarvo1_Challenge, m_progressStage), 1);
    t->addInt("MaxUnlockedStage", OBJ_OFFSET(Zarvo1_Challenge, m_maxUnlockedStage), 1);
}

void declareLevelRecords(objType* t)
{
    // Declared before the group is set, so LastStage stays outside it.
    t->addInt("LastStage", OBJ_OFFSET(Zarvo1_LevelRecords, m_lastStage), 1);
    // HighScores has a Score and a Level too, with ten entries each; the group tells these
    // 25-entry arrays apart from them.
    t->setGroup("LevelRecords");
    t->addArray("Score", OBJ_UINT, OBJ_OFFSET(Zarvo1_LevelRecords, m_recordScore), Zarvo1_LevelRecords::MAPS, nullptr);
    t->addArray("Level", OBJ_INT, OBJ_OFFSET(Zarvo1_LevelRecords, m_recordLevel), Zarvo1_LevelRecords::MAPS, kNoLevels);
    t->setGroup(nullptr);
}

}  // namespace

// ---- stage tables ----

objType Z1_Adventure_Difficulty::s_type(
    "Z1_Adventure_Difficulty", &Object::s_type, objCreate<Z1_Adventure_Difficulty>, declareStageTable);
// The parent type is Object although the C++ class derives from Z1_Adventure_Difficulty. The type
// chain therefore does not reach that table's properties, and the declare function is passed
// again.
objType Adventure_Difficulty::s_type(
    "Adventure_Difficulty", &Object::s_type, objCreate<Adventure_Difficulty>, declareStageTable);

Z1_Adventure_Difficulty::Z1_Adventure_Difficulty()
{
    for (int s = 0; s < STAGES; ++s)
        for (int l = 0; l < LEVELS; ++l) {
            m_stages[s].wins[l] = 0;
            m_stages[s].losses[l] = 0;
            m_stages[s].record[l] = (s == 0 && l == 0) ? 0 : -1;
        }
}

Z1_Adventure_Difficulty::Stage* Z1_Adventure_Difficulty::stage(int stage)
{
    return stage >= 1 && stage <= STAGES ? &m_stages[stage - 1] : nullptr;
}

// The column is a pointer to member, so one range check serves all three arrays. Wins of stage 2,
// level 11 give &m_stages[1].wins[10]; level 12 gives null.
int32_t* Z1_Adventure_Difficulty::cell(int32_t (Stage::*column)[LEVELS], int stage, int level)
{
    Stage* s = this->stage(stage);
    return (s && level >= 1 && level <= LEVELS) ? &(s->*column)[level - 1] : nullptr;
}

// ---- high scores ----

objType Zarvo_GameMode_Base::s_type(
    "Zarvo_GameMode_Base", &Object::s_type, objCreate<Zarvo_GameMode_Base>, declareHighScores);
objType Zarvo1_GameMode_Base::s_type(
    "Zarvo1_GameMode_Base", &Zarvo_GameMode_Base::s_type, objCreate<Zarvo1_GameMode_Base>);
// Below Object, the high-score group is not in the type chain of the records that use this parent.
// They still have m_score, m_gameId and the rest as C++ members, but without a declared property.
objType Zarvo2_GameMode_Base::s_type("Zarvo2_GameMode_Base", &Object::s_type, objCreate<Zarvo2_GameMode_Base>);

Zarvo_GameMode_Base::Zarvo_GameMode_Base() : m_gameId(0), m_lastPlayedStage(0), m_lastPlayedLevel(0)
{
    Zarvo_GameMode_Base::clearHighScores();
}

// The game count and the last played stage and level are kept.
void Zarvo_GameMode_Base::clearHighScores()
{
    for (int i = 0; i < HIGH_SCORES; ++i) {
        m_score[i] = 0;
        m_stage[i] = 1;
        m_level[i] = 1;
    }
}

int64_t Zarvo_GameMode_Base::bestScore() const
{
    // Looks at all ten entries instead of relying on their order; starting from 0 keeps a negative
    // score from being returned.
    int64_t best = 0;
    for (int64_t score : m_score)
        best = score > best ? score : best;
    return best;
}

// ---- adventure and challenge ----

int Zarvo_StagedRecord::addChild(Object* child, Object* after)
{
    // The base class attaches first, so a child it refuses never becomes the stage table.
    if (!Object::addChild(child, after))
        return 0;
    // Only the first table of the family's type is taken and renamed. A later one stays an
    // ordinary child under its own name.
    if (!m_stageTable && child->getType() && child->getType()->isA(stageTableType())) {
        m_stageTable = static_cast<Z1_Adventure_Difficulty*>(child);
        m_stageTable->setName(stageTableName());
    }
    return 1;
}

void Zarvo_StagedRecord::removeChild(Object* child)
{
    // Cleared before the child goes, so stageTable() cannot return a detached table. Another table
    // still attached does not take its place; ensureStageTable would make a new one.
    if (child == m_stageTable)
        m_stageTable = nullptr;
    Object::removeChild(child);
}

// Call it on a fully constructed record. Inside Zarvo1_Adventure's constructor the virtual
// stageTableType would still choose Z1_Adventure_Difficulty, even for a Zarvo2_Adventure.
void Zarvo_StagedRecord::ensureStageTable()
{
    if (m_stageTable)
        return;
    Object* table = stageTableType()->createFunc()();
    // addChild stores the pointer and sets the name. A refused table has no owner, so it is
    // deleted here and m_stageTable stays null.
    if (table && !addChild(table, nullptr))
        delete table;
}

objType Zarvo1_Adventure::s_type(
    "Zarvo1_Adventure", &Zarvo1_GameMode_Base::s_type, objCreate<Zarvo1_Adventure>, declareAdventure);
objType Zarvo1_Adventure_ZarvoKT::s_type(
    "Zarvo1_Adventure_ZarvoKT", &Zarvo1_Adventure::s_type, objCreate<Zarvo1_Adventure_ZarvoKT>);
objType Zarvo1_Adventure_Zarvo2::s_type(
    "Zarvo1_Adventure_Zarvo2", &Zarvo1_Adventure::s_type, objCreate<Zarvo1_Adventure_Zarvo2>);
// The C++ base is Zarvo1_Adventure, but the type chain goes through Zarvo2_GameMode_Base and
// misses its properties, so declareAdventure is passed again. Zarvo2_Challenge does the same with
// declareChallenge.
objType Zarvo2_Adventure::s_type(
    "Zarvo2_Adventure", &Zarvo2_GameMode_Base::s_type, objCreate<Zarvo2_Adventure>, declareAdventure);

Zarvo1_Adventure::Zarvo1_Adventure()
    : m_resume(false),
      m_resumeDifficulty(-1),
      m_wonGame(-1),
      m_wonGameDifficulty(-1),
      m_wonGameBonus(false),
      m_endedGame(-1)
{
    for (int d = 0; d < DIFFICULTIES; ++d)
        m_progressStage[d] = m_maxUnlockedStage[d] = 1;
}

objType Zarvo1_Challenge::s_type(
    "Zarvo1_Challenge", &Zarvo1_GameMode_Base::s_type, objCreate<Zarvo1_Challenge>, declareChallenge);
objType Zarvo1_Challenge_ZarvoKT::s_type(
    "Zarvo1_Challenge_ZarvoKT", &Zarvo1_Challenge::s_type, objCreate<Zarvo1_Challenge_ZarvoKT>);
objType Zarvo1_Challenge_Zarvo2::s_type(
    "Zarvo1_Challenge_Zarvo2", &Zarvo1_Challenge::s_type, objCreate<Zarvo1_Challenge_Zarvo2>);
objType Zarvo2_Challenge::s_type(
    "Zarvo2_Challenge", &Zarvo2_GameMode_Base::s_type, objCreate<Zarvo2_Challenge>, declareChallenge);

Zarvo1_Challenge::Zarvo1_Challenge() : m_unlock(false), m_progressStage(1), m_maxUnlockedStage(1) { }

// ---- survival, gauntlet and practice ----

Zarvo1_LevelRecords::Zarvo1_LevelRecords() : m_lastStage(1)
{
    // The base constructor has cleared only the ten scores, as this class's arrays did not exist
    // yet; this call fills them.
    Zarvo1_LevelRecords::clearHighScores();
}

void Zarvo1_LevelRecords::clearHighScores()
{
    Zarvo_GameMode_Base::clearHighScores();
    // A level of -1 means the map has no record. m_lastStage is not touched.
    for (int i = 0; i < MAPS; ++i) {
        m_recordScore[i] = 0;
        m_recordLevel[i] = -1;
    }
}

// The registered type name is the class name as text, so renaming a class renames its type too.
#define ZARVO_RECORD_TYPE(Name, Parent) objType Name::s_type(#Name, &Parent::s_type, objCreate<Name>, nullptr)
// Zarvo1_LevelRecords has no type of its own, so each mode type directly above it declares the
// level records itself. The level-set variants find them through their parent and use the plain
// macro.
#define ZARVO_LEVEL_RECORD_TYPE(Name, Parent)                                                                          \
    objType Name::s_type(#Name, &Parent::s_type, objCreate<Name>, declareLevelRecords)

ZARVO_LEVEL_RECORD_TYPE(Zarvo1_Survival, Zarvo1_GameMode_Base);
ZARVO_LEVEL_RECORD_TYPE(Zarvo1_Gauntlet, Zarvo1_GameMode_Base);
ZARVO_LEVEL_RECORD_TYPE(Zarvo1_Practice, Zarvo1_GameMode_Base);
ZARVO_RECORD_TYPE(Zarvo1_Survival_ZarvoKT, Zarvo1_Survival);
ZARVO_RECORD_TYPE(Zarvo1_Survival_Zarvo2, Zarvo1_Survival);
ZARVO_RECORD_TYPE(Zarvo1_Gauntlet_ZarvoKT, Zarvo1_Gauntlet);
ZARVO_RECORD_TYPE(Zarvo1_Gauntlet_Zarvo2, Zarvo1_Gauntlet);
ZARVO_RECORD_TYPE(Zarvo1_Practice_ZarvoKT, Zarvo1_Practice);
ZARVO_RECORD_TYPE(Zarvo1_Practice_Zarvo2, Zarvo1_Practice);
ZARVO_LEVEL_RECORD_TYPE(Zarvo2_Survival, Zarvo2_GameMode_Base);
ZARVO_LEVEL_RECORD_TYPE(Zarvo2_Gauntlet, Zarvo2_GameMode_Base);
ZARVO_LEVEL_RECORD_TYPE(Zarvo2_Practice, Zarvo2_GameMode_Base);
