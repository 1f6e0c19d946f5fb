// The end of a won game in the whole engine with the real server and the
// game's own state machines: the win is counted, the player finishes with
// the lives bonus, a new rank and the high-score table, or plays on at the
// next difficulty; what the game keeps is in the player's file.
#include "tests/game/client/gameclientfixture.h"

#include <algorithm>

#include "engine/platform/application.h"
#include "engine/platform/stringtable.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uiwidget.h"
#include "game/client/gameclientscores.h"
#include "game/profile/gamehighscores.h"
#include "game/profile/gamerank.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/server/gameserver_zarvo.h"
#include "game/shared/gamedatablock.h"

namespace {

std::u32string wide(const char* text)
{
    std::u32string out;
    for (; *text; ++text)
        out.push_back(static_cast<char32_t>(*text));
    return out;
}

// Per level set: the "General" statistic ("S3" is general[0]) counting the
// games won and the achievement for one.
struct WonRecord {
    int statistic;
    int achievement;
};
const WonRecord kWonOnEasy[3] = {{3, 3}, {7, 12}, {11, 20}};
const WonRecord kWonOnHard[3] = {{5, 9}, {9, 14}, {13, 22}};

class GameWonTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        for (const char* file :
            {"data/scripts/game/ranks.gvf", "data/scripts/game/highscores.gvf", "data/scripts/game/proverbs.gvf"})
            copyData(file);
        writeGameWonDialogs();
        writeDialog("rankup.ui", "RankUp", {"OK"}, "   uiTextWidget Text_Rank\n   {\n   }\n");
        writeDialog("highscorenew.ui", "HighScoreNew", {"OK"},
            "   uiFrame Final_Score\n   {\n      uiTextWidget Text_HighScore\n      {\n      }\n   }\n");
        // Each row with the shipped glow for a new entry.
        copyData("data/effects/highlight_score.ofx");
        std::string rows;
        for (int i = 1; i <= 10; ++i) {
            char row[400];
            snprintf(row, sizeof(row),
                "   uiFrame HighScore_%02d\n   {\n"
                "      objEffectMap Highlight\n      {\n         Effect = ~data/effects/highlight_score.ofx\n      }\n"
                "      uiFrame Bar\n      {\n         Color = [ 1.0, 1.0, 1.0, 0.0 ]\n      }\n"
                "      uiTextWidget Name\n      {\n      }\n"
                "      uiTextWidget Score\n      {\n      }\n   }\n",
                i);
            rows += row;
        }
        writeDialog("highscores.ui", "HighScores", {"OK"}, rows);
    }

    // A new game at a difficulty, played into its first level.
    void play(const char* difficulty)
    {
        enterAdventure(difficulty);
        command("Start");
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    }

    // The last level of the last stage is done: the server ends the game.
    void winTheGame(int64_t score)
    {
        gameServer_Zarvo* s = server();
        s->score().score = score;
        s->progress().stage = s->levelScript().difficulty.finalStage + 1;
        s->_gotoState("Server_HideLevel_LevelComplete_Done");
        ASSERT_TRUE(runUntil("Client_GameWin", 600)) << clientState();
    }

    Zarvo1_Profile* settings() const { return dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile()); }

    const uiWidget* widget(const char* path)
    {
        return static_cast<const uiWidget*>(Object::find(hierarchy(), &uiWidget::s_type, path, 0));
    }

    std::u32string textOf(const char* path)
    {
        Object* text = Object::find(hierarchy(), &uiTextWidget::s_type, path, 0);
        const uint32_t* shown = text ? static_cast<uiTextWidget*>(text)->displayText() : nullptr;
        return shown ? std::u32string(reinterpret_cast<const char32_t*>(shown)) : U"(none)";
    }

    // The player's adventure scores as the next start finds them on disk.
    std::vector<int64_t> savedScores(const char* name)
    {
        ProfileList list;
        list.setSettingsType(&Zarvo1_Profile::s_type);
        list.load();
        Profile* player = list.findProfile(reinterpret_cast<const uint32_t*>(wide(name).c_str()));
        Zarvo1_Profile* saved = player ? dynamic_cast<Zarvo1_Profile*>(player->getSettings()) : nullptr;
        Zarvo_GameMode_Base* record =
            saved ? saved->modeRecord(saved->m_levelSet, Zarvo_Profile::RK_ADVENTURE) : nullptr;
        if (!record)
            return {};
        return std::vector<int64_t>(record->m_score, record->m_score + 3);
    }
};

TEST_F(GameWonTest, FinishingAWonGameShowsTheBonusTheNewRankAndTheHighScoresThenTheMenu)
{
    play("Easy");
    Zarvo1_Profile* player = settings();
    ASSERT_NE(nullptr, player);
    // Enough points for the third rank, announced for the first time.
    player->statistics()->lifetimeScore = 80000;
    player->m_rankScore = 0;
    const int lives = server()->score().lives;
    const int64_t perLife = server()->levelScript().difficulty.livesBonus;
    winTheGame(300000);
    // The win is counted with its achievement.
    const int set = client()->levelSet();
    ASSERT_TRUE(set >= 0 && set < 3);
    EXPECT_EQ(1, player->statistics()->general[kWonOnEasy[set].statistic - 3]);
    EXPECT_TRUE(player->m_achievements[kWonOnEasy[set].achievement]);
    EXPECT_EQ(U"Medium awaits, with faster chains.", textOf("...GameWon.Text_Next"));
    EXPECT_TRUE(server()->isInState("Server_GameWin_Continue"));

    command("Done");
    ASSERT_TRUE(runUntil("Client_GameWin_LivesBonus")) << clientState();
    const int64_t final = 300000 + lives * perLife;
    EXPECT_EQ(final, server()->score().score);
    command("OK");
    ASSERT_TRUE(runUntil("Client_RankUp")) << clientState();
    // The lives bonus counts towards the total too.
    const int64_t total = player->statistics()->lifetimeScore;
    EXPECT_GE(total, 80000);
    EXPECT_EQ(total, player->m_rankScore);
    const gameRank* rank = gameClientScores::s_of(client())->ranks()->getRankForScore(total);
    ASSERT_NE(nullptr, rank);
    EXPECT_NE(U"Water Carrier", textOf("...RankUp.Text_Rank"));
    // The rank's name is a text key, shown in the player's language.
    const uint32_t* name = Application::stringTable()->translate(rank->m_rank);
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(name)), textOf("...RankUp.Text_Rank"));
    command("OK");
    // The game is recorded by the server before the score is submitted.
    ASSERT_TRUE(runUntil("Client_HighScoreNew")) << clientState();
    EXPECT_EQ(1, client()->newHighScoreRank);
    command("OK");
    ASSERT_TRUE(runUntil("Client_HighScores")) << clientState();
    EXPECT_EQ(U"Player", textOf("...HighScore_01.Name"));
    // The new entry's row glows, the others do not; the place is shown once.
    for (int row = 1; row <= 3; ++row) {
        char path[32];
        snprintf(path, sizeof(path), "...HighScore_%02d", row);
        Object* found = Object::find(hierarchy(), &uiWidget::s_type, path, 0);
        ASSERT_NE(nullptr, found) << path;
        EXPECT_EQ(row == 1 ? 1 : 0, static_cast<uiWidget*>(found)->countEffectTag("HighlightScore", 0)) << path;
    }
    EXPECT_EQ(0, client()->newHighScoreRank);
    // Its glow stays alive for as long as the table shows: in every two
    // seconds it rises and falls and never goes out.
    const uiWidget* lit = widget("...HighScore_01.Bar");
    const uiWidget* unlit = widget("...HighScore_02.Bar");
    ASSERT_NE(nullptr, lit);
    ASSERT_NE(nullptr, unlit);
    for (int f = 0; f < 30; ++f)
        ASSERT_TRUE(frame());
    for (int window = 0; window < 5; ++window) {
        float low = 1.0f, high = 0.0f;
        for (int f = 0; f < 120; ++f) {
            ASSERT_TRUE(frame());
            low = std::min(low, lit->colour()[3]);
            high = std::max(high, lit->colour()[3]);
        }
        EXPECT_GT(low, 0.3f) << "seconds " << 0.5 + 2 * window << " to " << 2.5 + 2 * window;
        EXPECT_GT(high - low, 0.25f) << "seconds " << 0.5 + 2 * window << " to " << 2.5 + 2 * window;
    }
    EXPECT_EQ(0.0f, unlit->colour()[3]);
    EXPECT_EQ(final, settings()->modeRecord(client()->levelSet(), Zarvo_Profile::RK_ADVENTURE)->m_score[0]);
    command("OK");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    EXPECT_EQ(nullptr, server()) << "the game's server is gone";

    // A restart finds the score and the rank in the player's file.
    EXPECT_EQ((std::vector<int64_t> {final, 0, 0}), savedScores("Player"));

    // A second player's games are kept apart from the first one's.
    Profile* second = client()->getProfileList()->createProfile(reinterpret_cast<const uint32_t*>(U"Second"));
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(1, client()->setProfile(second, 1));
    play("Easy");
    settings()->m_rankScore = settings()->statistics()->lifetimeScore;
    winTheGame(1000);
    command("Done");
    ASSERT_TRUE(runUntil("Client_GameWin_LivesBonus")) << clientState();
    const int64_t second_final = server()->score().score;
    command("OK");
    resultsToMenu();
    EXPECT_EQ((std::vector<int64_t> {final, 0, 0}), savedScores("Player"));
    EXPECT_EQ((std::vector<int64_t> {second_final, 0, 0}), savedScores("Second"));
}

TEST_F(GameWonTest, PlayingOnStartsTheNextDifficultyAtItsFirstLevel)
{
    play("Easy");
    winTheGame(5000);
    command("Continue");
    ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
    EXPECT_EQ(1, client()->difficulty);
    EXPECT_EQ(1, server()->levelScript().difficulty.difficulty);
    EXPECT_EQ(1, server()->progress().stage);
    EXPECT_EQ(1, server()->progress().level);
    command("Start");
    ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    EXPECT_TRUE(server()->isInState("Server_Play"));
}

TEST_F(GameWonTest, AGameWonAgainAfterAResumeCountsOnceAtEachDifficulty)
{
    play("Easy");
    const int set = client()->levelSet();
    ASSERT_TRUE(set >= 0 && set < 3);
    const int32_t* general = settings()->statistics()->general;
    const int easy = kWonOnEasy[set].statistic - 3;
    const int64_t bonus = server()->score().lives * server()->levelScript().difficulty.livesBonus;
    ASSERT_GT(bonus, 0);
    winTheGame(5000);
    ASSERT_EQ(1, general[easy]);
    command("Done");
    ASSERT_TRUE(runUntil("Client_GameWin_LivesBonus")) << clientState();
    const int64_t total = settings()->statistics()->lifetimeScore;
    // Closed on its lives bonus, the game resumes from its won last level's
    // save and comes to the same win and bonus again: its score has the
    // bonus, the player's total has it once.
    for (int resumed = 0; resumed < 2; ++resumed) {
        server()->_gotoState("Server_LevelComplete");
        ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
        winTheGame(5000);
        EXPECT_EQ(1, general[easy]);
        command("Done");
        ASSERT_TRUE(runUntil("Client_GameWin_LivesBonus")) << clientState();
        EXPECT_EQ(5000 + bonus, server()->score().score);
        EXPECT_EQ(total, settings()->statistics()->lifetimeScore);
    }
    server()->_gotoState("Server_LevelComplete");
    ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
    winTheGame(5000);

    // Played on, the same game's win at Medium is Medium's.
    command("Continue");
    ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
    command("Start");
    ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
    winTheGame(5000);
    EXPECT_EQ(1, general[easy]);
    EXPECT_EQ(1, general[easy + 1]);
    // Another game's win counts again.
    server()->progress().gameNumber += 1;
    server()->_gotoState("Server_LevelComplete");
    ASSERT_TRUE(runUntil("Client_LevelComplete")) << clientState();
    winTheGame(5000);
    EXPECT_EQ(2, general[easy + 1]);
}

TEST_F(GameWonTest, WinningHardUnlocksTheChallengeBeforeOfferingIt)
{
    play("Hard");
    Zarvo1_Challenge* challenge =
        dynamic_cast<Zarvo1_Challenge*>(settings()->modeRecord(client()->levelSet(), Zarvo_Profile::RK_CHALLENGE));
    ASSERT_NE(nullptr, challenge);
    ASSERT_FALSE(challenge->m_unlock);
    gameServer_Zarvo* s = server();
    s->progress().stage = s->levelScript().difficulty.finalStage + 1;
    s->_gotoState("Server_HideLevel_LevelComplete_Done");
    ASSERT_TRUE(runUntil("Client_GameWin_Challenge_Unlocked")) << clientState();
    EXPECT_TRUE(challenge->m_unlock);
    const int set = client()->levelSet();
    ASSERT_TRUE(set >= 0 && set < 3);
    EXPECT_EQ(1, settings()->statistics()->general[kWonOnHard[set].statistic - 3]);
    EXPECT_TRUE(settings()->m_achievements[kWonOnHard[set].achievement]);
    // The server waits for the notice to be read.
    EXPECT_TRUE(server()->isInState("Server_GameOverWin"));
    command("OK");
    ASSERT_TRUE(runUntil("Client_GameWin")) << clientState();
    EXPECT_EQ(U"The challenge awaits the bravest.", textOf("...GameWon.Text_Next"));
}

}  // namespace
