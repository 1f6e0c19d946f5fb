/*
 * Runs a play server through hand-built rows of pieces and checks what collapsing them leaves
 * behind: records, score, statistics, sounds, drops and floating texts. A test calls start()
 * first, then build() to lay a row, then match() or a server method directly, and reads the
 * results from the server's own state or the messages it sent. Tests that expect phrases call
 * useStrings() after start(), because the table is handed to the running server. Many expectations
 * depend on counters set just before the call, so the order of lines within a test matters.
 */
#include "engine/common/str.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/stringtable.h"
#include "tests/game/server/playfixture.h"
#include "tests/game/server/testsupport.h"

#include <cmath>

namespace {

// Stops at the first zero or after SCORE_TEXT_SIZE characters, so a completely filled buffer is
// not read past its end. Anything outside ASCII turns into '?', which lets the tests compare plain
// strings.
std::string narrow(const uint32_t* text)
{
    std::string out;
    for (int i = 0; i < SCORE_TEXT_SIZE && text[i]; ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

// Adds a phrase table and readable score texts to the play fixture. The match() helper goes
// through the server's match test, so the counters move as they would in play.
class CollapseTest : public PlayTest {
protected:
    void TearDown() override
    {
        // Puts the global language back so that a test which changes it can't affect the next one.
        localeSetLanguage(0);
        // The server is detached before the table is destroyed, as it was given a bare pointer.
        // The check is needed because a test may already have released its server.
        if (m_play)
            m_play->setStringTable(nullptr);
        m_strings.reset();
        PlayTest::TearDown();
    }

    // A string table whose variables name the phrases' keys.
    void useStrings(const std::string& variables)
    {
        // The file has to be written before the iterator below opens it for reading.
        write("vars.gvf", variables);
        m_strings.reset(new StringTable(17, 32));
        m_strings->add("TXT_COMBO", "Combo x%d");
        m_strings->add("TXT_CHAIN", "Chain %d%%");
        m_strings->add("TXT_BONUS", "Bonus!");
        m_strings->add("PU_COLOR_BOMB", "Colour Bomb");
        m_strings->add("PU_SLOW", "Slow");
        m_strings->setVariables(memNew(MEM_GVF, GVFileIter)("vars.gvf", GVFileIter::READ));
        m_play->setStringTable(m_strings.get());
    }

    // The live texts, oldest first, as "kind line text".
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        // The live list starts with the newest text, so each one is inserted at the front to turn
        // the order round.
        for (const gameScoreText* t = m_play->liveScoreTexts(); t; t = t->next)
            out.insert(out.begin(), std::to_string(t->kind) + " " + std::to_string(t->line) + " " + narrow(t->text));
        return out;
    }

    // Collapses the run around tested as a match test finds it.
    int match(gamePiece* tested, bool fromShot)
    {
        // The inserted flag decides which counter the collapse raises: with it the combo goes up,
        // and without it a run that closes by itself only extends the chain.
        tested->flags |= PF1_NEEDS_MATCH;
        if (fromShot)
            tested->flags2 |= PF2_INSERTED;
        return m_play->_testMatch(tested);
    }

    // Owned here while the server holds only the raw pointer, so detach the server before
    // replacing or resetting this.
    std::unique_ptr<StringTable> m_strings;
};

TEST_F(CollapseTest, AGroupBecomesCollapseRecordsCountsAndAScoreText)
{
    PlayServer& s = start();
    s.initGame(nullptr, nullptr);
    gameCollapse* records = nullptr;
    gameScore* score = nullptr;
    gameScoreText* textRecords = nullptr;
    // At game start the server announces its record arrays in user messages: a names the array and
    // b carries its address. The casts give the test direct access to the server's live memory.
    for (const ClientMessage& m : takeClientMessages()) {
        if (m.type != EN_MSG_USER)
            continue;
        if (m.a == DB_COLLAPSES)
            records = reinterpret_cast<gameCollapse*>(m.b);
        if (m.a == DB_SCORE)
            score = reinterpret_cast<gameScore*>(m.b);
        if (m.a == DB_SCORE_TEXTS)
            textRecords = reinterpret_cast<gameScoreText*>(m.b);
    }
    ASSERT_TRUE(records && score && textRecords);

    // Index 0 is the V piece, 1 the green one, 2 to 4 the reds and 5 the blue one; the match
    // starts from the middle red.
    std::vector<gamePiece*> p = build("VGRRRB");
    ASSERT_EQ(1, match(p[3], true));
    EXPECT_EQ(3, s.progress().liveCollapses);
    int found = 0;
    for (int i = 0; i < GAME_COLLAPSE_COUNT; ++i) {
        if (!(records[i].flags & RF_LIVE))
            continue;
        ++found;
        EXPECT_EQ(PT_1, records[i].type);
        EXPECT_EQ(0.0f, records[i].age);
        EXPECT_FLOAT_EQ(0.0f, records[i].position[1]);
    }
    EXPECT_EQ(3, found);
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(PS_COLLAPSING, p[i]->state);
    EXPECT_EQ(3, score->levelStats.ballsDestroyed);
    EXPECT_EQ(3, score->gameStats.ballsDestroyed);
    EXPECT_EQ(1, score->levelStats.comboCounter);
    EXPECT_EQ(1, score->levelStats.bestCombo);
    EXPECT_EQ(1, score->gameStats.bestChain);
    EXPECT_EQ(3, score->levelStats.largestGroup);
    // Three pieces at 100 each; a first combo and a first chain link add nothing to that.
    EXPECT_EQ(300, score->score);
    EXPECT_EQ(300, score->levelStats.levelScore);
    EXPECT_EQ(300, m_profile.lifetime);
    EXPECT_EQ(300, m_profile.lastScore) << "the application hears of the new score";
    // The collapse point is the distance of the group's last piece, index 4, not of the tested
    // piece.
    EXPECT_FLOAT_EQ(p[4]->distance, chain().collapsePoint);
    EXPECT_EQ(3, countStat("SphereGroups S4 1"));
    EXPECT_EQ(3, countStat("SpheresDestroyed S1 1"));
    EXPECT_EQ(1, countStat("Bonuses S6 1"));
    EXPECT_EQ(1, countStat("max Bonuses S3 3"));
    EXPECT_EQ(1, countStat("max Bonuses S2 1"));
    EXPECT_EQ(1, countStat("max Bonuses S1 1"));
    EXPECT_EQ(0, countStat("Bonuses S4 1")) << "the first group of a combo is no combo yet";

    const std::vector<std::pair<int, float>> heard = sounds();
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(GS_COLLAPSE_1, heard[0].first);
    EXPECT_EQ(1.0f, heard[0].second);
    EXPECT_EQ((std::vector<std::string> {"0 0 300"}), texts());
    // Looks the record up by its index in the announced array, so t keeps showing the same text
    // while the steps below age it.
    const gameScoreText& t = textRecords[s.liveScoreTexts()->index];
    EXPECT_FLOAT_EQ(p[3]->position[0], t.position[0]) << "at the group's middle";
    EXPECT_TRUE(s.drops().empty());

    // Records age and go back to the pool after 10 s, texts after 1 s
    // while rising 64 units a second.
    steps(1, AM_RELOAD);
    EXPECT_NEAR(-64.0f * kStep, t.position[1], 1e-4f);
    steps(30, AM_RELOAD);
    EXPECT_EQ(0, s.progress().liveScoreTexts);
    // The steps so far come to 1 + 30 + 268 = 299, just short of the 300 that make 10 s; three
    // more take the records past it.
    steps(268, AM_RELOAD);
    EXPECT_EQ(3, s.progress().liveCollapses) << "9.97 s";
    steps(3, AM_RELOAD);
    EXPECT_EQ(0, s.progress().liveCollapses);
    LogText log;
    s._freeAllCollapses();
    EXPECT_EQ("", log.text()) << "every record is back";
}

TEST_F(CollapseTest, CombosAndChainsRaiseTheScoreTheSoundAndTheDrops)
{
    const struct {
        int comboBefore, chainBefore;
        bool fromShot;
        const char* run;  // the run collapsed, after "VG"
        int64_t points;
        int sound;
        float volume;
        std::vector<int> drops;
        std::vector<std::string> texts;
    } cases[] = {
        {2, 0, true, "RRR", 400, GS_COLLAPSE_1, 1.0f, {-1}, {"0 0 400", "0 1 Combo x3"}},
        {3, 0, true, "RRRR", 600, GS_COLLAPSE_2, 1.0f, {}, {"0 0 600", "0 1 Combo x4"}},
        {0, 2, false, "RRR", 900, GS_COLLAPSE_1, 1.2f, {-1}, {"0 0 900", "0 1 Chain 3%"}},
        {3, 1, true, "RRR", 1000, GS_COLLAPSE_1, 1.1f, {}, {"0 0 1,000", "0 1 Combo x4", "0 2 Chain 2%"}},
        {0, 10, false, "RRR", 3300, GS_COLLAPSE_1, 1.9f, {}, {"0 0 3,300", "0 1 Chain 11%"}},
        {0, 0, false, "RRRRRRRRR", 900, GS_COLLAPSE_5, 1.0f, {PU_REWARD_COIN}, {"0 0 900"}},
    };
    for (const auto& c : cases) {
        PlayServer& s = start();
        useStrings("PHRASE_COMBO = \"TXT_COMBO\"\nPHRASE_CHAIN = \"TXT_CHAIN\"\n");
        // Only groups above 7 drop coins here.
        int32_t* rates = s.levelScript().difficulty.coinDropRate;
        rates[2] = rates[3] = -1;
        rates[4] = 1000;
        std::vector<gamePiece*> p = build(std::string("VG") + c.run + "B");
        // These are the values before the match, which raises them itself: a chain of 2 is scored
        // and shown as 3.
        chain().chainCount = c.chainBefore;
        s.score().levelStats.comboCounter = c.comboBefore;
        ASSERT_EQ(1, match(p[2], c.fromShot)) << c.run;
        const std::string what = std::to_string(c.comboBefore) + "/" + std::to_string(c.chainBefore) + " " + c.run;
        EXPECT_EQ(c.points, s.score().score) << what;
        const std::vector<std::pair<int, float>> heard = sounds();
        ASSERT_EQ(1u, heard.size()) << what;
        EXPECT_EQ(c.sound, heard[0].first) << what;
        EXPECT_FLOAT_EQ(c.volume, heard[0].second) << what;
        EXPECT_EQ(c.drops, s.drops()) << what;
        EXPECT_EQ(c.texts, texts()) << what;
        // The next round's useStrings() destroys this table, so the server lets go of it first.
        // After the last round m_play stays null, which TearDown() allows for.
        s.setStringTable(nullptr);
        m_play->shutdown();
        m_play.reset();
    }
}

TEST_F(CollapseTest, TheScoreIsScaledClampedAndCountedForTheProfile)
{
    PlayServer& s = start();
    s.levelScript().difficulty.scoreScale = 1.5f;
    std::vector<gamePiece*> p = build("VRRRG");
    ASSERT_EQ(1, match(p[2], false));
    EXPECT_EQ(450, s.score().score) << "a collapse worth 300 adds 450";
    EXPECT_EQ((std::vector<std::string> {"0 0 450"}), texts()) << "the text shows the scaled points";

    const struct {
        // The score is held between 0 and 9,999,999,999. The scale of 1.5 is still set, yet 10 + 5
        // gives 15, so _addScore() takes its amount as already scaled.
        int64_t before, amount, after;
    } cases[] = {{9999999999LL, 1, 9999999999LL}, {3, -5, 0}, {10, 5, 15}};
    for (const auto& c : cases) {
        s.score().score = c.before;
        int64_t amount = c.amount;
        EXPECT_EQ(1, s._addScore(amount, 0));
        EXPECT_EQ(c.after, s.score().score) << c.before << " + " << c.amount;
    }
}

TEST_F(CollapseTest, ScoreTextsGroupThousandsAndShowPhrasesSafely)
{
    PlayServer& s = start();
    const float at[3] = {100.0f, 200.0f, 0.0f};
    // Without a chain only the number line is made. The kind follows the piece type, counted from
    // zero: PT_2 shows as 1.
    s._newScoreText(at, 1234567, PT_2, nullptr, 0);
    EXPECT_EQ((std::vector<std::string> {"1 0 1,234,567"}), texts());
    s._freeAllScoreTexts();

    // A phrase is a format for its number only: other conversions show as
    // they stand, and a missing phrase shows its key.
    useStrings("PHRASE_COMBO = \"TXT_EVIL\"\nPHRASE_BONUS = \"TXT_BONUS\"\n");
    // Must follow useStrings(), which builds a new table and would discard an earlier entry.
    m_strings->add("TXT_EVIL", "%s%n x%d %x");
    s.score().levelStats.comboCounter = 5;
    chain().chainCount = 2;
    LogText log;
    s._newScoreText(at, 700, PT_1, &chain(), 1);
    EXPECT_EQ((std::vector<std::string> {"0 0 700", "0 1 %s%n x5 %x", "0 2 PHRASE_CHAIN"}), texts());
    EXPECT_TRUE(log.has("StringTable::translateVariable( PHRASE_CHAIN ): Variable not found."));
    s._freeAllScoreTexts();

    chain().stateCounters[8] = 4;  // flares laid by the bonus run
    s._addBonusRunScore(&chain(), 300.0f);
    EXPECT_EQ(200, s.score().score);
    EXPECT_EQ((std::vector<std::string> {"9 0 200", "9 1 Bonus!"}), texts());
    EXPECT_FLOAT_EQ(300.0f, s.liveScoreTexts()->position[0]);
    s._freeAllScoreTexts();

    // The pool of 50 runs out: the score still counts.
    for (int i = 0; i < 60; ++i)
        s._addPointsText(at, 1);
    EXPECT_EQ(50, s.progress().liveScoreTexts);
    EXPECT_EQ(200 + 6000, s.score().score);
    s._newScoreText(at, 0, PT_1, nullptr, 0);
    EXPECT_EQ(50, s.progress().liveScoreTexts);
}

TEST_F(CollapseTest, PowerupAwardsShowTheirColourAndName)
{
    PlayServer& s = start();
    useStrings("");
    // The colour variant picks the text's kind, here 2, while the name is looked up without the
    // variant number. The other powerups use kind 5.
    s.levelScript().powerupScore[PU_COLOR_BOMB_1 + 2] = 500;
    s.levelScript().powerupScore[PU_REWARD_COIN] = 250;
    const float at[3] = {10.0f, 20.0f, 0.0f};
    const struct {
        int type;
        int64_t score;
        std::vector<std::string> texts;
    } cases[] = {
        {PU_COLOR_BOMB_1 + 2, 500, {"2 0 500", "2 1 Colour Bomb"}},
        {PU_REWARD_COIN, 250, {"5 0 250"}},
        {PU_SLOW, 0, {"5 0 Slow"}},
    };
    for (const auto& c : cases) {
        // The score carries over from case to case, so only the difference is compared.
        const int64_t before = s.score().score;
        s._addPowerupScore(at, c.type);
        EXPECT_EQ(c.score, s.score().score - before) << c.type;
        EXPECT_EQ(c.texts, texts()) << c.type;
        s._freeAllScoreTexts();
    }
    LogText log;
    // PU_COUNT is one past the last valid type, the first value that must be refused.
    s._addPowerupScore(at, PU_COUNT);
    EXPECT_TRUE(log.has("gameServer_Zarvo::_addPowerupScore(): powerup type 46 refused."));
}

TEST_F(CollapseTest, AccuracyGivesItsBonus)
{
    PlayServer& s = start();
    // Accuracy is the share of shots that neither missed nor failed to match: (8 - 1 - 2) / 8 =
    // 62.5%. The bonus is 100 per rounded percent, so 62.5 counts as 63 and gives 6300. Only an
    // exact 100% earns 50000; 99.6 rounds to 100 but gets 10000. No shots, or a negative share,
    // give no bonus.
    const struct {
        int shots, noMatch, noHit;
        float percent;
        int64_t bonus;
    } cases[] = {{0, 0, 0, 0.0f, 0}, {250, 1, 0, 99.6f, 10000}, {4, 0, 0, 100.0f, 50000}, {8, 1, 2, 62.5f, 6300},
        {3, 2, 2, -33.33f, 0}};
    for (const auto& c : cases) {
        gameLevelStats& stats = s.score().levelStats;
        stats.shotsFired = c.shots;
        stats.shotsNoMatch = c.noMatch;
        stats.shotsNoHit = c.noHit;
        s.score().score = 0;
        s._computeAccuracy(0, 1);
        EXPECT_NEAR(c.percent, stats.accuracy, 0.01f) << c.shots;
        EXPECT_EQ(c.bonus, stats.accuracyBonus) << c.shots;
        EXPECT_EQ(c.bonus, s.score().score) << c.shots;
    }
    s.score().score = 0;
    s._computeAccuracyBonus();
    EXPECT_EQ(0, s.score().score) << "the survival end computes without adding";
}

TEST_F(CollapseTest, ThePieceAfterAGroupCoastsOnAndScorpionsScoreTheirMeal)
{
    PlayServer& s = start();
    std::vector<gamePiece*> p = build("VRGGGB");
    p[0]->speed = 50.0f;
    // The greens at 2 to 4 collapse, leaving the blue piece at 5 cut off from the vise at 0 that
    // was pushing it.
    ASSERT_EQ(1, match(p[3], false));
    EXPECT_EQ(PS_COASTING, p[5]->state);
    EXPECT_FLOAT_EQ(50.0f, p[5]->speed) << "it takes the speed of the vise behind";

    s._freeAllCollapses();
    std::vector<gamePiece*> q = build("S", 600.0f);
    q[0]->counter = 3;
    s.progress().liveScorpions = 1;
    s.score().score = 0;
    // Discards the messages of the first collapse, so the event list below holds only the
    // scorpion's.
    takeClientMessages();
    s._collapsePiece(q[0]);
    EXPECT_EQ(800, s.score().score) << "(3 eaten + 5) x 100";
    EXPECT_EQ(0, s.progress().liveScorpions);
    EXPECT_EQ(1, chain().chainCount);
    const std::vector<ClientMessage> sent = takeClientMessages();
    std::vector<int> events;
    // Keeps both kinds of message in one ordered list: a sound adds its id, and any other message
    // adds -id - 100, so the two can't be confused.
    for (const ClientMessage& m : sent)
        events.push_back(m.type == EV_SOUND ? m.a : -m.a - 100);
    EXPECT_EQ((std::vector<int> {-GS_SCORPION_MOVE - 100, GS_COLLAPSE_SCARAB, GS_COLLAPSE_5}), events);
    EXPECT_EQ(3, s.score().levelStats.largestGroup) << "a scorpion sets no largest group";
    s._collapsePiece(q[0]);
    EXPECT_EQ(800, s.score().score) << "a piece collapses once";
}

TEST_F(CollapseTest, LostRecordsAreReportedWhenThePoolIsCleared)
{
    PlayServer& s = start();
    const float at[3] = {0.0f, 0.0f, 0.0f};
    gameCollapse* a = s._newCollapse(at, PT_1);
    // The newer record heads the live list and links to the older one, so cutting b's link strands
    // a.
    gameCollapse* b = s._newCollapse(at, PT_2);
    ASSERT_TRUE(a && b);
    // Cut the live list after its head: the other record is lost.
    b->next = nullptr;
    LogText log;
    // Two records were taken but only b can still be reached, so both the audit and the clearing
    // report a count of 1.
    s._freeAllCollapses();
    EXPECT_TRUE(log.has("gameServer_Zarvo::_auditCollapses(): 1 collapses missing."));
    EXPECT_TRUE(log.has("gameServer_Zarvo::_freeAllCollapses(): 1 collapses unlinked from dead pool."));
}

}  // namespace
