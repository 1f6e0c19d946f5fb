// Where a new adventure begins: at the level the player left for the stage
// map when it was left at the new game's difficulty, but never at a level of
// a game already won, whether that game left its mark in memory or in a
// player's file written before.
#include "tests/game/client/gameclientfixture.h"

#include "engine/ui/uihierarchy.h"
#include "game/client/gameclientlocal_zarvo.h"
#include "game/client/gameclientlocal_zarvo_modes.h"
#include "game/client/uistagemap.h"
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
            "global DIALOG_STAGEMAP_ADVENTURE_ZARVO_2 = ~data/scripts/interface/stagemap_adventure.ui\n"
            "global DIALOG_STAGEMAP_CHALLENGE_ZARVO_2 = ~data/scripts/interface/stagemap_challenge.ui\n");
        writeDialog("rankup.ui", "RankUp", {"OK"}, "   uiTextWidget Text_Rank\n   {\n   }\n");
        writeDialog("highscorenew.ui", "HighScoreNew", {"OK"});
        writeDialog("highscores.ui", "HighScores", {"OK"});
        writeDialog("stagemap_challenge.ui", "StageMapChallenge", {"Start", "Quit"});
    }

    Zarvo1_Adventure* adventure() const
    {
        Zarvo_Profile* settings = dynamic_cast<Zarvo_Profile*>(client()->getAppProfile());
        return settings
            ? dynamic_cast<Zarvo1_Adventure*>(settings->modeRecord(client()->levelSet(), Zarvo_Profile::RK_ADVENTURE))
            : nullptr;
    }

    Zarvo1_Challenge* challenge() const
    {
        Zarvo_Profile* settings = dynamic_cast<Zarvo_Profile*>(client()->getAppProfile());
        return settings
            ? dynamic_cast<Zarvo1_Challenge*>(settings->modeRecord(client()->levelSet(), Zarvo_Profile::RK_CHALLENGE))
            : nullptr;
    }

    // From the mode screen: a new game at the difficulty ("Challenge" too),
    // over a saved one, to its stage map, where the server has been told the
    // start.
    void newGame(const char* difficulty)
    {
        const bool challenge = std::string(difficulty) == "Challenge";
        command("Adventure");
        // A game left in play is saved: the new one is chosen over it.
        for (int i = 0; i < 600 && clientState() != "DifficultySelect" && clientState() != "ContinueGame"; ++i)
            frame();
        if (clientState() == "ContinueGame")
            command("NewGame");
        ASSERT_TRUE(runUntil("DifficultySelect")) << clientState();
        command(difficulty);
        ASSERT_TRUE(runUntil(challenge ? "StageMap_Challenge" : "StageMap_Adventure")) << clientState();
        ASSERT_TRUE(runUntilServer("Server_StageMapAdventure"));
        frame();
    }

    // The stage a difficulty (3 the challenge) has reached and opened.
    void setReached(int difficulty, int progress, int unlocked)
    {
        if (difficulty == 3) {
            challenge()->m_progressStage = progress;
            challenge()->m_maxUnlockedStage = unlocked;
        } else {
            adventure()->m_progressStage[difficulty] = progress;
            adventure()->m_maxUnlockedStage[difficulty] = unlocked;
        }
    }
    int unlockedStage(int difficulty) const
    {
        return difficulty == 3 ? challenge()->m_maxUnlockedStage : adventure()->m_maxUnlockedStage[difficulty];
    }

    // From the game's stage map into the level it stands at, which is lost
    // at its second level and left for the stage map: a place to resume.
    void loseAndLeave(const char* map)
    {
        command("Start");
        ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
        server()->progress().level = 2;
        server()->score().gameStats.currentLevel = 2;
        server()->_gotoState("Server_LevelFoul");
        ASSERT_TRUE(runUntil("Client_LevelLost")) << clientState();
        command("Quit");
        ASSERT_TRUE(runUntil(map, 1200)) << clientState();
    }

    // A map of 500 over four stages of 400, three levels each; each stage
    // after the first has the frame that shows it closed.
    void writeFourStageMap() const
    {
        std::string stages, levels;
        for (int n = 1; n <= 4; ++n) {
            const std::string number = std::to_string(n);
            const std::string x = std::to_string(400 * (n - 1)) + ".0";
            stages += "uiRadioButton Stage_" + number + "\n{\nValue = " + number + "\n}\n";
            levels += "uiRadioGroup LevelSelect_" + number + "\n{\nPosition = [ " + x + ", 0.0, 0.0 ]\n";
            for (int l = 1; l <= 3; ++l)
                levels += "uiRadioButton Level_" + std::to_string(l) + "\n{\nValue = " + std::to_string(l) +
                    "\nWidth = 40.0\nHeight = 40.0\nPosition = [ " + std::to_string(100 * l) + ".0, 50.0, 0.0 ]\n}\n";
            levels += "}\n";
            if (n > 1)
                levels += "uiFrame Locked_" + number + "\n{\nPosition = [ " + x + ", 0.0, 0.0 ]\n}\n";
        }
        writeDialog("stagemap_adventure.ui", "StageMapAdventure", {},
            "uiStageMap StageMap\n{\nWidth = 500.0\nHeight = 300.0\nuiFrame MapFrame\n{\nWidth = 1600.0\nHeight = "
            "300.0\nuiRadioGroup StageSelect\n{\n" +
                stages + "}\n" + levels +
                "}\nuiButton Button_Start\n{\nCommand = \"Start\"\n}\nuiButton Button_Cancel\n{\nCommand = "
                "\"Quit\"\n}\nuiButton Button_Quit\n{\nCommand = \"Quit\"\n}\n}\n");
    }

    // A new game at Easy on that map, Easy standing at a stage with stages
    // up to another open.
    void easyOnFourStages(int progress, int unlocked, uiStageMap** map)
    {
        writeFourStageMap();
        toModeScreen();
        setReached(0, progress, unlocked);
        newGame("Easy");
        *map = gameModeScreens::s_stageMap();
        ASSERT_NE(nullptr, *map);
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

// The place to resume as a player's file holds it. One left at Easy is
// taken by the next Easy game; one left at another difficulty is not, even
// on the stage Easy stands at, and stays for its own. A file of an earlier
// build does not say the difficulty: its point is taken where the game's
// difficulty stands at its stage, and one beyond every stage reached, as a
// game won by such a build left it, is not.
TEST_F(NewAdventureTest, AFileFromAWonGameBeginsTheNextAtTheStart)
{
    struct Case {
        const char* what;
        int difficulty;  // left at; -1 not said
        int stage, level;
        int progress[3];  // Easy, Medium, Hard
        int startStage, startLevel;
    };
    const Case cases[] = {
        {"left on Easy's last level", 0, 4, 3, {4, 1, 1}, 4, 3},
        {"left on Hard where Easy stands", 2, 2, 2, {2, 1, 2}, 2, 1},
        {"left in the challenge", 3, 2, 3, {1, 1, 1}, 1, 1},
        {"not said, Easy's stage", -1, 4, 3, {4, 1, 1}, 4, 3},
        {"not said, left on Medium", -1, 2, 2, {1, 2, 1}, 1, 1},
        {"not said, left by a won game", -1, 4, 3, {1, 1, 1}, 1, 1},
    };
    toModeScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zarvo1_Adventure* record = adventure();
        ASSERT_NE(nullptr, record);
        record->m_resume = true;
        record->m_resumeDifficulty = c.difficulty;
        record->m_lastPlayedStage = c.stage;
        record->m_lastPlayedLevel = c.level;
        for (int d = 0; d < 3; ++d)
            setReached(d, c.progress[d], 4);
        newGame("Easy");
        EXPECT_EQ(c.startStage, server()->progress().stage);
        EXPECT_EQ(c.startLevel, server()->progress().level);
        const bool taken = c.startStage == c.stage && c.startLevel == c.level;
        EXPECT_EQ(!taken, record->m_resume) << "a point is used by the game that starts at it";
        command("Quit");
        ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
        toModeScreen();
    }
}

// A level left for the stage map at one difficulty is that difficulty's
// place to resume. A new game at another starts where that one stands and
// opens no stage more; the point waits for its own difficulty's next game,
// unless a level at another difficulty is played first: the last level
// played is then another's (and may become the place), and the first
// difficulty starts at its stage.
TEST_F(NewAdventureTest, APlaceLeftAtOneDifficultyMovesNoGameAtAnother)
{
    struct Side {
        const char* name;
        int difficulty;
        const char* map;
    };
    const Side kEasy = {"Easy", 0, "StageMap_Adventure"}, kMedium = {"Medium", 1, "StageMap_Adventure"},
               kHard = {"Hard", 2, "StageMap_Adventure"}, kChallenge = {"Challenge", 3, "StageMap_Challenge"};
    struct Case {
        Side left, next;
        enum { QUITS, PLAYS, LEAVES } then;  // what the other difficulty's game does
    };
    const Case cases[] = {
        {kHard, kEasy, Case::QUITS},
        {kEasy, kHard, Case::LEAVES},
        {kChallenge, kMedium, Case::PLAYS},
        {kMedium, kChallenge, Case::QUITS},
    };
    toModeScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left.name) + " left, then " + c.next.name);
        ASSERT_NE(nullptr, adventure());
        ASSERT_NE(nullptr, challenge());
        challenge()->m_unlock = true;
        adventure()->m_resume = false;
        for (int d = 0; d <= 3; ++d)
            setReached(d, 1, 1);
        setReached(c.left.difficulty, 3, 3);

        // At the left difficulty: 3-2 lost and left for the stage map.
        newGame(c.left.name);
        ASSERT_EQ(3, server()->progress().stage);
        loseAndLeave(c.left.map);
        ASSERT_TRUE(adventure()->m_resume);
        EXPECT_EQ(c.left.difficulty, adventure()->m_resumeDifficulty);
        EXPECT_EQ(3, adventure()->m_lastPlayedStage);
        EXPECT_EQ(2, adventure()->m_lastPlayedLevel);
        command("Quit");
        ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();

        // At the other difficulty: its own start, nothing opened.
        toModeScreen();
        newGame(c.next.name);
        EXPECT_EQ(1, server()->progress().stage);
        EXPECT_EQ(1, server()->progress().level);
        if (c.then == Case::LEAVES) {
            loseAndLeave(c.next.map);
            EXPECT_EQ(c.next.difficulty, adventure()->m_resumeDifficulty);
        } else if (c.then == Case::PLAYS) {
            command("Start");
            ASSERT_TRUE(runUntil("Client_Play", 2000)) << clientState();
            EXPECT_FALSE(adventure()->m_resume) << "the last level played is another difficulty's";
            command("Menu");
            ASSERT_TRUE(runUntil("GameMenu")) << clientState();
            command("QuitLevel");
            ASSERT_TRUE(runUntil(c.next.map, 600)) << clientState();
        }
        command("Quit");
        ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
        EXPECT_EQ(1, unlockedStage(c.next.difficulty));
        EXPECT_EQ(c.then != Case::PLAYS, adventure()->m_resume);

        // Back at the left difficulty: at its point, or at its stage once
        // another difficulty's level was played.
        toModeScreen();
        newGame(c.left.name);
        EXPECT_EQ(3, server()->progress().stage);
        EXPECT_EQ(c.then == Case::QUITS ? 2 : 1, server()->progress().level);
        EXPECT_EQ(c.then == Case::LEAVES, adventure()->m_resume) << "only its own point is used";
        command("Quit");
        ASSERT_TRUE(runUntil("MainMenu", 600)) << clientState();
        toModeScreen();
    }
}

// Play pressed after browsing away from the level chosen: the map goes back
// to that level, and the level starts only once the map shows it.
TEST_F(NewAdventureTest, PlayAfterBrowsingAwayStartsTheChosenLevelOnceTheMapShowsIt)
{
    uiStageMap* map = nullptr;
    ASSERT_NO_FATAL_FAILURE(easyOnFourStages(4, 4, &map));
    ASSERT_EQ(4, server()->progress().stage);
    ASSERT_TRUE(map->inView(4, 1));

    // The pointer held at the left edge scrolls the map back to stage 1.
    hierarchy()->setPointerMode(1);
    map->onEdgeScroll(1.0f, map->height() * 0.5f);
    for (int i = 0; i < 600 && map->position() < 0.0f; ++i)
        frame();
    map->onEdgeScroll(map->width() * 0.5f, map->height() * 0.5f);
    for (int i = 0; i < 60; ++i)
        frame();
    ASSERT_TRUE(map->inView(1, 1));
    ASSERT_FALSE(map->inView(4, 1));

    command("Start");
    for (int i = 0; i < 600 && clientState() == "StageMap_Adventure"; ++i)
        frame();
    EXPECT_NE("StageMap_Adventure", clientState()) << "Play starts the level";
    EXPECT_TRUE(map->inView(4, 1)) << "the map shows the level as it leaves it";
    EXPECT_EQ(4, map->currentStage());
    EXPECT_EQ(1, map->currentLevel());
    EXPECT_EQ(4, server()->progress().stage);
    EXPECT_EQ(1, server()->progress().level);
}

}  // namespace

// A stage not yet open shows its lock and what opens it while it is closed,
// whether the player chooses or the map shows the way between levels.
TEST_F(NewAdventureTest, AClosedStageShowsItIsLockedWhileChoosing)
{
    uiStageMap* map = nullptr;
    ASSERT_NO_FATAL_FAILURE(easyOnFourStages(1, 2, &map));
    frame();
    auto lockShown = [map](int stage) {
        const std::string path = "...MapFrame.Locked_" + std::to_string(stage);
        const Object* lock = Object::find(map, &uiWidget::s_type, path.c_str(), 0);
        return lock && static_cast<const uiWidget*>(lock)->isVisible();
    };
    for (int stage = 2; stage <= 4; ++stage)
        EXPECT_EQ(stage > 2, lockShown(stage)) << "stage " << stage << " with stages 1 and 2 open";

    // Between levels the closed stages keep their locks.
    map->showPosition(0, 1, 1);
    frame();
    for (int stage = 2; stage <= 4; ++stage)
        EXPECT_EQ(stage > 2, lockShown(stage)) << "stage " << stage << " between levels";
}
