// Where a new adventure begins: at the level the player left for the stage
// map, but never at a level of a game already won, whether that game left
// its mark in memory or in a player's file written before.
#include "tests/game/client/gameclientfixture.h"

#include "game/client/gameclientlocal_zarvo.h"
#include "game/profile/zarvo1profile.h"
#include "game/profile/zarvogamemode.h"
#include "game/profile/zarvoprofile.h"
#include "game/server/gameserver_zarvo.h"

namespace {

class NewAdventureTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeServerScript({"Server_LevelFoul=Client_LevelLost", "Server_HideLevel_Retry=Client_HideLevel"});
        for (const char* file :
            {"data/scripts/game/ranks.gvf", "data/scripts/game/highscores.gvf", "data/scripts/game/proverbs.gvf"})
            copyData(file);
        writeGameWonDialogs();
        // A stage map makes the start position the server's: without one a
        // game begins at 1-1 whatever the records say.
        write("vars.gvf",
            "global GAME_UI = ~data/scripts/interface/game.ui\n"
            "global DIALOG_LEVEL_COMPLETE = ~data/scripts/interface/levelcomplete.ui\n"
            "global DIALOG_LIVES_BONUS = ~data/scripts/interface/livesbonus.ui\n"
            "global DIALOG_STAGEMAP_ADVENTURE_ZARVO_2 = ~data/scripts/interface/stagemap_adventure.ui\n");
        writeDialog("rankup.ui", "RankUp", {"OK"}, "   uiTextWidget Text_Rank\n   {\n   }\n");
        writeDialog("highscorenew.ui", "HighScoreNew", {"OK"});
        writeDialog("highscores.ui", "HighScores", {"OK"});
    }

    Zarvo1_Adventure* adventure() const
    {
        Zarvo_Profile* settings = dynamic_cast<Zarvo_Profile*>(client()->getAppProfile());
        return settings
            ? dynamic_cast<Zarvo1_Adventure*>(settings->modeRecord(client()->levelSet(), Zarvo_Profile::RK_ADVENTURE))
            : nullptr;
    }

    // From the mode screen: a new game at the difficulty, to its stage map,
    // where the server has been told the start.
    void newGame(const char* difficulty)
    {
        command("Adventure");
        ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
        command(difficulty);
        ASSERT_TRUE(runUntil("StageMap_Adventure")) << clientState();
        ASSERT_TRUE(runUntilServer("Server_StageMapAdventure"));
        frame();
    }

    // Through the screens after Victory, as a player reads them, to the menu.
    void finishToMenu()
    {
        command("Done");
        ASSERT_TRUE(runUntil("Client_GameWin_LivesBonus")) << clientState();
        command("OK");
        resultsToMenu();
    }
};

// Each difficulty's game, with a level lost and played again on its last
// stage (which keeps that level as a place to resume), then won: the next
// game on Easy begins at its first level.
TEST_F(NewAdventureTest, AWonGameLeavesNoPlaceToResume)
{
    for (const char* difficulty : {"Easy", "Medium", "Hard"}) {
        SCOPED_TRACE(difficulty);
        toModeScreen();
        newGame(difficulty);
        command("Start");
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
        gameServer_Zarvo* s = server();
        const int finalStage = s->levelScript().difficulty.finalStage;
        s->progress().stage = finalStage;
        s->progress().level = 3;
        s->_gotoState("Server_LevelFoul");
        ASSERT_TRUE(runUntil("Client_LevelLost")) << clientState();
        command("Continue");
        ASSERT_TRUE(runUntil("Client_Play", 3000)) << clientState();
        ASSERT_NE(nullptr, adventure());
        ASSERT_TRUE(adventure()->m_resume) << "the level played again is kept";
        EXPECT_EQ(finalStage, adventure()->m_lastPlayedStage);

        server()->progress().stage = finalStage + 1;
        server()->_gotoState("Server_HideLevel_LevelComplete_Done");
        if (std::string(difficulty) == "Hard") {
            ASSERT_TRUE(runUntil("Client_GameWin_Challenge_Unlocked", 600)) << clientState();
            command("OK");
        }
        ASSERT_TRUE(runUntil("Client_GameWin", 600)) << clientState();
        EXPECT_FALSE(adventure()->m_resume);
        finishToMenu();

        toModeScreen();
        newGame("Easy");
        EXPECT_EQ(1, server()->progress().stage);
        EXPECT_EQ(1, server()->progress().level);
        command("Quit");
        ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
    }
}

// The place to resume as a player's file holds it: one left in a game
// still going is taken, whichever difficulty comes next; one beyond every
// stage reached, as a game won by an earlier build left it, is not.
TEST_F(NewAdventureTest, AFileFromAWonGameBeginsTheNextAtTheStart)
{
    struct Case {
        const char* what;
        int stage, level;
        int progress[3];  // Easy, Medium, Hard
        int startStage, startLevel;
    };
    const Case cases[] = {
        {"left on the last level", 4, 3, {4, 1, 1}, 4, 3},
        {"left on Medium, Easy next", 2, 2, {1, 2, 1}, 2, 2},
        {"left by a won game", 4, 3, {1, 1, 1}, 1, 1},
    };
    toModeScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zarvo1_Adventure* record = adventure();
        ASSERT_NE(nullptr, record);
        record->m_resume = true;
        record->m_lastPlayedStage = c.stage;
        record->m_lastPlayedLevel = c.level;
        for (int d = 0; d < 3; ++d) {
            record->m_progressStage[d] = c.progress[d];
            record->m_maxUnlockedStage[d] = 4;
        }
        newGame("Easy");
        EXPECT_EQ(c.startStage, server()->progress().stage);
        EXPECT_EQ(c.startLevel, server()->progress().level);
        EXPECT_FALSE(record->m_resume);
        command("Quit");
        ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
        toModeScreen();
    }
}

}  // namespace
