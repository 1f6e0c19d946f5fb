/*
 * Turns game-server events into changes on one player's profile settings and reads totals back out
 * of them. The methods look the profile up afresh through settings(), so a newly bound profile
 * takes effect at the next call, and a missing one gives a neutral answer or no change. Mode
 * records are reached by a level set and a record kind worked out from the game mode. Values are
 * changed in place first; save() then queues the file and keeps the ticket that lastSaveWritten()
 * and lastSaveWrittenYet() ask about. The run tally stands apart from profiles and counts without
 * one.
 */
#include "game/server/gameserverprofile_zarvo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/runtime/engine.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/runtime/writequeue.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/shared/gamemode.h"

// ---- the run's tally ----

gameRunTally& gameRunTally::s_get()
{
    // One tally serves the whole process: each caller gets the same object, so counts from several
    // servers add up, and nothing here sets it back to zero.
    static gameRunTally tally = {0, 0, 0, 0, 0, 0};
    return tally;
}

int gameRunTally::s_format(char* out, int size)
{
    // snprintf returns the length the full line needs, so a result of size or more means the text
    // was cut. The cast is there because %lld wants a long long, which int64_t is not on every
    // platform.
    const gameRunTally& t = s_get();
    return snprintf(out, size, "autoplay: levels %d won %d lost %d shots %d collapses %d score %lld", t.levels, t.won,
        t.lost, t.shots, t.collapses, static_cast<long long>(t.score));
}

void gameServerProfile_Zarvo::s_keepClassesLinked()
{
    // Taking the address of each s_type makes the linker pull in the object file that defines it.
    // A record class that nothing else refers to needs an entry here as well.
    objType::s_keepLinked({&Zarvo1_Profile::s_type, &Zarvo2_Profile::s_type, &Zarvo1_Adventure_ZarvoKT::s_type,
        &Zarvo1_Challenge_ZarvoKT::s_type, &Zarvo1_Survival_ZarvoKT::s_type, &Zarvo1_Gauntlet_ZarvoKT::s_type,
        &Zarvo1_Practice_ZarvoKT::s_type, &Zarvo1_Survival::s_type, &Zarvo1_Gauntlet::s_type, &Zarvo1_Practice::s_type,
        &Zarvo2_Adventure::s_type, &Zarvo2_Challenge::s_type, &Zarvo2_Survival::s_type, &Zarvo2_Gauntlet::s_type,
        &Zarvo2_Practice::s_type, &Adventure_Difficulty::s_type});
}

// ---- lookups ----

namespace {

// The record kind of a game mode: adventure, gauntlet, survival, practice;
// the adventure modes at difficulty 3 are the challenge.
int recordKind(int gameMode, int difficulty)
{
    // Indexed by the mode's kind, so the order must follow the GMK_ constants.
    static const int kinds[4] = {Zarvo_Profile::RK_ADVENTURE, Zarvo_Profile::RK_GAUNTLET, Zarvo_Profile::RK_SURVIVAL,
        Zarvo_Profile::RK_PRACTICE};
    // An invalid mode counts as adventure, which also keeps the index inside the table.
    const int kind = kinds[gameModeValid(gameMode) ? gameModeKindOf(gameMode) : GMK_ADVENTURE];
    return (kind == Zarvo_Profile::RK_ADVENTURE && difficulty == GAME_CHALLENGE_DIFFICULTY)
        ? Zarvo_Profile::RK_CHALLENGE
        : kind;
}

// The player's adventure record of the level set, the player's own one
// when none is given.
Zarvo1_Adventure* adventureRecord(Zarvo_Profile* p, int levelSet = -1)
{
    // A missing record and a record of another class both come out as null, so callers have one
    // case to test.
    return p ? dynamic_cast<Zarvo1_Adventure*>(
                   p->modeRecord(levelSet < 0 ? p->m_levelSet : levelSet, Zarvo_Profile::RK_ADVENTURE))
             : nullptr;
}

Zarvo1_Challenge* challengeRecord(Zarvo_Profile* p)
{
    return p ? dynamic_cast<Zarvo1_Challenge*>(p->modeRecord(p->m_levelSet, Zarvo_Profile::RK_CHALLENGE)) : nullptr;
}

Z1_Adventure_Difficulty* stageTable(Zarvo_Profile* p, int difficulty)
{
    // Difficulties 0 to 2 share the adventure record's table and 3 has the challenge record's. The
    // casts to the common base give both branches one type.
    if (!p || difficulty < 0 || difficulty > 3)
        return nullptr;
    Zarvo_StagedRecord* record = difficulty == 3 ? static_cast<Zarvo_StagedRecord*>(challengeRecord(p))
                                                 : static_cast<Zarvo_StagedRecord*>(adventureRecord(p));
    return record ? record->stageTable() : nullptr;
}

Zarvo1_LevelRecords* levelRecords(Zarvo_Profile* p, int gameMode, int levelSet)
{
    // The mode only picks the kind here; the level set is the caller's choice and need not be the
    // mode's own.
    const int kind = recordKind(gameMode, 0);
    return p ? dynamic_cast<Zarvo1_LevelRecords*>(p->modeRecord(levelSet, kind)) : nullptr;
}

}  // namespace

Profile* gameServerProfile_Zarvo::currentProfile() const
{
    Engine* engine = Engine::s_instance();
    // A list given to the constructor wins over the engine's, and without either there is no
    // profile.
    ProfileList* list = m_list ? m_list : (engine ? engine->profileList() : nullptr);
    if (!list)
        return nullptr;
    Profile* anyBound = nullptr;
    for (const ObjectNode* n = list->firstChildNode(); n; n = n->next) {
        Profile* profile = dynamic_cast<Profile*>(n->child);
        // A negative client number means the profile is bound to nobody, so it can't even serve as
        // the fallback.
        if (!profile || profile->getClient() < 0)
            continue;
        if (profile->getClient() == m_clientId)
            return profile;
        // Keeps the first bound profile and goes on looking for an exact match. With m_clientId 0
        // and profiles bound to -1, 2 and 1, the one bound to 2 is returned.
        anyBound = anyBound ? anyBound : profile;
    }
    return anyBound;
}

Zarvo_Profile* gameServerProfile_Zarvo::settings() const
{
    Profile* profile = currentProfile();
    // Settings of another class give null too, so such a profile is treated like no profile at
    // all.
    return profile ? dynamic_cast<Zarvo_Profile*>(profile->getSettings()) : nullptr;
}

// ---- options ----

float gameServerProfile_Zarvo::getTimeScale()
{
    Zarvo_Profile* p = settings();
    // A scale of 1 leaves the game's speed as it is.
    return p ? p->m_timeScale : 1.0f;
}

int gameServerProfile_Zarvo::getLevelSet()
{
    Zarvo_Profile* p = settings();
    // Only 0 to 2 are passed on; a stored 3 or -1 is answered as 0.
    return (p && p->m_levelSet >= 0 && p->m_levelSet <= 2) ? p->m_levelSet : 0;
}

int gameServerProfile_Zarvo::hasCheat(const char* name)
{
    Zarvo_Profile* p = settings();
    return p ? p->hasCheat(name) : 0;
}

int gameServerProfile_Zarvo::getAutoplay()
{
    Zarvo_Profile* p = settings();
    return (p && p->m_autoplay) ? 1 : 0;
}

// ---- statistics ----

void gameServerProfile_Zarvo::addStatistic(const char* group, const char* key, float amount)
{
    // The tally is updated before the profile is looked up, so shots and collapses count without
    // one. The casts drop fractions: an amount of 1.9 adds 1.
    gameRunTally& tally = gameRunTally::s_get();
    if (std::strcmp(group, "Accuracy") == 0 && std::strcmp(key, "S1") == 0)
        tally.shots += static_cast<int>(amount);
    else if (std::strcmp(group, "Bonuses") == 0 && std::strcmp(key, "S6") == 0)
        tally.collapses += static_cast<int>(amount);
    if (Zarvo_Profile* p = settings())
        p->changeStatistic(group, key, amount, 0);
}

void gameServerProfile_Zarvo::raiseStatistic(const char* group, const char* key, float value)
{
    // Differs from addStatistic() in the last argument, 1 in place of 0, and in leaving the run
    // tally alone.
    if (Zarvo_Profile* p = settings())
        p->changeStatistic(group, key, value, 1);
}

void gameServerProfile_Zarvo::addLifetimeScore(int64_t amount)
{
    // The score travels as a double because a float can't hold every whole number above 16777216,
    // while a double is exact up to 2 to the power 53.
    gameRunTally::s_get().score += amount;
    if (Zarvo_Profile* p = settings())
        p->changeStatistic("General", "S1", static_cast<double>(amount), 0);
}

int64_t gameServerProfile_Zarvo::lifetimeScore()
{
    Zarvo_Profile* p = settings();
    // -1 says there are no statistics, which keeps a real score of 0 distinct from a missing one.
    return p && p->statistics() ? p->statistics()->lifetimeScore : -1;
}

int gameServerProfile_Zarvo::raiseLifetimeScore(int64_t total)
{
    // A missing profile shows up as -1 and returns here, which is why settings() is used below
    // without a null test. With 500 stored, a total of 450 returns 0 and 700 is passed on and
    // returns 1.
    const int64_t now = lifetimeScore();
    if (now < 0 || total <= now)
        return 0;
    settings()->changeStatistic("General", "S1", static_cast<double>(total), 1);
    return 1;
}

namespace {

// The statistics but the lifetime score, in the order of their words: the
// play time first (a float's bits), then every counter.
struct StatisticCounters {
    // Points into the live statistics, so writing through it changes the profile's own counters.
    int32_t* at;
    size_t count;
};

std::vector<StatisticCounters> countersOf(zarvoStatistics& s)
{
    // This order is the layout of the word list. Moving, inserting or resizing a group shifts the
    // words after it, and raiseStatistics() would then compare a list made earlier with the wrong
    // counters.
    return {{s.general, std::size(s.general)}, {s.lives, std::size(s.lives)}, {s.accuracy, std::size(s.accuracy)},
        {s.bonuses, std::size(s.bonuses)}, {s.treasure, std::size(s.treasure)},
        {s.sphereGroups, std::size(s.sphereGroups)}, {s.spheresDestroyed, std::size(s.spheresDestroyed)},
        {s.powerups, std::size(s.powerups)}};
}

}  // namespace

std::vector<uint32_t> gameServerProfile_Zarvo::statisticWords()
{
    // Without statistics the list is empty, which raiseStatistics() takes as nothing to merge.
    Zarvo_Profile* p = settings();
    zarvoStatistics* s = p ? p->statistics() : nullptr;
    if (!s)
        return {};
    std::vector<uint32_t> words(1);
    // Copies the bits unchanged; a cast to an integer would turn 12.5 into 12.
    std::memcpy(&words[0], &s->playTime, sizeof(uint32_t));
    for (const StatisticCounters& c : countersOf(*s))
        for (size_t i = 0; i < c.count; ++i)
            words.push_back(static_cast<uint32_t>(c.at[i]));
    return words;
}

// Every statistic only grows: the larger of the two counts all either saw.
int gameServerProfile_Zarvo::raiseStatistics(const std::vector<uint32_t>& words)
{
    // Reads the layout statisticWords() writes. Stored counters 5 and 9 against words 7 and 4
    // become 7 and 9, and the answer is 1. Merging the same words again changes nothing and
    // answers 0. Nothing is saved here, so the answer tells the caller whether there is something
    // to write.
    Zarvo_Profile* p = settings();
    zarvoStatistics* s = p ? p->statistics() : nullptr;
    if (!s || words.empty())
        return 0;
    int raised = 0;
    float playTime;
    std::memcpy(&playTime, &words[0], sizeof(playTime));
    // A bit pattern that is not a number fails this comparison and leaves the stored time alone.
    if (playTime > s->playTime) {
        s->playTime = playTime;
        raised = 1;
    }
    size_t next = 1;
    // A list shorter than the layout raises the counters it reaches and leaves the others; surplus
    // words are ignored.
    for (const StatisticCounters& c : countersOf(*s))
        for (size_t i = 0; i < c.count && next < words.size(); ++i, ++next)
            if (static_cast<int32_t>(words[next]) > c.at[i]) {
                c.at[i] = static_cast<int32_t>(words[next]);
                raised = 1;
            }
    return raised;
}

// ---- records ----

int32_t gameServerProfile_Zarvo::takeGameNumber(int gameMode)
{
    m_gameMode = gameMode;
    Zarvo_Profile* p = settings();
    // The record is that of the mode's own level set, whichever set the player has chosen.
    // Difficulty 0 keeps adventure modes on the adventure record, so all their difficulties draw
    // from one number sequence.
    Zarvo_GameMode_Base* record = p ? p->modeRecord(gameModeLevelSet(gameMode), recordKind(gameMode, 0)) : nullptr;
    if (!record)
        return 0;
    // A damaged counter can fall back to a won game's number: the next game
    // would take that game's win, and its end, for its own, counted already.
    if (const Zarvo1_Adventure* a = dynamic_cast<const Zarvo1_Adventure*>(record)) {
        // With a won game 7, an ended game 5 and a counter of 6, the counter moves to 8, so this
        // game gets 8 and 9 is left for the next. The INT32_MAX test keeps last + 1 from
        // overflowing.
        const int32_t last = a->m_wonGame > a->m_endedGame ? a->m_wonGame : a->m_endedGame;
        if (last >= record->m_gameId && last < INT32_MAX)
            record->m_gameId = last + 1;
    }
    return record->m_gameId++;
}

// The game's win, counted by the client, marked the game; its bonus goes
// into the total once.
int gameServerProfile_Zarvo::takeLivesBonus(int32_t gameNumber, int difficulty)
{
    Zarvo1_Adventure* a = adventureRecord(settings());
    // A game that is not the marked win gets 1 on every call, and nothing is remembered for it.
    if (!a || !a->isWonGame(gameNumber, difficulty))
        return 1;
    if (a->m_wonGameBonus)
        return 0;
    // Set before the first 1 is returned, so a second call for the same won game gets 0.
    a->m_wonGameBonus = true;
    return 1;
}

int gameServerProfile_Zarvo::isEndedGame(int gameMode, int32_t gameNumber, int difficulty)
{
    // The mode's own level set, which need not be the player's.
    const Zarvo1_Adventure* a =
        gameModeIsAdventure(gameMode) ? adventureRecord(settings(), gameModeLevelSet(gameMode)) : nullptr;
    // Modes other than adventure have no such mark here and always answer 0.
    return a && a->isEndedGame(gameNumber, difficulty) ? 1 : 0;
}

void gameServerProfile_Zarvo::markMapVisited(int mapId)
{
    Zarvo_Profile* p = settings();
    // Changes memory only, as addMapPlay() does; the mark reaches the file with a later save.
    if (zarvoMapStats* map = p ? p->mapStats(mapId) : nullptr)
        map->reached = true;
}

void gameServerProfile_Zarvo::addMapPlay(int mapId)
{
    Zarvo_Profile* p = settings();
    if (zarvoMapStats* map = p ? p->mapStats(mapId) : nullptr)
        ++map->plays;
}

void gameServerProfile_Zarvo::onLevelStarted(int gameMode, int difficulty, int stage, int level)
{
    m_gameMode = gameMode;
    // Counted before the profile is looked up, so the run's line is right without a profile.
    ++gameRunTally::s_get().levels;
    Zarvo_Profile* p = settings();
    Zarvo_GameMode_Base* record = p ? p->modeRecord(gameModeLevelSet(gameMode), recordKind(gameMode, 0)) : nullptr;
    if (record) {
        // setResumePoint() uses these two fields for its place as well, so each level start
        // overwrites it.
        record->m_lastPlayedStage = stage;
        record->m_lastPlayedLevel = level;
    }
    // The last level played is now another difficulty's: a resume point
    // left at one difficulty no longer says where that one stood.
    Zarvo1_Adventure* adventure = dynamic_cast<Zarvo1_Adventure*>(record);
    // A resume point left at difficulty 2 is dropped when a level starts at 0 and survives a start
    // at 2.
    if (adventure && adventure->m_resume && adventure->m_resumeDifficulty != difficulty)
        adventure->m_resume = false;
}

void gameServerProfile_Zarvo::recordLevelResult(int gameMode, int difficulty, int stage, int level, int mapId, int won)
{
    gameRunTally& tally = gameRunTally::s_get();
    // The conditional yields the counter itself, not a copy, so the increment lands in the tally.
    // Calling keepEarlierLevelResult() directly stores a result without counting it in this run.
    ++(won ? tally.won : tally.lost);
    keepEarlierLevelResult(gameMode, difficulty, stage, level, mapId, won);
}

int gameServerProfile_Zarvo::levelResultCount(int gameMode, int difficulty, int stage, int level, int mapId, int won)
{
    Zarvo_Profile* p = settings();
    if (!p)
        return -1;
    // -1 stands until a counter is found. A level cell of 2 and a map count of 5 give 7, the map
    // alone gives 5, and neither gives -1.
    int count = -1;
    Z1_Adventure_Difficulty* table = p->stageTableFor(gameMode, difficulty);
    const auto column = won ? &Z1_Adventure_Difficulty::Stage::wins : &Z1_Adventure_Difficulty::Stage::losses;
    if (const int32_t* cell = table ? table->cell(column, stage, level) : nullptr)
        count = *cell;
    // The -1 must become 0 before the map's count is added, or the sum would be one short.
    if (const zarvoMapStats* map = p->mapStats(mapId))
        count = (count < 0 ? 0 : count) + (won ? map->wins : map->losses);
    return count;
}

int gameServerProfile_Zarvo::levelResultShare(const gamePendingResult& a, const gamePendingResult& b)
{
    Zarvo_Profile* p = settings();
    // Wins and losses are kept in separate counters, so results of different kinds have none in
    // common.
    if (!p || a.kind != b.kind)
        return 0;
    int share = 0;
    // The count is the level's cell plus its map's: a result moves each it shares.
    Z1_Adventure_Difficulty* table = p->stageTableFor(a.gameMode, a.difficulty);
    const auto column =
        a.kind == RESULT_WON ? &Z1_Adventure_Difficulty::Stage::wins : &Z1_Adventure_Difficulty::Stage::losses;
    // Comparing table pointers treats two modes or difficulties as one when they lead to the same
    // table. Two results for the same level and map share 2, and for the same map at different
    // levels 1.
    if (table && table == p->stageTableFor(b.gameMode, b.difficulty) && a.stage == b.stage && a.level == b.level &&
        table->cell(column, a.stage, a.level))
        ++share;
    if (a.mapId == b.mapId && p->mapStats(a.mapId))
        ++share;
    return share;
}

void gameServerProfile_Zarvo::keepEarlierLevelResult(
    int gameMode, int difficulty, int stage, int level, int mapId, int won)
{
    Zarvo_Profile* p = settings();
    if (!p)
        return;
    // The level's table and the map's statistics are updated separately, so a result still counts
    // in one when the other has no place for it.
    if (won)
        p->addLevelWin(gameMode, difficulty, stage, level);
    else
        p->addLevelLoss(gameMode, difficulty, stage, level);
    if (zarvoMapStats* map = p->mapStats(mapId))
        ++(won ? map->wins : map->losses);
    // A run may end before the next level loads; the result must not wait for it.
    save();
}

void gameServerProfile_Zarvo::setCurrentStage(int difficulty, int stage)
{
    Zarvo_Profile* p = settings();
    // Difficulty 3 has a single value in the challenge record; the lower ones index an array,
    // hence the range test. The stage is simply overwritten and may go down, unlike in
    // raiseBestStage().
    if (difficulty == 3) {
        if (Zarvo1_Challenge* c = challengeRecord(p))
            c->m_progressStage = stage;
    } else if (Zarvo1_Adventure* a = adventureRecord(p)) {
        if (difficulty >= 0 && difficulty < Zarvo1_Adventure::DIFFICULTIES)
            a->m_progressStage[difficulty] = stage;
    }
}

void gameServerProfile_Zarvo::raiseBestStage(int difficulty, int stage)
{
    Zarvo_Profile* p = settings();
    if (difficulty == 3) {
        if (Zarvo1_Challenge* c = challengeRecord(p))
            c->m_maxUnlockedStage = stage > c->m_maxUnlockedStage ? stage : c->m_maxUnlockedStage;
    } else if (Zarvo1_Adventure* a = adventureRecord(p)) {
        // Only a higher stage is stored: with 6 unlocked, a call with 4 leaves 6.
        if (difficulty >= 0 && difficulty < Zarvo1_Adventure::DIFFICULTIES && stage > a->m_maxUnlockedStage[difficulty])
            a->m_maxUnlockedStage[difficulty] = stage;
    }
}

void gameServerProfile_Zarvo::unlockLevel(int difficulty, int stage, int level)
{
    Z1_Adventure_Difficulty* table = stageTable(settings(), difficulty);
    int32_t* best = table ? table->cell(&Z1_Adventure_Difficulty::Stage::record, stage, level) : nullptr;
    // A negative cell marks a level not yet unlocked, and 0 one unlocked without a score. A score
    // already there is kept, so unlocking twice does no harm.
    if (best && *best < 0)
        *best = 0;
}

void gameServerProfile_Zarvo::raiseLevelBestScore(int difficulty, int stage, int level, int32_t score)
{
    Z1_Adventure_Difficulty* table = stageTable(settings(), difficulty);
    int32_t* best = table ? table->cell(&Z1_Adventure_Difficulty::Stage::record, stage, level) : nullptr;
    // A locked level's negative cell is below any score from 0 up, so storing a score also unlocks
    // it.
    if (best && static_cast<int64_t>(score) > static_cast<int64_t>(*best))
        *best = score;
}

void gameServerProfile_Zarvo::setResumePoint(int difficulty, int stage, int level)
{
    if (Zarvo1_Adventure* a = adventureRecord(settings())) {
        // The place is only good for resuming while m_resume is set, and then only at
        // m_resumeDifficulty; onLevelStarted() clears the flag when another difficulty is played.
        a->m_lastPlayedStage = stage;
        a->m_lastPlayedLevel = level;
        a->m_resume = true;
        a->m_resumeDifficulty = difficulty;
    }
}

int gameServerProfile_Zarvo::getModeLevelRecord(int gameMode, int levelSet, int index, gameModeLevelRecord* entry)
{
    Zarvo1_LevelRecords* r = levelRecords(settings(), gameMode, levelSet);
    // On a 0 answer the entry is left untouched, so the caller must not read it.
    if (!r || index < 0 || index >= Zarvo1_LevelRecords::MAPS || !entry)
        return 0;
    entry->score = r->m_recordScore[index];
    entry->level = r->m_recordLevel[index];
    return 1;
}

void gameServerProfile_Zarvo::setModeLevelRecord(
    int gameMode, int levelSet, int index, const gameModeLevelRecord& entry)
{
    Zarvo1_LevelRecords* r = levelRecords(settings(), gameMode, levelSet);
    if (!r || index < 0 || index >= Zarvo1_LevelRecords::MAPS)
        return;
    // Overwrites without comparing, so a lower score replaces a higher one; a caller that wants
    // the best must read the record first.
    r->m_recordScore[index] = entry.score;
    r->m_recordLevel[index] = entry.level;
}

// ---- scores and saving ----

// Written by the file writer behind the saves queued before it: a level's
// start and result wait for no disk.
void gameServerProfile_Zarvo::save()
{
    // The answer and the ticket belong together: a ticket of 0 can mean nothing to write or a
    // refusal, and only the answer tells which.
    m_lastQueued = queueSave(&m_lastSave);
}

int gameServerProfile_Zarvo::lastSaveWritten()
{
    // No ticket means no write to wait for, so the answer from queueing stands: 1 without a
    // profile or for a visitor, 0 for a refusal.
    if (!m_lastSave)
        return m_lastQueued;
    // The queue is emptied first because the poll below answers 0 for a save still waiting.
    WriteQueue::s_drain();
    return lastSaveWrittenYet();
}

int gameServerProfile_Zarvo::lastSaveWrittenYet()
{
    int written = 0;
    // 0 covers a pending save, a failed one and no ticket at all, so it is not proof of failure by
    // itself.
    return m_lastSave && WriteQueue::s_poll(m_lastSave, &written) && written ? 1 : 0;
}

int gameServerProfile_Zarvo::queueSave(uint32_t* ticket)
{
    *ticket = 0;
    Profile* profile = currentProfile();
    if (!profile)
        return 1;
    // A visitor's file is never written: there is nothing to wait for.
    *ticket = profile->queueSaveSettings();
    // 1 with a ticket means queued, 1 without one means there was nothing to write, and 0 means a
    // save that should have been queued was not.
    return *ticket || profile->m_temporary ? 1 : 0;
}

int gameServerProfile_Zarvo::keepsRecords()
{
    Profile* profile = currentProfile();
    // Having no profile counts as yes, in line with queueSave(), which also answers 1 then.
    return !profile || profile->canWriteFile() ? 1 : 0;
}

// Running scores leave the profile alone; the lifetime total moves through addLifetimeScore() and
// raiseLifetimeScore().
void gameServerProfile_Zarvo::onScoreChanged(int, int64_t) { }

// The game client puts a finished game into the player's high scores; a
// second entry here would count every game twice.
void gameServerProfile_Zarvo::onFinalScore(int, int64_t) { }

void gameServerProfile_Zarvo::commitScores()
{
    // The other methods have already put their values into the settings, so committing is just a
    // save.
    save();
}
