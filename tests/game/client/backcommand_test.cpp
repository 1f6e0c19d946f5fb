// "Back" leaves one screen: the difficulty and the saved game's question go
// back to the choice of game, the credits and the controls to the help; the
// start's offer of a saved game, which stands for the choice of game under
// its question, goes back to the menu.
#include "tests/game/client/gameclientfixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

class BackCommandTest : public GameClientTest {
protected:
    void SetUp() override
    {
        GameClientTest::SetUp();
        writeServerScript({"Server_LoseContinue=StageMap_Adventure", "Server_LoadLevel=Client_LoadLevel",
            "Server_LevelIntro=Client_LevelIntro", "Server_Play=Client_Play"});
        writeDialog("credits.ui", "Credits", {"Back"});
        writeDialog("controls.ui", "Controls", {"Back"});
    }

    // Each command leads to its screen, which stays: a screen only passed
    // through on the way further back does not count.
    void walk(const std::vector<std::pair<const char*, const char*>>& steps)
    {
        for (const auto& [text, screen] : steps) {
            command(text);
            ASSERT_TRUE(runUntil(screen)) << text << ": " << clientState();
            for (int i = 0; i < 30; ++i)
                frame();
            ASSERT_EQ(screen, clientState()) << text << " passes " << screen;
        }
    }

    // An adventure at Easy, left from its level for the main menu: saved.
    void leaveASavedGame()
    {
        walk({{"Adventure", "ModeSelect"}, {"Adventure", "DifficultySelect"}});
        playAndLeave("Easy");
    }
};

TEST_F(BackCommandTest, BackLeavesOneScreen)
{
    toModeScreen();
    ASSERT_NO_FATAL_FAILURE(walk({{"Adventure", "DifficultySelect"}, {"Back", "ModeSelect"}, {"Back", "MainMenu"},
        {"Help", "HelpOptions"}, {"Credits", "Credits"}, {"Back", "HelpOptions"}, {"Controls", "Controls"},
        {"Back", "HelpOptions"}, {"Back", "MainMenu"}}));

    ASSERT_NO_FATAL_FAILURE(leaveASavedGame());
    walk({{"Adventure", "ModeSelect"}, {"Adventure", "ContinueGame"}, {"Back", "ModeSelect"},
        {"Adventure", "ContinueGame"}, {"NewGame", "DifficultySelect"}, {"Back", "ModeSelect"}, {"Back", "MainMenu"}});
}

TEST_F(BackCommandTest, BackFromTheStartsOfferGoesToTheMenu)
{
    toModeScreen();
    command("Back");
    ASSERT_TRUE(runUntil("MainMenu")) << clientState();
    ASSERT_NO_FATAL_FAILURE(leaveASavedGame());
    for (const char* answer : {"Back", "NewGame"}) {
        // As at the next start: the menu has not offered the saved game yet.
        client()->resumeOffered = false;
        ASSERT_TRUE(runUntil("ContinueGame")) << answer << ": " << clientState();
        if (std::string(answer) == "NewGame") {
            ASSERT_NO_FATAL_FAILURE(walk({{"NewGame", "DifficultySelect"}}));
        }
        ASSERT_NO_FATAL_FAILURE(walk({{"Back", "MainMenu"}}));
        // The saved game is still there to be offered from the choice of game.
        ASSERT_NO_FATAL_FAILURE(walk({{"Adventure", "ModeSelect"}, {"Adventure", "ContinueGame"},
            {"Back", "ModeSelect"}, {"Back", "MainMenu"}}));
    }
}

}  // namespace
