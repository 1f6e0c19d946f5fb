// The high-score table, the proverbs and the ranks: their files, their rules,
// and the scores kept per profile across a restart.
#include "engine/common/str.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/random.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "game/profile/gamehighscores.h"
#include "game/profile/gameproverbs.h"
#include "game/profile/gamerank.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "platform/app/bundle.h"
#include "tests/game/server/documentsfixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each char becomes one 32-bit unit and a zero is appended, because the profile list is handed
// data() alone, with no length. This fits plain ASCII names; other bytes would not turn into
// proper code points. The vector is a temporary at the call sites, so its pointer is good only
// until the end of that statement.
std::vector<uint32_t> wide(const std::string& text)
{
    std::vector<uint32_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// The reverse of wide(): it stops at the zero and keeps the low byte of each unit. A null pointer
// gives an empty string, so a caller that must tell "no text" from "empty text" has to test the
// pointer itself.
std::string narrow(const uint32_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// Reads a shipped file from the source tree. A file that cannot be opened raises no error here but
// yields an empty string, so the failure shows only in the checks made on what was loaded from it.
std::string sourceFile(const std::string& relative)
{
    std::ifstream in(std::string(ZARVO_TEST_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixture owns the profile list. The tests hand gameHighScores a plain pointer to it, so a
// table made before reloadList() refers to a list that no longer exists afterwards.
class ResultTablesTest : public DocumentsTest {
protected:
    void TearDown() override
    {
        // The list goes before the base fixture is torn down, so its destructor still runs in the
        // surroundings it was built in.
        m_list.reset();
        DocumentsTest::TearDown();
    }

    // The profile list as the program finds it in the documents folder.
    ProfileList& reloadList()
    {
        // Replacing the list destroys the old one, and Profile pointers taken from it must not be
        // used again. After a reload the tests look their players up by name with findProfile().
        m_list.reset(new ProfileList());
        m_list->load();
        m_list->setSettingsType(&Zarvo1_Profile::s_type);
        return *m_list;
    }

    // Writes the scores straight into the adventure record, without submitScore(). They must
    // therefore be given best first, as a kept list would stand, and there may be no more than the
    // ten the record is read for below.
    Profile* player(const std::string& name, int client, std::vector<int64_t> scores = {})
    {
        Profile* p = m_list->createProfile(wide(name).data());
        EXPECT_NE(nullptr, p);
        p->setClient(client);
        Zarvo_GameMode_Base* r = adventure(p);
        for (size_t i = 0; r && i < scores.size(); ++i)
            r->m_score[i] = scores[i];
        return p;
    }

    static Zarvo_GameMode_Base* adventure(Profile* p)
    {
        // Null when there is no profile or its settings are of another type. Level sets 1 and 2
        // have records of their own and any other value falls back to 0, so a set of 5 reads
        // record 0.
        Zarvo1_Profile* s = p ? dynamic_cast<Zarvo1_Profile*>(p->getSettings()) : nullptr;
        return s
            ? s->modeRecord(s->m_levelSet == 1 || s->m_levelSet == 2 ? s->m_levelSet : 0, Zarvo_Profile::RK_ADVENTURE)
            : nullptr;
    }

    // Defaults 5000, 4500 ... 500 named D1 ... D10.
    void writeDefaults()
    {
        std::string text = "gameHighScores HighScores\n{\n";
        for (int i = 1; i <= 10; ++i) {
            char group[200];
            // The score falls by 500 an entry: i = 1 gives 5500 - 500 = 5000 and i = 10 gives 500.
            // The group number is padded to two digits, HighScore_01 to HighScore_10.
            snprintf(group, sizeof(group),
                "   HighScore_%02d\n   {\n      Name = T( \"D%d\" )\n      Score = %di64\n   }\n", i, i,
                5500 - 500 * i);
            text += group;
        }
        write("data/scripts/game/highscores.gvf", text + "}\n");
    }

    // Folds name and score into one string an entry, such as "D1 5000", so that a single vector
    // comparison checks names, scores and order together. An entry without a name keeps the
    // leading space.
    static std::vector<std::string> table(const gameHighScores& h)
    {
        std::vector<std::string> out;
        for (int i = 0; i < gameHighScores::ENTRIES; ++i)
            out.push_back(narrow(h.getName(i)) + " " + std::to_string(h.getScore(i)));
        return out;
    }

    std::unique_ptr<ProfileList> m_list;
};

TEST_F(ResultTablesTest, TheTableMergesTheDefaultsWithEveryEnabledProfile)
{
    writeDefaults();
    reloadList();
    player("Ann", 0, {4500, 4000});
    Profile* off = player("Off", -1, {9000});
    // Off's 9000 would head the table if it counted. With the flag cleared it must stay out, and
    // the expected list below starts with D1's 5000.
    dynamic_cast<Zarvo1_Profile*>(off->getSettings())->m_enabled = false;
    gameHighScores h;
    h.setProfileList(m_list.get());
    ASSERT_EQ(1, h.load("data/scripts/game/highscores.gvf"));
    // Ann's 4500 and 4000 each stand above the default of the same score. Her two entries push D9
    // and D10 off the end of the ten.
    EXPECT_EQ((std::vector<std::string> {"D1 5000", "Ann 4500", "D2 4500", "Ann 4000", "D3 4000", "D4 3500", "D5 3000",
                  "D6 2500", "D7 2000", "D8 1500"}),
        table(h));
    // Index 10 is one past the last entry and -1 one before the first; both are answered with an
    // empty value, null or 0.
    EXPECT_EQ(nullptr, h.getName(10));
    EXPECT_EQ(0, h.getScore(-1));

    // Without its file the table holds the profiles' scores and empty entries.
    gameHighScores bare;
    bare.setProfileList(m_list.get());
    bare.load("data/scripts/game/missing.gvf");
    EXPECT_EQ("Ann 4500", table(bare)[0]);
    EXPECT_EQ("Ann 0", table(bare)[9]) << "a profile's zeros go above equal empty entries";

    write("data/scripts/game/shipped.gvf", sourceFile("data/scripts/game/highscores.gvf"));
    gameHighScores shipped;
    shipped.load("data/scripts/game/shipped.gvf");
    for (int i = 0; i < gameHighScores::ENTRIES; ++i) {
        // The shipped defaults must fall strictly from entry to entry, and the last one, having no
        // neighbour below it, must still be above 0.
        EXPECT_GT(shipped.m_defaults[i].score, i + 1 < gameHighScores::ENTRIES ? shipped.m_defaults[i + 1].score : 0);
        EXPECT_FALSE(narrow(shipped.m_defaults[i].name).empty());
    }
}

TEST_F(ResultTablesTest, SubmittedScoresTakeTheirPlaceAndAreKeptPerProfileAcrossARestart)
{
    writeDefaults();
    reloadList();
    Profile* ann = player("Ann", 0, {4500, 4000, 3000});
    player("Bob", 1, {});
    gameHighScores h;
    h.setProfileList(m_list.get());
    h.load("data/scripts/game/highscores.gvf");
    gameScore score = {};
    gameProgress progress = {};
    progress.stage = 3;
    progress.level = 2;

    struct Case {
        int client;
        int64_t score;
        int place;
        const char* why;
    };
    // The rows run in order on one table, so each builds on those before it. The place counts from
    // 1, and 0 means the score is not among the first six. When Bob's 4200 comes in, 6000, 5000
    // and two of 4500 stand above it, which makes it fifth.
    const Case cases[] = {
        {0, 3000, 0, "equal to Ann's third: goes fourth in her list; the table changes from place 9 on, below the six"},
        {1, 3600, 6, "Bob's first: sixth in the table, the last place that counts"},
        {0, 6000, 1, "a new best tops the table"},
        {0, 0, 0, "a score below all ten changes nothing"},
        {1, 4200, 5, "Bob's own list, above his 3600"},
        {2, 9999, 0, "a client without a profile records nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        score.score = c.score;
        EXPECT_EQ(c.place, h.submitScore(c.client, &score, &progress));
    }
    const Zarvo_GameMode_Base* a = adventure(ann);
    // Equal scores are not merged: the submitted 3000 stands beside the one Ann already had, and
    // the unused places stay 0.
    EXPECT_EQ((std::vector<int64_t> {6000, 4500, 4000, 3000, 3000, 0, 0, 0, 0, 0}),
        std::vector<int64_t>(a->m_score, a->m_score + 10));
    // Index 0 belongs to the 6000 that went in on top, so stage 3 and level 2 must have been
    // stored at the same index as the score.
    EXPECT_EQ(3, a->m_stage[0]);
    EXPECT_EQ(2, a->m_level[0]);
    EXPECT_EQ(0, h.submitScore(0, nullptr, &progress)) << "no score record";

    // Ann's announced rank is hers alone.
    dynamic_cast<Zarvo1_Profile*>(ann->getSettings())->m_rankScore = 6000;
    // The rank has to be written out before reloadList() destroys this profile, or the reloaded
    // settings could not show it.
    ASSERT_EQ(1, ann->saveSettings());

    // A restart finds both players' scores and ranks in their own files.
    m_list->save();
    reloadList();
    gameHighScores again;
    again.setProfileList(m_list.get());
    again.load("data/scripts/game/highscores.gvf");
    EXPECT_EQ(table(h), table(again));
    EXPECT_EQ(6000, adventure(m_list->findProfile(wide("Ann").data()))->m_score[0]);
    EXPECT_EQ(4200, adventure(m_list->findProfile(wide("Bob").data()))->m_score[0]);
    EXPECT_EQ(3600, adventure(m_list->findProfile(wide("Bob").data()))->m_score[1]);
    // Bob's 0 is the real check here: it shows that Ann's 6000 was not written into, or read back
    // from, the other player's settings.
    for (const auto& rank : {std::make_pair("Ann", 6000), std::make_pair("Bob", 0)}) {
        Profile* p = m_list->findProfile(wide(rank.first).data());
        Zarvo1_Profile* s = p ? dynamic_cast<Zarvo1_Profile*>(p->getSettings()) : nullptr;
        ASSERT_NE(nullptr, s) << rank.first;
        EXPECT_EQ(rank.second, s->m_rankScore) << rank.first;
    }
}

// A won game's end marks the game ended with its entry. A save of that end
// from an earlier build, which did not mark its last level won, is offered
// and played to its end again: the end is marked a second time, and no
// second entry goes in. The next game won takes its own.
TEST_F(ResultTablesTest, AWonGamesEndPlayedAgainTakesNoSecondEntry)
{
    reloadList();
    Profile* ann = player("Ann", 0, {});
    auto* record = dynamic_cast<Zarvo1_Adventure*>(adventure(ann));
    ASSERT_NE(nullptr, record);
    gameHighScores h;
    h.setProfileList(m_list.get());
    gameScore score = {};
    gameProgress progress = {};
    // The second row repeats game 4, which is the same end played again: the entries must stay
    // {3000, 0}. Game 5 has a new number, so its 2000 goes in below.
    const struct {
        int32_t game;
        int64_t score;
        std::vector<int64_t> entries;
    } ends[] = {
        {4, 3000, {3000, 0}},
        {4, 3000, {3000, 0}},
        {5, 2000, {3000, 2000}},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.game);
        // The won game is set by hand on every pass and then ended before the score is submitted.
        // That order matters, because the second pass must meet a record in which game 4 is
        // already marked as ended.
        record->m_wonGame = end.game;
        record->m_wonGameDifficulty = 0;
        record->endWonGame(end.game, 0);
        progress.gameNumber = end.game;
        score.score = end.score;
        h.submitScore(0, &score, &progress);
        EXPECT_EQ(end.entries, std::vector<int64_t>(record->m_score, record->m_score + 2));
    }
}

TEST_F(ResultTablesTest, ProverbsComeOnceEachPerCycleInRandomOrder)
{
    write("p.gvf", "A \"one\"\n{\n}\nB \"two\"\n{\n}\nC \"three\"\n{\n}\n");
    gameProverbs p;
    ASSERT_EQ(1, p.load("p.gvf"));
    ASSERT_EQ(3u, p.count());
    randomSeed(3);
    std::vector<std::string> drawn;
    // Six draws are two full cycles of three. Comparing each half as a set proves that nothing
    // repeats within a cycle without depending on the order the seed gives.
    for (int i = 0; i < 6; ++i)
        drawn.push_back(narrow(p.getRandomProverb()));
    const std::set<std::string> all = {"one", "two", "three"};
    EXPECT_EQ(all, std::set<std::string>(drawn.begin(), drawn.begin() + 3));
    EXPECT_EQ(all, std::set<std::string>(drawn.begin() + 3, drawn.end())) << "the fourth starts a new cycle";

    gameProverbs none;
    EXPECT_EQ(0, none.load("missing.gvf"));
    EXPECT_EQ(0u, none.count());

    write("data/scripts/game/proverbs.gvf", sourceFile("data/scripts/game/proverbs.gvf"));
    gameProverbs shipped;
    ASSERT_EQ(1, shipped.load("data/scripts/game/proverbs.gvf"));
    EXPECT_GE(shipped.count(), 10u);
    // Each shipped proverb is a key the strings give a sentence for.
    write("strings.gvf", sourceFile("data/locale/english/strings.gvf"));
    StringTable strings(64, 64);
    ASSERT_EQ(1, strings.load("strings.gvf"));
    // As a cycle gives each proverb once, count() draws visit the whole shipped list. A text equal
    // to its key, or of ten characters or fewer, is taken as a missing sentence.
    for (uint32_t i = 0; i < shipped.count(); ++i) {
        const std::string key = narrow(shipped.getRandomProverb());
        const std::string text = narrow(strings.translate(key.c_str()));
        EXPECT_TRUE(text != key && text.size() > 10u) << key << " reads \"" << text << "\"";
    }
}

TEST_F(ResultTablesTest, ARankIsHeldFromItsScoreOn)
{
    write("r.gvf",
        "gameRankList L\n{\n   gameRank A\n   {\n      Rank = T( \"First\" )\n      Score = 0i64\n   }\n"
        "   gameRank B\n   {\n      Rank = T( \"Second\" )\n      Score = 1000i64\n   }\n"
        "   gameRank C\n   {\n      Rank = T( \"Third\" )\n      Class = \"c\"\n      Score = 5000i64\n   }\n}\n");
    gameRankList ranks;
    ASSERT_EQ(1, Object::loadRoot(&ranks, "r.gvf"));
    // The rank is the highest one whose score is not above the player's: 999 is still First, 1000
    // is exactly Second, and 1000000 stays at the top rank. -1 lies below the first rank and gives
    // null, which the check turns into "".
    const struct {
        int64_t score;
        const char* rank;
    } cases[] = {{999, "First"}, {1000, "Second"}, {4999, "Second"}, {1000000, "Third"}, {-1, ""}};
    for (const auto& c : cases) {
        const gameRank* r = ranks.getRankForScore(c.score);
        EXPECT_EQ(c.rank, r ? narrow(r->m_rank) : "") << c.score;
    }
    ASSERT_NE(nullptr, ranks.getTopRank());
    EXPECT_EQ("Third", narrow(ranks.getTopRank()->m_rank));
    EXPECT_STREQ("c", ranks.getTopRank()->m_class);

    gameRankList empty;
    EXPECT_EQ(nullptr, empty.getRankForScore(5));
    EXPECT_EQ(nullptr, empty.getTopRank());

    write("data/scripts/game/ranks.gvf", sourceFile("data/scripts/game/ranks.gvf"));
    gameRankList shipped;
    ASSERT_EQ(1, Object::loadRoot(&shipped, "data/scripts/game/ranks.gvf"));
    ASSERT_GE(shipped.childCount(), 8);
    // Starting at -1 lets the first rank begin at 0 and still pass the strict comparison. Together
    // with the getRankForScore(0) check after the loop, this pins the first rank's score to 0.
    int64_t previous = -1;
    for (const ObjectNode* n = shipped.firstChildNode(); n; n = n->next) {
        const gameRank* r = dynamic_cast<const gameRank*>(n->child);
        ASSERT_NE(nullptr, r);
        EXPECT_GT(r->m_score, previous) << "ascending";
        EXPECT_FALSE(narrow(r->m_rank).empty());
        previous = r->m_score;
    }
    EXPECT_NE(nullptr, shipped.getRankForScore(0)) << "every player holds the first rank";
}

}  // namespace
