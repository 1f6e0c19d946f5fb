// The achievements a player earns in play, each reached through what the
// server writes as the game goes (its score record and the player's
// statistics) and awarded by the client's own states: at its threshold,
// never one step below.
#include "tests/game/client/gameclientfixture.h"

#include <algorithm>
#include <functional>

#include "engine/platform/application.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/engine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "game/client/gameclientscores.h"
#include "game/profile/gamerank.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserverprofile.h"
#include "game/shared/gamedatablock.h"

namespace {

class AchievementsTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        copyData("data/scripts/game/ranks.gvf");
        copyData("data/scripts/game/strings.gvf");
        copyData("data/effects/badge.ofx");
        write("vars.gvf",
            "global GAME_UI = ~data/scripts/interface/game.ui\n"
            "global DIALOG_LEVEL_COMPLETE = ~data/scripts/interface/levelcomplete.ui\n"
            "global DIALOG_NEW_ACHIEVEMENT = ~data/scripts/interface/achievement.ui\n");
        writeDialog("achievement.ui", "Achievement", {},
            "   objEffectMap Effect\n   {\n      Effect = ~data/effects/badge.ofx\n   }\n"
            "   uiTextWidget Text_Achievement\n   {\n   }\n");
        writeServerScript({});
    }

    void toPlay()
    {
        enterAdventure("Easy");
        command("Start");
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    }

    Zarvo1_Profile* settings() const { return dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile()); }

    // Nothing earned, and nothing counted that would earn one.
    void clearAll()
    {
        std::fill(std::begin(settings()->m_achievements), std::end(settings()->m_achievements), false);
        zarvoStatistics& stats = settings()->m_stats;
        std::fill(std::begin(stats.treasure), std::end(stats.treasure), 0);
        std::fill(std::begin(stats.accuracy), std::end(stats.accuracy), 0);
        gameScore& score = server()->score();
        score.levelStats = gameLevelStats();
        score.perfectLevels = 0;
        score.deaths = 0;
    }

    std::vector<int> earned() const
    {
        std::vector<int> out;
        for (int i = 0; i < Zarvo1_Profile::ACHIEVEMENTS; ++i)
            if (settings()->m_achievements[i])
                out.push_back(i);
        return out;
    }

    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }
};

// What the play reaches, written where the server writes it, to a value.
struct PlayCase {
    const char* what;
    std::function<void(gameServer_Zarvo*, int)> reach;
    int threshold;
    std::vector<int> awarded;
};

void statistic(gameServer_Zarvo* server, const char* group, const char* key, int value)
{
    server->profile()->addStatistic(group, key, static_cast<float>(value));
}

const std::vector<PlayCase>& playCases()
{
    static const std::vector<PlayCase> cases = {
        {"largest group", [](gameServer_Zarvo* s, int v) { s->score().levelStats.largestGroup = v; }, 12, {0}},
        {"chain of 5", [](gameServer_Zarvo* s, int v) { s->score().levelStats.bestChain = v; }, 5, {1}},
        {"chain of 7", [](gameServer_Zarvo* s, int v) { s->score().levelStats.bestChain = v; }, 7, {1, 17}},
        {"coins in a level", [](gameServer_Zarvo* s, int v) { s->score().levelStats.coinsCollected = v; }, 15, {6}},
        {"gems caught", [](gameServer_Zarvo* s, int v) { statistic(s, "Treasure", "S1", v); }, 100, {4}},
        {"perfect bonus levels", [](gameServer_Zarvo* s, int v) { s->score().perfectLevels = v; }, 13, {8}},
        {"combo", [](gameServer_Zarvo* s, int v) { s->score().levelStats.bestCombo = v; }, 20, {16}},
        {"shots fired", [](gameServer_Zarvo* s, int v) { statistic(s, "Accuracy", "S1", v); }, 10000, {18}},
        {"coins caught", [](gameServer_Zarvo* s, int v) { statistic(s, "Treasure", "S2", v); }, 1000, {19}},
    };
    return cases;
}

TEST_F(AchievementsTest, PlayAwardsEachAchievementAtItsThresholdAndNotBelow)
{
    toPlay();
    ASSERT_NE(nullptr, settings());
    for (const PlayCase& c : playCases()) {
        SCOPED_TRACE(c.what);
        clearAll();
        c.reach(server(), c.threshold - 1);
        steps(3);
        const std::vector<int> below = c.awarded.size() > 1 ? std::vector<int> {c.awarded[0]} : std::vector<int> {};
        EXPECT_EQ(below, earned());
        clearAll();
        c.reach(server(), c.threshold);
        steps(3);
        EXPECT_EQ(c.awarded, earned());
        ASSERT_EQ("Client_Play", clientState());
    }
}

// A won level that is not a bonus level: no life lost in the game, and no
// shot that matched nothing or hit nothing.
TEST_F(AchievementsTest, AWonLevelAwardsNoLifeLostAndNoMissedShot)
{
    struct Case {
        int deaths, noMatch, noHit;
        std::vector<int> awarded;
    };
    const Case cases[] = {
        {1, 1, 0, {}},
        {1, 0, 1, {}},
        {0, 1, 0, {2}},
        {1, 0, 0, {5}},
        {0, 0, 0, {2, 5}},
    };
    toPlay();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "deaths " << c.deaths << " misses " << c.noMatch << "+" << c.noHit);
        ASSERT_EQ("Client_Play", clientState());
        clearAll();
        gameScore& score = server()->score();
        score.deaths = c.deaths;
        score.levelStats.shotsNoMatch = c.noMatch;
        score.levelStats.shotsNoHit = c.noHit;
        steps(2);
        EXPECT_TRUE(earned().empty()) << "not before the level is won";
        server()->_gotoState("Server_LevelComplete");
        ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
        EXPECT_EQ(c.awarded, earned());
        // The next level, played from the stage map.
        command("OK");
        ASSERT_TRUE(runUntil("StageMap_Adventure", 900)) << clientState();
        server()->progress().level = 1;
        command("Start");
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    }
}

// What the last shot of a level reaches counts before its result shows.
TEST_F(AchievementsTest, TheWinningShotsChainIsAwardedWithTheResult)
{
    toPlay();
    clearAll();
    server()->score().deaths = 1;
    server()->score().levelStats.shotsNoHit = 1;
    server()->score().levelStats.bestChain = 5;
    server()->_gotoState("Server_LevelComplete");
    ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
    EXPECT_EQ(std::vector<int> {1}, earned());
}

// The rank test after a level: the top rank's score earns it, a point less
// does not.
TEST_F(AchievementsTest, TheTopRankIsAwardedAtItsScore)
{
    toPlay();
    const gameRank* top = gameClientScores::s_of(client())->ranks()->getTopRank();
    ASSERT_NE(nullptr, top);
    for (const int64_t less : {1, 0}) {
        SCOPED_TRACE(less);
        ASSERT_EQ("Client_Play", clientState());
        clearAll();
        // Already of the rank before: no rank-up screen in between.
        settings()->m_stats.lifetimeScore = top->m_score - less;
        settings()->m_rankScore = settings()->m_stats.lifetimeScore;
        server()->_gotoState("Server_LevelComplete");
        ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
        command("OK");
        ASSERT_TRUE(runUntil("StageMap_Adventure", 900)) << clientState();
        std::vector<int> awarded = earned();
        awarded.erase(
            std::remove_if(awarded.begin(), awarded.end(), [](int i) { return i == 2 || i == 5; }), awarded.end());
        EXPECT_EQ(less ? std::vector<int> {} : std::vector<int> {11}, awarded);
        server()->progress().level = 1;
        command("Start");
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    }
}

// Each badge plays on the achievement dialog, one after the other, and the
// dialog leaves the screen when they are done.
TEST_F(AchievementsTest, EarnedAchievementsShowTheirBadgesInTurn)
{
    toPlay();
    auto badge = [&] {
        return static_cast<uiDialog*>(Object::find(hierarchy(), &uiDialog::s_type, "...Achievement", 0));
    };
    EXPECT_EQ(nullptr, badge()) << "not on the screen before a badge";
    clearAll();
    // A chain of 7 earns two, each with a badge.
    server()->score().levelStats.bestChain = 7;
    std::vector<std::u32string> shown;
    for (int i = 0; i < 900 && (shown.size() < 2 || badge()); ++i) {
        frame();
        uiDialog* dialog = badge();
        if (!dialog || !dialog->countEffectTag("Achievement", 1))
            continue;
        Object* text = Object::find(dialog, &uiTextWidget::s_type, "...Text_Achievement", 0);
        const uint32_t* now = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        const std::u32string current = now ? std::u32string(reinterpret_cast<const char32_t*>(now)) : U"";
        if (shown.empty() || shown.back() != current)
            shown.push_back(current);
    }
    EXPECT_EQ((std::vector<std::u32string> {U"Chain Reaction", U"Chain Master"}), shown);
    EXPECT_EQ(nullptr, badge()) << "off the screen once played";
    EXPECT_EQ(0, client()->badges().pending());
}

// A game won at each difficulty earns that difficulty's achievement; the
// stage before the last one earns nothing. Players play level set 2, the
// only one their files hold records for.
class GameWonAchievementTest : public AchievementsTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        AchievementsTest::SetUp();
        writeGameWonDialogs();
        writeDialog("stagemap_challenge.ui", "StageMapChallenge", {"Start", "Quit"});
    }
};

TEST_P(GameWonAchievementTest, TheWonGameEarnsItsAchievement)
{
    const int set = 2;
    const int difficulty = GetParam();
    // Easy, Medium, Hard, the challenge.
    const int kWon[4] = {20, 21, 22, 23};
    const char* const kButtons[4] = {"Easy", "Medium", "Hard", "Challenge"};

    toModeScreen();
    settings()->m_levelSet = set;
    auto* challenge = dynamic_cast<Zarvo1_Challenge*>(settings()->modeRecord(set, Zarvo_Profile::RK_CHALLENGE));
    ASSERT_NE(nullptr, challenge);
    challenge->m_unlock = true;
    command("Adventure");
    ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
    command(kButtons[difficulty]);
    const char* map = difficulty == 3 ? "StageMap_Challenge" : "StageMap_Adventure";
    ASSERT_TRUE(runUntil(map)) << clientState();
    ASSERT_EQ(client()->modeOfKind(0), server()->getGameMode());
    command("Start");
    ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    clearAll();
    server()->score().deaths = 1;
    server()->score().levelStats.shotsNoHit = 1;

    gameServer_Zarvo* s = server();
    const int final = s->levelScript().difficulty.finalStage;
    s->progress().stage = final;
    s->_gotoState("Server_HideLevel_LevelComplete_Done");
    for (int i = 0; i < 120; ++i)
        frame();
    EXPECT_TRUE(earned().empty()) << "the last stage is still to play: " << clientState();

    s->progress().stage = final + 1;
    s->_gotoState("Server_HideLevel_LevelComplete_Done");
    challenge->m_unlock = difficulty != 2;
    // The won game's screens: the challenge unlocked, the next difficulty
    // offered, or the lives bonus after the challenge.
    for (int i = 0; i < 600 && clientState().rfind("Client_GameWin", 0) != 0; ++i)
        frame();
    ASSERT_EQ(0u, clientState().rfind("Client_GameWin", 0)) << clientState();
    EXPECT_EQ(std::vector<int> {kWon[difficulty]}, earned());
}

INSTANTIATE_TEST_SUITE_P(EveryDifficulty, GameWonAchievementTest, testing::Range(0, 4));

}  // namespace
