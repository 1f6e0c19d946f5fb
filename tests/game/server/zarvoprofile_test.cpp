// The game's profile classes and records, and the server keeping its
// results in them through the profile files of the documents folder.
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/random.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/profilelist.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/server/gameserverprofile_zarvo.h"
#include "platform/app/bundle.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/server/levelplayer.h"
#include "tests/game/server/playfixture.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

std::vector<uint32_t> wideName(const std::string& text)
{
    std::vector<uint32_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// The server fixture with a documents folder of its own and the type table.
class GameProfileTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "gprofile-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_home = pattern;
        setenv("ZARVO2_HOME", m_home.c_str(), 1);
        pa::Bundle::overridePath(m_home);
        ASSERT_EQ(1, ps_initPlatform());
        objType::s_buildTypeTable();
    }

    void TearDown() override
    {
        if (m_game)
            m_game->shutdown();
        m_game.reset();
        objType::s_destroyTypeTable();
        pa::Bundle::overridePath("");
        setenv("ZARVO2_HOME", ".", 1);
        ps_initPlatform();
        unsetenv("ZARVO2_HOME");
        std::error_code ec;
        fs::remove_all(m_home, ec);
        ServerTest::TearDown();
    }

    // A list of game profiles loaded from the documents folder.
    std::unique_ptr<ProfileList> loadList()
    {
        std::unique_ptr<ProfileList> list(new ProfileList());
        list->load();
        list->setSettingsType(&Zarvo1_Profile::s_type);
        return list;
    }

    // Bob, the first player, with progress in his file: wins and a loss in
    // the adventure's first stage, a win in its second, and shots counted.
    void writeBobsProgress()
    {
        std::unique_ptr<ProfileList> list = loadList();
        Profile* bob = list->createProfile(wideName("Bob").data());
        Zarvo1_Profile* s = settingsOf(bob);
        ASSERT_NE(nullptr, s);
        auto* adventure = static_cast<Zarvo1_Adventure*>(s->m_records[2][Zarvo_Profile::RK_ADVENTURE]);
        adventure->stageTable()->m_stages[0].wins[0] = 3;
        adventure->stageTable()->m_stages[0].losses[0] = 4;
        adventure->stageTable()->m_stages[1].wins[0] = 2;
        adventure->m_progressStage[0] = 2;
        s->m_stats.accuracy[0] = 50;
        s->m_stats.accuracy[2] = 7;
        ASSERT_EQ(1, bob->saveSettings());
    }

    // Bob's progress, then more of it as edit makes it, saved.
    void writeBobsProgress(const std::function<void(Zarvo1_Profile*)>& edit)
    {
        ASSERT_NO_FATAL_FAILURE(writeBobsProgress());
        std::unique_ptr<ProfileList> list = loadList();
        Profile* bob = list->findProfile(wideName("Bob").data());
        ASSERT_NE(nullptr, settingsOf(bob));
        edit(settingsOf(bob));
        ASSERT_EQ(1, bob->saveSettings());
    }

    // Bob's file written as damaged and loaded twice: the first load keeps
    // every record, writes back the file as it was whole, keeps the damaged
    // one aside and tells Bob; the second reads it without a word.
    void expectEveryRecordKept(const fs::path& file, const std::string& whole, const std::string& damaged)
    {
        writeText(file, damaged);
        fs::remove(file.string() + ".damaged");
        const size_t toldBefore = ProfileFile::s_damageCount();
        for (int load = 0; load < 2; ++load) {
            std::unique_ptr<ProfileList> list = loadList();
            ASSERT_NE(nullptr, settingsOf(list->findProfile(wideName("Bob").data())));
            EXPECT_TRUE(whole == readText(file)) << "load " << load << ": every record kept";
        }
        EXPECT_EQ(toldBefore + 1, ProfileFile::s_damageCount()) << "told once, at the first load";
        ProfileFile::Damage told;
        ASSERT_TRUE(ProfileFile::s_damage(toldBefore, &told));
        EXPECT_EQ(ProfileFile::PROFILE_PARTLY_KEPT, told.kind);
        EXPECT_EQ("Bob", told.owner);
        EXPECT_TRUE(damaged == readText(file.string() + ".damaged")) << "kept aside as it was";
    }

    static Zarvo1_Profile* settingsOf(Profile* profile)
    {
        return profile ? dynamic_cast<Zarvo1_Profile*>(profile->getSettings()) : nullptr;
    }

    std::string m_home;
    std::unique_ptr<gameServer_Zarvo> m_game;
    LevelOutcome m_result = STILL_PLAYING;
};

TEST_F(GameProfileTest, FreshSettingsHoldEveryRecordInMemoryAndInTheFile)
{
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<ProfileList> list = loadList();
        Profile* ann =
            pass == 0 ? list->createProfile(wideName("Ann").data()) : list->findProfile(wideName("Ann").data());
        Zarvo1_Profile* s = settingsOf(ann);
        ASSERT_NE(nullptr, s) << "pass " << pass;
        for (int set = 0; set < 2; ++set)
            for (int kind = 0; kind < Zarvo_Profile::RK_COUNT; ++kind)
                EXPECT_EQ(nullptr, s->m_records[set][kind]) << "only level set 2 is referenced";
        EXPECT_TRUE(s->m_records[2][Zarvo_Profile::RK_ADVENTURE]->getType()->isA(&Zarvo1_Adventure_Zarvo2::s_type));
        EXPECT_TRUE(s->m_records[2][Zarvo_Profile::RK_PRACTICE]->getType()->isA(&Zarvo1_Practice_Zarvo2::s_type));
        auto* adventure = static_cast<Zarvo1_Adventure*>(s->m_records[2][Zarvo_Profile::RK_ADVENTURE]);
        auto* challenge = static_cast<Zarvo1_Challenge*>(s->m_records[2][Zarvo_Profile::RK_CHALLENGE]);
        ASSERT_NE(nullptr, adventure->stageTable());
        ASSERT_NE(nullptr, challenge->stageTable());
        EXPECT_STREQ("Records", adventure->stageTable()->getName());
        EXPECT_STREQ("Insane", challenge->stageTable()->getName());
        EXPECT_EQ(0, adventure->stageTable()->m_stages[0].record[0]);
        EXPECT_EQ(-1, adventure->stageTable()->m_stages[0].record[1]);
        EXPECT_EQ(-1, adventure->stageTable()->m_stages[13].record[10]);
        EXPECT_EQ(51, static_cast<Zarvo1_LevelRecords*>(s->m_records[2][Zarvo_Profile::RK_SURVIVAL])->m_lastStage);
        EXPECT_TRUE(s->getMapStats(51)->reached);
        EXPECT_FALSE(s->getMapStats(52)->reached);
        EXPECT_EQ(nullptr, s->getMapStats(0));
        EXPECT_EQ(nullptr, s->getMapStats(76));
        EXPECT_EQ(5, s->childCount()) << "a reload adds no second set of records, pass " << pass;
        EXPECT_EQ(2, s->m_levelSet);
    }
}

TEST_F(GameProfileTest, WinsAndLossesCountOnlyInAdventureModes)
{
    std::unique_ptr<ProfileList> list = loadList();
    Zarvo1_Profile* s = settingsOf(list->createProfile(wideName("Bo").data()));
    ASSERT_NE(nullptr, s);
    const struct {
        int mode, difficulty, stage, level;
        int counted;  // 0 nowhere, 1 adventure table, 2 challenge table
    } cases[] = {{8, 0, 1, 2, 1}, {8, 1, 1, 2, 1}, {8, 2, 1, 2, 1}, {8, 3, 1, 2, 2}, {9, 0, 1, 2, 0}, {0, 0, 1, 2, 0},
        {8, 4, 1, 2, 0}};
    for (const auto& c : cases)
        s->addLevelWin(c.mode, c.difficulty, c.stage, c.level);
    s->addLevelLoss(8, 1, 2, 3);
    auto* adventure = static_cast<Zarvo1_Adventure*>(s->m_records[2][Zarvo_Profile::RK_ADVENTURE]);
    auto* challenge = static_cast<Zarvo1_Challenge*>(s->m_records[2][Zarvo_Profile::RK_CHALLENGE]);
    EXPECT_EQ(3, adventure->stageTable()->m_stages[0].wins[1]) << "the three difficulties share one table";
    EXPECT_EQ(1, challenge->stageTable()->m_stages[0].wins[1]);
    EXPECT_EQ(3, s->getLevelWins(8, 2, 1, 2));
    EXPECT_EQ(1, s->getLevelLosses(8, 0, 2, 3));
    EXPECT_EQ(0, s->getLevelWins(1, 0, 1, 2)) << "a gauntlet mode has no table";
}

TEST_F(GameProfileTest, HighScoresClearAndTheBestReachesTheLeaderboard)
{
    std::unique_ptr<ProfileList> list = loadList();
    Zarvo1_Profile* s = settingsOf(list->createProfile(wideName("Cy").data()));
    ASSERT_NE(nullptr, s);
    s->reportLeaderboardScores();
    EXPECT_EQ(0, s->childCount() - 5) << "no score above 0 queues nothing";
    Zarvo_GameMode_Base* adventure = s->m_records[2][Zarvo_Profile::RK_ADVENTURE];
    auto* gauntlet = static_cast<Zarvo1_LevelRecords*>(s->m_records[2][Zarvo_Profile::RK_GAUNTLET]);
    adventure->m_score[3] = 120000;
    adventure->m_lastPlayedStage = 4;
    adventure->m_gameId = 7;
    gauntlet->m_recordScore[2] = 500;
    gauntlet->m_recordLevel[2] = 3;
    s->reportLeaderboardScores();
    EXPECT_EQ(6, s->childCount()) << "one score report queued";

    s->clearHighScores();
    EXPECT_EQ(0, adventure->m_score[3]);
    EXPECT_EQ(1, adventure->m_stage[3]);
    EXPECT_EQ(0u, gauntlet->m_recordScore[2]);
    EXPECT_EQ(-1, gauntlet->m_recordLevel[2]);
    EXPECT_EQ(4, adventure->m_lastPlayedStage) << "the last-played values stay";
    EXPECT_EQ(7, adventure->m_gameId);

    s->removeAchievement("003", 99.5f);
    EXPECT_FALSE(s->m_achievements[2]);
    s->removeAchievement("003", 100.0f);
    EXPECT_TRUE(s->m_achievements[2]);
}

TEST_F(GameProfileTest, APlayedLevelsResultLandsInTheProfileFileAndSurvivesReload)
{
    useSourceData();
    {
        std::unique_ptr<ProfileList> list = loadList();
        Profile* dee = list->createProfile(wideName("Dee").data());
        ASSERT_NE(nullptr, settingsOf(dee));
        settingsOf(dee)->m_autoplay = true;
        dee->setClient(0);
        gameServerProfile_Zarvo profile(0, list.get());
        const gameRunTally before = gameRunTally::s_get();
        m_game.reset(new ScriptedServer<gameServer_Zarvo>("data/scripts/state/gsvadventure.sm"));
        m_game->setSeed(7);
        attachServer(*m_game, &profile);
        EXPECT_EQ(8, m_game->progress().gameMode) << "the profile's level set 2";
        int frames = 0;
        const LevelOutcome outcome = playToResult(*m_game, 0, 1, 1, 60 * 600, &frames);
        ASSERT_NE(STILL_PLAYING, outcome) << describePlay(*m_game);
        m_result = outcome;
        // The program's summary line counts the same events.
        const gameRunTally& after = gameRunTally::s_get();
        EXPECT_EQ(before.levels + 1, after.levels);
        EXPECT_EQ(before.won + (outcome == LEVEL_WON), after.won);
        EXPECT_EQ(before.lost + (outcome == LEVEL_LOST), after.lost);
        EXPECT_EQ(before.shots + settingsOf(dee)->m_stats.accuracy[0], after.shots);
        EXPECT_EQ(before.collapses + settingsOf(dee)->m_stats.bonuses[5], after.collapses);
        EXPECT_GT(after.score, before.score);
        char line[160];
        gameRunTally::s_format(line, sizeof(line));
        EXPECT_EQ(0, std::string(line).rfind("autoplay: levels ", 0)) << line;
        m_game->shutdown();
        m_game.reset();
        list->save();
    }
    std::unique_ptr<ProfileList> list = loadList();
    Zarvo1_Profile* s = settingsOf(list->findProfile(wideName("Dee").data()));
    ASSERT_NE(nullptr, s);
    const int won = m_result == LEVEL_WON ? 1 : 0;
    EXPECT_EQ(won, s->getLevelWins(8, 0, 1, 1));
    EXPECT_EQ(1 - won, s->getLevelLosses(8, 0, 1, 1));
    EXPECT_EQ(1, s->getMapStats(51)->plays) << "the temple";
    EXPECT_EQ(won, s->getMapStats(51)->wins);
    EXPECT_GT(s->m_stats.accuracy[0], 0) << "shots fired";
    EXPECT_GT(s->m_stats.sphereGroups[0], 0) << "segments spawned";
    EXPECT_EQ(1, s->m_records[2][Zarvo_Profile::RK_ADVENTURE]->m_gameId) << "one game started";
    EXPECT_EQ(1, s->m_records[2][Zarvo_Profile::RK_ADVENTURE]->m_lastPlayedLevel);
}

// The text form of a binary GVF file; empty when it does not read.
std::string textOf(const std::string& bytes)
{
    gvFile document(nullptr);
    unsigned char* data = nullptr;
    size_t size = 0;
    std::string text;
    if (document.loadBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1) ==
            gvFile::RESULT_LOADED &&
        document.saveToMemory(0, &data, &size) == gvFile::RESULT_WRITTEN)
        text.assign(reinterpret_cast<char*>(data), size);
    memFree(MEM_MAIN, data);
    return text;
}

// The text without its whole lines that hold word.
std::string withoutLinesHolding(const std::string& text, const std::string& word)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            out += text.substr(at);
            break;
        }
        const std::string line = text.substr(at, end + 1 - at);
        if (line.find(word) == std::string::npos)
            out += line;
        at = end + 1;
    }
    return out;
}

// The binary file through the text form, edited there; empty when the edit changed nothing.
std::string editedAsText(const std::string& bytes, const std::function<std::string(const std::string&)>& edit)
{
    const std::string before = textOf(bytes);
    const std::string text = before.empty() ? before : edit(before);
    if (text == before)
        return std::string();
    gvFile changed(nullptr);
    unsigned char* data = nullptr;
    size_t size = 0;
    std::string out;
    if (changed.loadBuffer(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 1) ==
            gvFile::RESULT_LOADED &&
        changed.saveToMemory(1, &data, &size) == gvFile::RESULT_WRITTEN)
        out.assign(reinterpret_cast<char*>(data), size);
    memFree(MEM_MAIN, data);
    return out;
}

// Bob's progress in his binary file, one bit of a name flipped: what can be
// read is kept (a group of values under a name no group has is the one group
// its record lacks, one under a name another group has too is the one whose
// place it stands in), what cannot goes back to its start, and a value whose name
// the file now holds twice is never read into the other's place. The file
// as it was is kept aside, the player is told, and what was read is his new
// file. A file of a build before a newer value loads silently.
TEST_F(GameProfileTest, AFlippedBitInANameKeepsTheFileAsideAndWhatCouldBeRead)
{
    ASSERT_NO_FATAL_FAILURE(writeBobsProgress());
    const fs::path file = fs::path(m_home) / "profiles" / "1.gvf";
    const std::string whole = readText(file);
    ASSERT_FALSE(whole.empty());

    struct Expect {
        int wins11, losses11, wins21, wins31, progress, shots, missed;
    };
    const struct Case {
        const char* name;
        std::string bytes;
        bool damaged;
        Expect kept;
    } cases[] = {
        {"Wins", withNameBitFlipped(whole, "Wins", 2, 0x01), true, {0, 4, 0, 0, 2, 50, 7}},
        {"Wins, only its letter case", withNameBitFlipped(whole, "Wins", 0, 0x20), false, {3, 4, 2, 0, 2, 50, 7}},
        {"Stage_1 unknown", withNameBitFlipped(whole, "Stage_1", 6, 0x01), true, {3, 4, 2, 0, 2, 50, 7}},
        {"Accuracy unknown", withNameBitFlipped(whole, "Accuracy", 1, 0x02), true, {3, 4, 2, 0, 2, 50, 7}},
        {"Stage_1 as Stage_3", withNameBitFlipped(whole, "Stage_1", 6, 0x02), true, {3, 4, 2, 0, 2, 50, 7}},
        {"S3 as S1", withNameBitFlipped(whole, "S3", 1, 0x02), true, {3, 4, 2, 0, 2, 0, 0}},
        {"stage table class", withNameBitFlipped(whole, "Z1_Adventure_Difficulty", 13, 0x01), true,
            {3, 4, 2, 0, 2, 50, 7}},
        {"adventure record class", withNameBitFlipped(whole, "Zarvo1_Adventure_Zarvo2", 5, 0x01), true,
            {3, 4, 2, 0, 2, 50, 7}},
        {"no stored value of an older build",
            editedAsText(whole, [](const std::string& t) { return withoutLinesHolding(t, "Resume"); }), false,
            {3, 4, 2, 0, 2, 50, 7}},
        {"no Wins", editedAsText(whole, [](const std::string& t) { return withoutLinesHolding(t, "Wins"); }), true,
            {0, 4, 0, 0, 2, 50, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        ASSERT_NE(whole, c.bytes);
        writeText(file, c.bytes);
        fs::remove(file.string() + ".damaged");
        const size_t toldBefore = ProfileFile::s_damageCount();
        for (int load = 0; load < 2; ++load) {
            std::unique_ptr<ProfileList> list = loadList();
            Zarvo1_Profile* s = settingsOf(list->findProfile(wideName("Bob").data()));
            ASSERT_NE(nullptr, s);
            auto* adventure = static_cast<Zarvo1_Adventure*>(s->m_records[2][Zarvo_Profile::RK_ADVENTURE]);
            ASSERT_NE(nullptr, adventure->stageTable());
            const Z1_Adventure_Difficulty::Stage* stages = adventure->stageTable()->m_stages;
            const Expect got = {stages[0].wins[0], stages[0].losses[0], stages[1].wins[0], stages[2].wins[0],
                adventure->m_progressStage[0], s->m_stats.accuracy[0], s->m_stats.accuracy[2]};
            EXPECT_EQ(std::make_tuple(c.kept.wins11, c.kept.losses11, c.kept.wins21, c.kept.wins31, c.kept.progress,
                          c.kept.shots, c.kept.missed),
                std::make_tuple(got.wins11, got.losses11, got.wins21, got.wins31, got.progress, got.shots, got.missed))
                << "load " << load;
            EXPECT_EQ(0, stages[0].record[0]) << "the first level stays open";
            EXPECT_EQ(-1, stages[2].record[0]);
            EXPECT_EQ(5, s->childCount()) << "every record, once";
        }
        EXPECT_EQ(toldBefore + (c.damaged ? 1 : 0), ProfileFile::s_damageCount()) << "told once, at the first load";
        if (!c.damaged) {
            EXPECT_FALSE(fs::exists(file.string() + ".damaged"));
            continue;
        }
        EXPECT_TRUE(c.bytes == readText(file.string() + ".damaged")) << "kept aside as it was";
        ProfileFile::Damage told;
        ASSERT_TRUE(ProfileFile::s_damage(toldBefore, &told));
        EXPECT_EQ(ProfileFile::PROFILE_PARTLY_KEPT, told.kind);
        EXPECT_EQ("Bob", told.owner);
        EXPECT_EQ(file.string() + ".damaged", told.keptAs);
        EXPECT_TRUE(fs::exists(file)) << "what was read is written at once";
    }
}

// A flipped bit in the class name of any record of a real player's file,
// whatever the name turns into (another name, no name, a letter beyond
// ASCII): the record is known again by what it holds and where it stands,
// and every value under it is kept: what is written back is the file as
// it was. The file is kept aside and the player told, as for any damage.
TEST_F(GameProfileTest, AFlippedBitInAnyRecordsClassNameKeepsItsRecords)
{
    {
        std::unique_ptr<ProfileList> list = loadList();
        Profile* bob = list->createProfile(wideName("Bob").data());
        Zarvo1_Profile* s = settingsOf(bob);
        ASSERT_NE(nullptr, s);
        Zarvo_GameMode_Base* const* records = s->m_records[2];
        auto* adventure = static_cast<Zarvo1_Adventure*>(records[Zarvo_Profile::RK_ADVENTURE]);
        adventure->stageTable()->m_stages[0].wins[0] = 3;
        adventure->stageTable()->m_stages[1].record[2] = 7;
        adventure->m_progressStage[1] = 2;
        adventure->m_score[0] = 120000;
        auto* challenge = static_cast<Zarvo1_Challenge*>(records[Zarvo_Profile::RK_CHALLENGE]);
        challenge->stageTable()->m_stages[0].losses[1] = 5;
        challenge->m_unlock = true;
        challenge->m_progressStage = 3;
        for (int kind : {Zarvo_Profile::RK_SURVIVAL, Zarvo_Profile::RK_GAUNTLET, Zarvo_Profile::RK_PRACTICE}) {
            auto* levels = static_cast<Zarvo1_LevelRecords*>(records[kind]);
            levels->m_lastStage = 52 + kind;
            levels->m_recordScore[kind] = 1000u * kind;
            levels->m_recordLevel[kind] = kind;
            levels->m_score[1] = 10 * kind;
        }
        ASSERT_EQ(1, bob->saveSettings());
    }
    const fs::path file = fs::path(m_home) / "profiles" / "1.gvf";
    const std::string whole = readText(file);
    ASSERT_FALSE(whole.empty());

    const char* const classes[] = {"Zarvo1_Adventure_Zarvo2", "Zarvo1_Challenge_Zarvo2", "Zarvo1_Survival_Zarvo2",
        "Zarvo1_Gauntlet_Zarvo2", "Zarvo1_Practice_Zarvo2", "Z1_Adventure_Difficulty"};
    // Into another name, into a character no name holds, beyond ASCII.
    const struct Flip {
        size_t index;
        char mask;
    } flips[] = {{0, 0x01}, {1, 0x40}, {5, 0x02}, {9, static_cast<char>(0x80)}, {100, 0x01}};
    for (const char* name : classes) {
        for (const Flip& flip : flips) {
            const size_t index = flip.index < 100 ? flip.index : strlen(name) - 1;
            SCOPED_TRACE(std::string(name) + " character " + std::to_string(index) + " bit " +
                std::to_string(static_cast<unsigned char>(flip.mask)));
            const std::string damaged = withNameBitFlipped(whole, name, index, flip.mask);
            ASSERT_FALSE(damaged.empty());
            expectEveryRecordKept(file, whole, damaged);
        }
    }
}

// A flipped bit in any length of the name table of a real player's file,
// or in its count, used to cost the player the whole file: the names are
// found again by their letters and every record is kept. The file as it was
// goes aside, the player is told once, and what is written back is the file
// as it was, which the next start reads without a word.
TEST_F(GameProfileTest, AFlippedBitInANameTableLengthKeepsEveryRecord)
{
    ASSERT_NO_FATAL_FAILURE(writeBobsProgress());
    const fs::path file = fs::path(m_home) / "profiles" / "1.gvf";
    const std::string whole = readText(file);
    const std::vector<size_t> fields = nameTableLengthFields(whole);
    ASSERT_GT(fields.size(), 20u) << "the count and the names of every record";
    // The count, and lengths from the first name to the last, each at
    // another bit (the reader's own test flips every bit of every length).
    std::vector<std::pair<size_t, int>> flips = {{0, 0}, {0, 5}, {0, 31}};
    for (size_t step = 0; step <= 12; ++step)
        flips.push_back({1 + step * (fields.size() - 2) / 12, static_cast<int>(step * 5 % 32)});
    for (const auto& flip : flips) {
        SCOPED_TRACE("field " + std::to_string(flip.first) + " bit " + std::to_string(flip.second));
        const std::string damaged = withBitFlipped(whole, fields[flip.first], flip.second);
        expectEveryRecordKept(file, whole, damaged);
    }
}

// The maps a file marks reached, by its text form.
// Calls found(map, flagAt) for each MapStats_<map> { ... } group of a text
// form, flagAt being where its U flag's value starts (npos without one).
void forEachMapGroup(const std::string& text, const std::function<void(int, size_t)>& found)
{
    const std::string name = "MapStats_", flag = "U = ";
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const size_t digits = at + name.size();
        const size_t afterDigits = text.find_first_not_of("0123456789", digits);
        if (afterDigits == digits || afterDigits == std::string::npos)
            continue;
        const size_t open = text.find_first_not_of(" \t\r\n\f\v", afterDigits);
        if (open == std::string::npos || text[open] != '{')
            continue;
        const size_t close = text.find('}', open);
        const size_t flagAt = text.rfind(flag, close == std::string::npos ? std::string::npos : close - flag.size());
        found(std::stoi(text.substr(digits, afterDigits - digits)),
            flagAt != std::string::npos && flagAt > open ? flagAt + flag.size() : std::string::npos);
    }
}

std::vector<int> reachedInFile(const std::string& text)
{
    std::vector<int> maps;
    forEachMapGroup(text, [&](int map, size_t flagAt) {
        if (flagAt != std::string::npos && text.compare(flagAt, 4, "true") == 0)
            maps.push_back(map);
    });
    return maps;
}

// The text form with each map group's U flag read as "?".
std::string withMapFlagsHidden(const std::string& text)
{
    std::string out = text;
    std::vector<std::pair<size_t, size_t>> flags;  // where, how long
    forEachMapGroup(text, [&](int, size_t flagAt) {
        if (flagAt == std::string::npos)
            return;
        if (text.compare(flagAt, 4, "true") == 0)
            flags.emplace_back(flagAt, 4);
        else if (text.compare(flagAt, 5, "false") == 0)
            flags.emplace_back(flagAt, 5);
    });
    for (auto it = flags.rbegin(); it != flags.rend(); ++it)
        out.replace(it->first, it->second, "?");
    return out;
}

class PassedMapsTest : public GameProfileTest {
protected:
    // A level set of the test's own under the scratch root: the adventure's
    // three stages over maps 51 and 56-61 (a fourth, past its final stage,
    // over 62), the challenge's two stages over 70 and 71, and a level whose
    // map has no rules.
    void SetUp() override
    {
        GameProfileTest::SetUp();
        write("data/levels/difficulty.gvf",
            "Easy\n{\n   Directory = \"adv\"\n   FinalStage = 3\n}\n"
            "Medium\n{\n   Directory = \"adv\"\n   FinalStage = 3\n}\n"
            "Hard\n{\n   Directory = \"adv\"\n   FinalStage = 3\n}\n"
            "Insane\n{\n   Directory = \"chal\"\n   FinalStage = 2\n}\n");
        const struct {
            const char* folder;
            int stage, level, map;
        } levels[] = {{"adv", 1, 1, 51}, {"adv", 1, 2, 56}, {"adv", 1, 3, 57}, {"adv", 2, 1, 58}, {"adv", 2, 2, 59},
            {"adv", 3, 1, 60}, {"adv", 3, 2, 61}, {"adv", 3, 3, 0}, {"adv", 4, 1, 62}, {"chal", 1, 1, 70},
            {"chal", 2, 1, 71}};
        for (const auto& l : levels) {
            const std::string map = "data/levels/maps/m" + std::to_string(l.map);
            write(std::string("data/levels/") + l.folder + "/level_" + std::to_string(l.stage) + "_" +
                    std::to_string(l.level) + ".lvl",
                "MapPath = ~" + map + "\nActivePaths = 1\n");
            if (l.map)
                write(map + "/rules.gvf", "MapName = \"m\"\nMapId = " + std::to_string(l.map) + "\n");
        }
    }

    // A player's file as the build before this one wrote it: progress set,
    // no map marked but the first.
    std::string writeEarlierFile(const std::string& name, const std::function<void(Zarvo1_Profile*)>& progress)
    {
        std::unique_ptr<ProfileList> list = loadList();
        Profile* player = list->createProfile(wideName(name).data());
        Zarvo1_Profile* s = settingsOf(player);
        EXPECT_NE(nullptr, s);
        if (!s)
            return std::string();
        progress(s);
        EXPECT_EQ(1, player->saveSettings());
        char path[ProfileFile::PATH_SIZE];
        EXPECT_EQ(1, player->settingsPath(path));
        return path;
    }

    static Zarvo1_Adventure* adventureOf(Zarvo1_Profile* s)
    {
        return static_cast<Zarvo1_Adventure*>(s->m_records[2][Zarvo_Profile::RK_ADVENTURE]);
    }
    static Zarvo1_Challenge* challengeOf(Zarvo1_Profile* s)
    {
        return static_cast<Zarvo1_Challenge*>(s->m_records[2][Zarvo_Profile::RK_CHALLENGE]);
    }
};

// A player of an earlier build whose progress went past maps it never
// marked: at the next start each map of a level played, of every level of a
// stage left behind and of every level of a won difficulty is reached, in
// memory and in the file, which changes in nothing else and is written once.
TEST_F(PassedMapsTest, AnEarlierBuildsProgressReachesTheMapsItPassedAtTheNextStart)
{
    const struct Case {
        const char* name;
        std::function<void(Zarvo1_Profile*)> progress;
        std::vector<int> reached;
    } cases[] = {
        {"new", [](Zarvo1_Profile*) {}, {51}},
        {"easy stage 2, its first level won",
            [](Zarvo1_Profile* s) {
                adventureOf(s)->m_maxUnlockedStage[0] = 2;
                adventureOf(s)->stageTable()->m_stages[1].wins[0] = 1;
            },
            {51, 56, 57, 58}},
        {"medium stage 2, its second level lost",
            [](Zarvo1_Profile* s) {
                adventureOf(s)->m_maxUnlockedStage[1] = 2;
                adventureOf(s)->stageTable()->m_stages[1].losses[1] = 2;
            },
            {51, 56, 57, 59}},
        {"hard stage 3, nothing of it played", [](Zarvo1_Profile* s) { adventureOf(s)->m_maxUnlockedStage[2] = 3; },
            {51, 56, 57, 58, 59}},
        {"easy won",
            [](Zarvo1_Profile* s) {
                adventureOf(s)->m_maxUnlockedStage[0] = 3;
                s->m_stats.general[8] = 1;
            },
            {51, 56, 57, 58, 59, 60, 61}},
        {"challenge stage 2",
            [](Zarvo1_Profile* s) {
                challengeOf(s)->m_unlock = true;
                challengeOf(s)->m_maxUnlockedStage = 2;
            },
            {51, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string player = "Player " + std::to_string(&c - cases + 1);
        const std::string path = writeEarlierFile(player, c.progress);
        const std::string before = readText(path);
        ASSERT_EQ(std::vector<int> {51}, reachedInFile(textOf(before)));
        std::unique_ptr<ProfileList> list = loadList();
        Zarvo1_Profile* s = settingsOf(list->findProfile(wideName(player).data()));
        ASSERT_NE(nullptr, s);
        std::vector<int> inMemory;
        for (int map = 1; map <= Zarvo1_Profile::MAPS; ++map)
            if (s->getMapStats(map)->reached && map > 50)
                inMemory.push_back(map);
        EXPECT_EQ(c.reached, inMemory);
        const std::string after = textOf(readText(path));
        EXPECT_EQ(c.reached, reachedInFile(after)) << "written at once";
        // Nothing but the flags: the same groups and values in the same order.
        EXPECT_EQ(withMapFlagsHidden(textOf(before)), withMapFlagsHidden(after));
        EXPECT_EQ(0, s->reachPassedMaps()) << "a second look finds nothing more";
    }
}

// The maps are mended after a damaged file went aside: the copy kept is the
// file as it was, and what is written in its place holds the maps.
TEST_F(PassedMapsTest, ADamagedFileGoesAsideAsItWasBeforeItsMapsAreWritten)
{
    const std::string path = writeEarlierFile("Bob", [](Zarvo1_Profile* s) {
        adventureOf(s)->m_maxUnlockedStage[0] = 2;
        s->m_stats.accuracy[0] = 50;
    });
    const std::string damaged = withNameBitFlipped(readText(path), "Accuracy", 1, 0x02);
    ASSERT_FALSE(damaged.empty());
    writeText(path, damaged);
    std::unique_ptr<ProfileList> list = loadList();
    ASSERT_NE(nullptr, settingsOf(list->findProfile(wideName("Bob").data())));
    EXPECT_TRUE(damaged == readText(path + ".damaged")) << "kept aside as it was";
    EXPECT_EQ((std::vector<int> {51, 56, 57}), reachedInFile(textOf(readText(path))));
}

// A flipped bit in a number's type byte: an int32 read as the float of its
// bits, or a float's bits read as a whole number. Neither is the player's
// value: the field takes its start value, and the file goes aside with the
// player told, as for any damage.
TEST_F(GameProfileTest, ANumberWhoseTypeByteFlippedTakesItsStartValueAndIsTold)
{
    ASSERT_NO_FATAL_FAILURE(writeBobsProgress([](Zarvo1_Profile* s) {
        s->m_effectsVolume = 0.3f;
        s->m_records[2][Zarvo_Profile::RK_ADVENTURE]->m_gameId = 4242;
    }));
    const fs::path file = fs::path(m_home) / "profiles" / "1.gvf";
    const std::string whole = readText(file);
    ASSERT_GT(whole.size(), 8u);
    const std::string countOfOne = "\x01" + std::string(static_cast<size_t>(whole[7]) - 1, '\0');
    const struct {
        const char* what;
        std::string record;  // type, count, bytes
        char flippedTo;
    } cases[] = {
        {"GameId", std::string(1, GVT_INT32) + countOfOne + std::string("\x92\x10\0\0", 4), GVT_FLOAT},
        {"EffectsVolume", std::string(1, GVT_FLOAT) + countOfOne + "\x9A\x99\x99\x3E", GVT_INT32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = whole.find(c.record);
        ASSERT_NE(std::string::npos, at);
        ASSERT_EQ(std::string::npos, whole.find(c.record, at + 1));
        std::string damaged = whole;
        damaged[at] = c.flippedTo;
        writeText(file, damaged);
        fs::remove(file.string() + ".damaged");
        const size_t toldBefore = ProfileFile::s_damageCount();
        std::unique_ptr<ProfileList> list = loadList();
        Zarvo1_Profile* s = settingsOf(list->findProfile(wideName("Bob").data()));
        ASSERT_NE(nullptr, s);
        const bool volume = std::string(c.what) == "EffectsVolume";
        EXPECT_EQ(volume ? 1.0f : 0.3f, s->m_effectsVolume);
        EXPECT_EQ(volume ? 4242 : 0, s->m_records[2][Zarvo_Profile::RK_ADVENTURE]->m_gameId);
        ASSERT_EQ(toldBefore + 1, ProfileFile::s_damageCount());
        ProfileFile::Damage told;
        ASSERT_TRUE(ProfileFile::s_damage(toldBefore, &told));
        EXPECT_EQ(ProfileFile::PROFILE_PARTLY_KEPT, told.kind);
        EXPECT_TRUE(damaged == readText(file.string() + ".damaged")) << "kept aside as it was";
    }
}

// A player's file as the game writes it, with high scores and achievements
// still to report. One flipped bit 7 lengthens a name by 128 letters, and
// the name table as written then ends inside the records; where it ends at
// a record's last -1 and its end marker, those bytes read as an empty body:
// the file loaded as empty and the player started again. Now a body that
// stops before the data is damage, the names are found by their letters,
// and every record is kept whichever name's length it is. Whether a flip
// lands on such a marker depends on the file's layout, so the last name's
// length is also made to end the table on the first one.
TEST_F(GameProfileTest, ANameTableEndingInsideTheRecordsKeepsEveryRecord)
{
    ASSERT_NO_FATAL_FAILURE(writeBobsProgress([](Zarvo1_Profile* s) {
        for (int i = 0; i < 10; ++i)
            s->m_records[2][Zarvo_Profile::RK_ADVENTURE]->m_score[i] = 250000 - 20000 * i;
        s->submitAchievement("001", 100.0f);
        s->submitAchievement("007", 40.0f);
    }));
    const fs::path file = fs::path(m_home) / "profiles" / "1.gvf";
    const std::string whole = readText(file);
    const std::vector<size_t> fields = nameTableLengthFields(whole);
    ASSERT_GT(fields.size(), 100u);
    int endingOnAnEndMarker = 0;
    for (size_t field = 1; field < fields.size(); ++field) {
        SCOPED_TRACE("name " + std::to_string(field - 1));
        const std::string damaged = withBitFlipped(whole, fields[field], 7);
        const std::vector<size_t> read = nameTableLengthFields(damaged);
        const size_t end = read.back() + 4 + static_cast<unsigned char>(damaged[read.back()]);
        if (read.size() != fields.size() || end > damaged.size())
            continue;  // a table that no longer reads: the test above
        endingOnAnEndMarker +=
            end + 9 <= damaged.size() && damaged.compare(end, 9, std::string(8, '\xFF') + "\x12") == 0;
        expectEveryRecordKept(file, whole, damaged);
    }

    const size_t last = fields.back();
    const size_t marker = whole.find(std::string(8, '\xFF') + "\x12", last);
    ASSERT_NE(std::string::npos, marker) << "the records hold a last -1 and an end marker";
    std::string damaged = whole;
    const uint32_t length = static_cast<uint32_t>(marker - (last + 4));
    for (int i = 0; i < 4; ++i)
        damaged[last + i] = static_cast<char>(length >> (8 * i));
    ASSERT_EQ(marker, nameTableLengthFields(damaged).back() + 4 + length);
    SCOPED_TRACE("the last name ends on the end marker at " + std::to_string(marker) + " (" +
        std::to_string(endingOnAnEndMarker) + " flipped bits did)");
    expectEveryRecordKept(file, whole, damaged);
}

// The names a binary file's table holds, by index.
std::vector<std::string> tableNames(const std::string& bytes)
{
    std::vector<std::string> names;
    const std::vector<size_t> fields = nameTableLengthFields(bytes);
    for (size_t i = 1; i < fields.size(); ++i) {
        const size_t at = fields[i];
        const uint32_t n = static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
        names.push_back(bytes.substr(at + 4, n));
    }
    return names;
}

int32_t indexAt(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<int32_t>(v);
}

// The bytes with the name index of the nth group named group set to the
// index of the name to ("" for an index outside the table); "" when there
// is no such group or name.
std::string withGroupRenamed(const std::string& bytes, const std::string& group, int nth, const std::string& to)
{
    const std::vector<std::string> names = tableNames(bytes);
    auto indexOf = [&names](const std::string& name) {
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : static_cast<int32_t>(found - names.begin());
    };
    const int32_t from = indexOf(group), index = to.empty() ? static_cast<int32_t>(names.size()) + 256 : indexOf(to);
    if (from < 0 || index < 0)
        return std::string();
    for (const size_t field : groupNameIndexFields(bytes)) {
        if (indexAt(bytes, field) != from || nth-- > 0)
            continue;
        std::string out = bytes;
        for (int i = 0; i < 4; ++i)
            out[field + i] = static_cast<char>(static_cast<uint32_t>(index) >> (8 * i));
        return out;
    }
    return std::string();
}

// One flipped bit in a group's name index most often names it as another
// name of the table: another group its object holds (a stage or a map by
// its neighbour), a record's class, a value's name, or another object of
// its class; or as none. Each used to lose what the group held (and often
// the group it was named as); now what it holds and where it stands tell
// which group it was, every record is kept, the file goes aside and the
// player is told. ZARVO_PLAYER_FILE=FILE flips every bit of every group's
// name index of that file instead and prints how many lose anything.
TEST_F(GameProfileTest, AGroupUnderAnotherGroupsNameKeepsWhatItHolds)
{
    ASSERT_NO_FATAL_FAILURE(writeBobsProgress([](Zarvo1_Profile* s) {
        for (int i = 0; i < 10; ++i)
            s->m_records[2][Zarvo_Profile::RK_ADVENTURE]->m_score[i] = 250000 - 20000 * i;
        for (int map = 0; map < 8; ++map)
            s->m_maps[50 + map] = zarvoMapStats {true, 3 + map, 2 + map, 1};
        s->m_stats.powerups[4] = 9;
        s->m_stats.lives[1] = 2;
        s->m_stats.bonuses[0] = 6;
        s->submitAchievement("001", 100.0f);
        s->submitAchievement("007", 40.0f);
        s->submitScore("board", 120000);
    }));
    const fs::path file = fs::path(m_home) / "profiles" / "1.gvf";
    if (const char* real = getenv("ZARVO_PLAYER_FILE")) {
        writeText(file, readText(real));
        std::unique_ptr<ProfileList> list = loadList();
        ASSERT_EQ(1, list->findProfile(wideName("Bob").data())->saveSettings());
        const std::string whole = readText(file);
        unsigned flips = 0, lost = 0;
        for (const size_t field : groupNameIndexFields(whole))
            for (int bit = 0; bit < 32; ++bit) {
                writeText(file, withBitFlipped(whole, field, bit));
                const size_t toldBefore = ProfileFile::s_damageCount();
                std::unique_ptr<ProfileList> list = loadList();
                Profile* bob = list->findProfile(wideName("Bob").data());
                ASSERT_EQ(1, bob->saveSettings());
                ++flips;
                lost += readText(file) != whole || ProfileFile::s_damageCount() == toldBefore;
            }
        printf("%u flips of groups' name indexes, %u lose what the group holds or are not told\n", flips, lost);
        EXPECT_EQ(0u, lost);
        return;
    }
    const std::string whole = readText(file);
    const struct Case {
        const char* group;
        int nth;
        const char* as;
    } cases[] = {
        {"MapStats_52", 0, "MapStats_54"},
        {"MapStats_56", 0, "MapStats_52"},
        {"Lives", 0, "Bonuses"},
        {"Powerups", 0, "SpheresDestroyed"},
        {"Stage_2", 0, "Stage_3"},
        {"Stage_14", 0, "Stage_1"},
        {"MapStats_60", 0, "Zarvo1_Adventure_Zarvo2"},
        {"Stage_13", 0, "Z1_Adventure_Difficulty"},
        {"HighScores", 0, "Z1_Adventure_Difficulty"},
        {"LevelRecords", 1, "Zarvo1_Survival_Zarvo2"},
        {"Zarvo1_Adventure_Zarvo2", 0, "MapStats_75"},
        {"Zarvo1_Practice_Zarvo2", 0, "GameCenterTransaction_Leaderboard"},
        {"GameCenterTransaction_Achievement", 1, "Zarvo1_Practice_Zarvo2"},
        {"GameCenterTransaction_Achievement", 0, "Percent"},
        {"GameCenterTransaction_Leaderboard", 0, ""},
        {"Records", 0, "Stage_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " #" + std::to_string(c.nth) + " as " + (c.as[0] ? c.as : "no name"));
        const std::string damaged = withGroupRenamed(whole, c.group, c.nth, c.as);
        ASSERT_FALSE(damaged.empty());
        expectEveryRecordKept(file, whole, damaged);
    }
}

}  // namespace
