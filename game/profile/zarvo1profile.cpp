/*
 * Ties two kinds of player profile to their stored keys and keeps their statistics, map flags and
 * mode records together. The records are child objects, and addChild and removeChild keep the
 * typed slots in step with the child list. createChildren fills the slots still empty and relies
 * on addChild to set them. After loading, the larger profile works out reached maps from its
 * records and win counters, and saves only when that changed something.
 */
#include "game/profile/zarvo1profile.h"

#include <cstdio>
#include <strings.h>
#include <type_traits>

#include "engine/runtime/profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/profile/zarvolevelmaps.h"

namespace {

// How many counters a group of the statistics holds, from its one definition.
#define GROUP_SIZE(field) static_cast<int>(std::extent<decltype(zarvoStatistics::field)>::value)

// The keys "S1".. of the largest group, "General" (which starts at "S3") or "Powerups".
constexpr int kKeys = GROUP_SIZE(powerups) > 2 + GROUP_SIZE(general) ? GROUP_SIZE(powerups) : 2 + GROUP_SIZE(general);

// Key and group names outlive the declarations that point at them.
char g_keys[kKeys][4];
char g_achievementKeys[Zarvo1_Profile::ACHIEVEMENTS][4];
char g_mapGroups[Zarvo1_Profile::MAPS][16];

// Both declare functions call this before using the names, and it writes the same text each time.
// The remainder by 100 keeps numbers to two digits, so "S99" and its terminator fit four bytes.
void makeNames()
{
    for (int i = 0; i < kKeys; ++i)
        snprintf(g_keys[i], sizeof(g_keys[i]), "S%u", static_cast<unsigned>(i + 1) % 100u);
    for (int i = 0; i < Zarvo1_Profile::ACHIEVEMENTS; ++i)
        snprintf(g_achievementKeys[i], sizeof(g_achievementKeys[i]), "A%u", static_cast<unsigned>(i + 1) % 100u);
    for (int i = 0; i < Zarvo1_Profile::MAPS; ++i)
        snprintf(g_mapGroups[i], sizeof(g_mapGroups[i]), "MapStats_%u", static_cast<unsigned>(i + 1) % 100u);
}

// first is a zero-based index into g_keys, so 2 starts the counters at "S3". The counters must be
// four-byte values lying side by side, as the offset grows by 4 for each.
void declareCounters(objType* t, const char* group, int32_t offset, int first, int count)
{
    t->setGroup(group);
    for (int i = 0; i < count; ++i)
        t->addInt(g_keys[first + i], offset + i * 4, 0);
}

// generalCounters: how many of "S3" on the "General" group holds.
void declareStatistics(objType* t, int32_t at, int generalCounters)
{
    t->setGroup("General");
    t->addInt64("S1", at + offsetof(zarvoStatistics, lifetimeScore), 0);
    t->addFloat("S2", at + offsetof(zarvoStatistics, playTime), 0.0f);
    // "S1" and "S2" are taken by the score and the play time, so general[0] is stored as "S3" and
    // general[8] as "S11".
    declareCounters(t, "General", at + offsetof(zarvoStatistics, general), 2, generalCounters);
#define DECLARE_GROUP(group, field)                                                                                    \
    declareCounters(t, group, at + offsetof(zarvoStatistics, field), 0, GROUP_SIZE(field))
    DECLARE_GROUP("Lives", lives);
    DECLARE_GROUP("Accuracy", accuracy);
    DECLARE_GROUP("Bonuses", bonuses);
    DECLARE_GROUP("Treasure", treasure);
    DECLARE_GROUP("SphereGroups", sphereGroups);
    DECLARE_GROUP("SpheresDestroyed", spheresDestroyed);
    DECLARE_GROUP("Powerups", powerups);
#undef DECLARE_GROUP
    t->setGroup(nullptr);
}

void declareAchievements(objType* t, int32_t at, int count)
{
    t->setGroup("Achievements");
    // The flags lie one byte apart: "A1" is at offset 0, "A2" at offset 1.
    for (int i = 0; i < count; ++i)
        t->addBool(g_achievementKeys[i], at + i, false);
    t->setGroup(nullptr);
}

// Stores maps first..first+count-1 (1-based) of the table at `at`.
void declareMaps(objType* t, int32_t at, int first, int count)
{
    for (int i = 0; i < count; ++i) {
        // Entries are placed by map number, not by their order here: first = 51 with i = 0 gives
        // index 50 and the group "MapStats_51".
        const int32_t entry = at + (first - 1 + i) * static_cast<int32_t>(sizeof(zarvoMapStats));
        t->setGroup(g_mapGroups[first - 1 + i]);
        // Only the first map of the declared range is reached by default, which matches the start
        // of a level set in clearMaps.
        t->addBool("U", entry + offsetof(zarvoMapStats, reached), i == 0);
        t->addInt("P", entry + offsetof(zarvoMapStats, plays), 0);
        t->addInt("W", entry + offsetof(zarvoMapStats, wins), 0);
        t->addInt("L", entry + offsetof(zarvoMapStats, losses), 0);
    }
    t->setGroup(nullptr);
}

void declareZarvo1(objType* t)
{
    makeNames();
    declareAchievements(t, OBJ_OFFSET(Zarvo1_Profile, m_achievements), Zarvo1_Profile::ACHIEVEMENTS);
    declareStatistics(t, OBJ_OFFSET(Zarvo1_Profile, m_stats), GROUP_SIZE(general));
    // Stores maps 51 to 75 only, the same range that reachPassedMaps works on.
    declareMaps(t, OBJ_OFFSET(Zarvo1_Profile, m_maps), 51, 25);
}

void declareZarvo2(objType* t)
{
    makeNames();
    declareAchievements(t, OBJ_OFFSET(Zarvo2_Profile, m_achievements), Zarvo2_Profile::ACHIEVEMENTS);
    // This profile stores just the first four general counters, "S3" to "S6".
    declareStatistics(t, OBJ_OFFSET(Zarvo2_Profile, m_stats), 4);
    declareMaps(t, OBJ_OFFSET(Zarvo2_Profile, m_maps), 1, 25);
}

void clearStatistics(zarvoStatistics& s)
{
    s = zarvoStatistics();
}

// The first map of every level set starts reached.
void clearMaps(zarvoMapStats* maps, int count)
{
    for (int i = 0; i < count; ++i)
        maps[i] = zarvoMapStats {i % Zarvo1_Profile::MAPS_PER_SET == 0, 0, 0, 0};
}

typedef objType* RecordTypes[Zarvo_Profile::RK_COUNT];

// The level-set-2 classes the game's profile references, by kind.
const RecordTypes& zarvo1RecordTypes()
{
    // The order must follow the RK_ kinds, because takeReference and createRecords use the kind as
    // the index.
    static const RecordTypes types = {&Zarvo1_Adventure_Zarvo2::s_type, &Zarvo1_Challenge_Zarvo2::s_type,
        &Zarvo1_Survival_Zarvo2::s_type, &Zarvo1_Gauntlet_Zarvo2::s_type, &Zarvo1_Practice_Zarvo2::s_type};
    return types;
}

const RecordTypes& zarvo2RecordTypes()
{
    static const RecordTypes types = {&Zarvo2_Adventure::s_type, &Zarvo2_Challenge::s_type, &Zarvo2_Survival::s_type,
        &Zarvo2_Gauntlet::s_type, &Zarvo2_Practice::s_type};
    return types;
}

// Fills the first empty reference whose class the child is or derives from.
void takeReference(Zarvo_GameMode_Base** refs, const RecordTypes& types, Object* child)
{
    objType* type = child->getType();
    // A child fills at most one slot. A second record of a kind already held stays a child without
    // a slot.
    for (int k = 0; k < Zarvo_Profile::RK_COUNT; ++k)
        if (!refs[k] && type && type->isA(types[k])) {
            refs[k] = static_cast<Zarvo_GameMode_Base*>(child);
            return;
        }
}

void dropReference(Zarvo_GameMode_Base** refs, int count, Object* child)
{
    for (int k = 0; k < count; ++k)
        if (refs[k] == child)
            refs[k] = nullptr;
}

// Makes the missing records of one level set, then their stage tables.
void createRecords(Object* profile, Zarvo_GameMode_Base** refs, const RecordTypes& types, int32_t firstMap)
{
    // The slots are not assigned here: profile->addChild hands the new record to takeReference,
    // which writes into this same refs array. Records already present are left as they are,
    // m_lastStage included.
    for (int k = 0; k < Zarvo_Profile::RK_COUNT; ++k) {
        if (refs[k])
            continue;
        Object* record = types[k]->createFunc()();
        if (!record)
            continue;
        if (!profile->addChild(record, nullptr)) {
            // A record the profile refuses has no owner, so it is deleted here and its slot stays
            // null.
            delete record;
            continue;
        }
        if (Zarvo1_LevelRecords* levels = dynamic_cast<Zarvo1_LevelRecords*>(record))
            levels->m_lastStage = firstMap;
    }
    // Runs after the slots are filled, so loaded and new records alike get their table. An empty
    // slot fails the cast and is skipped.
    for (int k = Zarvo_Profile::RK_ADVENTURE; k <= Zarvo_Profile::RK_CHALLENGE; ++k)
        if (Zarvo_StagedRecord* staged = dynamic_cast<Zarvo_StagedRecord*>(refs[k]))
            staged->ensureStageTable();
}

// A level of a stage the progress stands in counts once it was played.
bool levelPlayed(Z1_Adventure_Difficulty* table, int stage, int level)
{
    Z1_Adventure_Difficulty::Stage* cells = table ? table->stage(stage) : nullptr;
    if (!cells || level < 1 || level > Z1_Adventure_Difficulty::LEVELS)
        return false;
    // Levels count from 1 and the cells from 0, so level 3 reads index 2. A win, a loss or a
    // positive record is enough.
    const int i = level - 1;
    return cells->wins[i] > 0 || cells->losses[i] > 0 || cells->record[i] > 0;
}

// Indexed by achievement number minus 1. An empty entry means no id, and removeAchievement passes
// over it.
const char* const kAchievementIds[Zarvo1_Profile::ACHIEVEMENTS] = {"001", "002", "003", "", "005", "006", "007", "",
    "009", "", "", "012", "", "", "", "", "017", "018", "019", "020", "021", "022", "023", "024"};

}  // namespace

// ---- the game's profile ----

objType Zarvo1_Profile::s_type("Zarvo1_Profile", &Zarvo_Profile::s_type, objCreate<Zarvo1_Profile>, declareZarvo1);

Zarvo1_Profile::Zarvo1_Profile()
{
    // The slots must start null, since takeReference fills only empty ones.
    for (auto& set : m_records)
        for (Zarvo_GameMode_Base*& record : set)
            record = nullptr;
    for (bool& a : m_achievements)
        a = false;
    clearStatistics(m_stats);
    clearMaps(m_maps, MAPS);
}

int Zarvo1_Profile::addChild(Object* child, Object* after)
{
    if (!Zarvo_Profile::addChild(child, after))
        return 0;
    // Records are filed under level set 2, and only once the base class has accepted the child.
    takeReference(m_records[2], zarvo1RecordTypes(), child);
    return 1;
}

void Zarvo1_Profile::removeChild(Object* child)
{
    // Treats the two-dimensional array as one run of slots. They are cleared before the base class
    // lets the child go, so none keeps pointing at a removed record.
    dropReference(&m_records[0][0], LEVEL_SETS * RK_COUNT, child);
    Zarvo_Profile::removeChild(child);
}

int Zarvo1_Profile::createChildren()
{
    createRecords(this, m_records[2], zarvo1RecordTypes(), 51);
    return 1;
}

Zarvo_GameMode_Base* Zarvo1_Profile::modeRecord(int levelSet, int kind) const
{
    // A bad argument and an empty slot both give null, so callers need a single check.
    if (levelSet < 0 || levelSet >= LEVEL_SETS || kind < 0 || kind >= RK_COUNT)
        return nullptr;
    return m_records[levelSet][kind];
}

zarvoMapStats* Zarvo1_Profile::mapStats(int map)
{
    return map >= 1 && map <= MAPS ? &m_maps[map - 1] : nullptr;
}

void Zarvo1_Profile::onLoaded()
{
    // The maps are brought up to date even without an attached profile; only the saving needs one.
    if (reachPassedMaps() && getProfile())
        getProfile()->saveSettings();
}

// Sets the reached flags that the records justify and returns how many were new. Stages before the
// furthest unlocked one count whole, while in the furthest stage only levels already played count.
// With furthest 4, a start at stage 1 and no win, stages 1 to 3 are marked whole and stage 4 level
// by level.
int Zarvo1_Profile::reachPassedMaps()
{
    // Only the level set the game plays keeps records and stored maps.
    const int first = 2 * MAPS_PER_SET + 1;
    // When the whole set is already reached, nothing can be added and the level maps need not be
    // loaded.
    bool allReached = true;
    for (int map = first; map < first + MAPS_PER_SET; ++map)
        allReached = allReached && m_maps[map - 1].reached;
    auto* adventure = dynamic_cast<Zarvo1_Adventure*>(m_records[2][RK_ADVENTURE]);
    auto* challenge = dynamic_cast<Zarvo1_Challenge*>(m_records[2][RK_CHALLENGE]);
    if (allReached || (!adventure && !challenge))
        return 0;
    int reached = 0;
    zarvoLevelMaps levels;
    for (int difficulty = 0; difficulty < 4; ++difficulty) {
        // The lower difficulties read the adventure record, which keeps a furthest stage for each;
        // the rest read the challenge record, which keeps one. A missing record skips its
        // difficulties.
        const bool adventureGame = difficulty < Zarvo1_Adventure::DIFFICULTIES;
        Zarvo_StagedRecord* record = adventureGame ? static_cast<Zarvo_StagedRecord*>(adventure) : challenge;
        if (!record || !levels.loadDifficulty(difficulty))
            continue;
        const int furthest = adventureGame ? adventure->m_maxUnlockedStage[difficulty] : challenge->m_maxUnlockedStage;
        // "S11" on: games of the level set won at each difficulty.
        const bool won = m_stats.general[8 + difficulty] > 0;
        // A won difficulty opens its stages to the end. Otherwise the furthest stage is capped at
        // the final one.
        const int last = won ? levels.finalStage() : (furthest < levels.finalStage() ? furthest : levels.finalStage());
        for (int stage = levels.startStage(); stage <= last; ++stage) {
            const bool passed = won || stage < furthest;
            for (int level = 1; level <= Z1_Adventure_Difficulty::LEVELS; ++level) {
                if (!passed && !levelPlayed(record->stageTable(), stage, level))
                    continue;
                const int map = levels.mapOf(stage, level);
                // No map at this level ends the stage, and the search goes on with the next stage.
                if (map == zarvoLevelMaps::NO_LEVEL)
                    break;
                // Maps of earlier sets are ignored, and mapStats gives null beyond the table. A
                // map shared by several difficulties is counted once, because its flag is set by
                // then.
                zarvoMapStats* stats = map >= first ? mapStats(map) : nullptr;
                if (stats && !stats->reached) {
                    stats->reached = true;
                    ++reached;
                }
            }
        }
    }
    return reached;
}

void Zarvo1_Profile::clearHighScores()
{
    for (auto& set : m_records)
        for (Zarvo_GameMode_Base* record : set)
            if (record)
                record->clearHighScores();
}

const char* Zarvo1_Profile::s_achievementId(int achievement)
{
    return achievement >= 1 && achievement <= ACHIEVEMENTS ? kAchievementIds[achievement - 1] : "";
}

const char* Zarvo1_Profile::s_leaderboard(int levelSet)
{
    return levelSet == 2 ? "001" : "";
}

// Sets the flag of the matching achievement, ignoring case, once percent reaches 100; a lower
// value leaves it alone. The base class gets the call either way.
void Zarvo1_Profile::removeAchievement(const char* name, float percent)
{
    for (int i = 0; name && i < ACHIEVEMENTS; ++i)
        if (*kAchievementIds[i] && strcasecmp(kAchievementIds[i], name) == 0 && percent >= 100.0f)
            m_achievements[i] = true;
    Zarvo_Profile::removeAchievement(name, percent);
}

void Zarvo1_Profile::reportLeaderboardScores()
{
    // Each level set reports one score, the better of challenge and adventure: 1200 and 900 submit
    // 1200. A set without records, or with only zero scores, submits nothing.
    for (int set = 0; set < LEVEL_SETS; ++set) {
        int64_t best = 0;
        for (int kind : {RK_CHALLENGE, RK_ADVENTURE})
            if (const Zarvo_GameMode_Base* record = m_records[set][kind])
                best = record->bestScore() > best ? record->bestScore() : best;
        if (best != 0)
            submitScore(s_leaderboard(set), best);
    }
}

void Zarvo1_Profile::reportAchievements()
{
    for (int i = 0; i < ACHIEVEMENTS; ++i)
        if (m_achievements[i])
            submitAchievement(kAchievementIds[i], 100.0f);
}

// ---- the smaller profile ----

objType Zarvo2_Profile::s_type("Zarvo2_Profile", &Zarvo_Profile::s_type, objCreate<Zarvo2_Profile>, declareZarvo2);

Zarvo2_Profile::Zarvo2_Profile()
{
    for (Zarvo_GameMode_Base*& record : m_records)
        record = nullptr;
    for (bool& a : m_achievements)
        a = false;
    clearStatistics(m_stats);
    clearMaps(m_maps, MAPS);
}

int Zarvo2_Profile::addChild(Object* child, Object* after)
{
    if (!Zarvo_Profile::addChild(child, after))
        return 0;
    // This profile has a single row of slots, with no level set to choose.
    takeReference(m_records, zarvo2RecordTypes(), child);
    return 1;
}

void Zarvo2_Profile::removeChild(Object* child)
{
    dropReference(m_records, RK_COUNT, child);
    Zarvo_Profile::removeChild(child);
}

int Zarvo2_Profile::createChildren()
{
    // New level records start at map 1 here, against 51 in the larger profile.
    createRecords(this, m_records, zarvo2RecordTypes(), 1);
    return 1;
}

Zarvo_GameMode_Base* Zarvo2_Profile::modeRecord(int levelSet, int kind) const
{
    (void)levelSet;
    // The level set makes no difference to the result; only the kind is checked.
    return kind >= 0 && kind < RK_COUNT ? m_records[kind] : nullptr;
}

zarvoMapStats* Zarvo2_Profile::mapStats(int map)
{
    return map >= 1 && map <= MAPS ? &m_maps[map - 1] : nullptr;
}
