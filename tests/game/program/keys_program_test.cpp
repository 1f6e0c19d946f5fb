// The menus played by keys alone in a window under a private X server: a
// screen opens with a button chosen, which shows; Tab moves the choice and
// Return presses it; inside a level Escape still pauses, and the question
// whether to leave the game opens on staying.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/program/keyswindow.h"
#include "tests/game/program/playerfiles.h"

// Paced by the clock: its screens stand still between pictures sooner than
// a run going flat out gives them frames.
class KeysProgram : public KeysWindowTest {
protected:
    KeysProgram() { frames = kKeysPacedFrames; }
};

// One window for the title, the main menu, the leaderboard and the maps: a
// start costs more than the walk between them. The leaderboard's rows are
// only shown: it opens on Back, which Return presses. Reached as a player
// would, by signing in from the menu's last button, making Game Center's
// player, then its Leaderboards button.
//
// The maps have no face of their own: chosen as they open, a mode's map
// selection grows its arrows, which Left and Right stand for, and the
// adventure's map the level it stands on; Return there plays.
TEST_F(KeysProgram, TheTitleTheMenusTheLeaderboardAndTheMapsGoByKeysAlone)
{
    // A player is there: the menu opens without asking for a name.
    writeOnePlayer(scratch.home, "");
    ASSERT_EQ("", openAtMainMenu());

    // Adventure is chosen as the menu opens; Tab chooses Options below it.
    auto areaOf = [](const std::vector<int>& r, const ProgramPicture& p) {
        return (r[2] - r[0]) * (r[3] - r[1]) * p.width / 1024 * p.height / 768;
    };
    const std::vector<int> adventure = {352, 428, 672, 492}, options = {295, 513, 507, 567};
    ProgramPicture opened, tabbed;
    ASSERT_TRUE(window().steadyPicture({adventure, options}, &opened)) << log();
    window().key("Tab");
    ASSERT_TRUE(window().steadyPicture({adventure, options}, &tabbed)) << log();
    const int area = areaOf(adventure, opened);
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {adventure}), area / 20) << "Adventure is no longer chosen";
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {options}), area / 20) << "Options is chosen";

    // Back on Adventure, then round to the last button.
    ASSERT_TRUE(window().pressTo({"shift+Tab", "shift+Tab", "Return"}, "GameCenter_Profile")) << log();
    ProgramPicture picture;
    ASSERT_TRUE(window().steadyPicture({{0, 0, 1024, 768}}, &picture)) << log();
    ASSERT_TRUE(window().pressTo({"Return"}, "MainMenu")) << log();
    ASSERT_TRUE(window().steadyPicture({{0, 0, 1024, 768}}, &picture)) << log();
    ASSERT_TRUE(window().pressTo({"shift+Tab", "Return"}, "GameCenter_Leaderboard")) << log();
    ASSERT_TRUE(window().steadyPicture({{0, 0, 1024, 768}}, &picture)) << log();
    EXPECT_EQ("MainMenu", window().nextScreen({"Return"})) << "Return on the leaderboard goes back\n" << log();

    // The menu opens on Adventure again: Tab and Return open Options.
    ASSERT_TRUE(window().steadyPicture({adventure, options}, &picture)) << log();
    ASSERT_TRUE(window().pressTo({"Tab", "Return"}, "Options")) << "Return opens the chosen button's screen\n" << log();
    // Back, the last of its controls, leads to the menu again.
    ASSERT_TRUE(window().steadyPicture({{0, 0, 1024, 768}}, &picture)) << log();
    ASSERT_TRUE(window().pressTo({"shift+Tab", "Return"}, "MainMenu")) << log();

    // On Adventure again: Return opens "Choose a Game", whose Practice is
    // the fourth button.
    ASSERT_TRUE(window().steadyPicture({adventure}, &picture)) << log();
    ASSERT_TRUE(window().pressTo({"Return"}, "ModeSelect")) << log();
    ASSERT_TRUE(window().steadyPicture({{352, 200, 672, 300}}, &picture)) << log();
    ASSERT_TRUE(window().pressTo({"Tab", "Tab", "Tab", "Return"}, "StageMap_Practice")) << log();
    const std::vector<int> next = {740, 298, 860, 362};
    ASSERT_TRUE(window().steadyPicture({next}, &opened)) << log();
    window().key("Tab");
    ASSERT_TRUE(window().steadyPicture({next}, &tabbed)) << log();
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {next}), areaOf(next, opened) / 20)
        << "the map selection opened chosen, its arrows grown";
    // Back to "Choose a Game" by its Back, last of the screen's controls.
    ASSERT_TRUE(window().pressTo({"shift+Tab", "shift+Tab", "Return"}, "ModeSelect")) << log();
    ASSERT_TRUE(window().pressUntilLogged("Return", "gameClientLocal_Zarvo: StageMap_Adventure")) << log();

    // The first level's ball, and Play.
    const std::vector<int> level = {95, 330, 172, 410}, play = {595, 668, 855, 735};
    ASSERT_TRUE(window().steadyPicture({level, play}, &opened)) << log();
    window().key("Tab");
    ASSERT_TRUE(window().steadyPicture({level, play}, &tabbed)) << log();
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {level}), areaOf(level, opened) / 20)
        << "the map opened with its level chosen";
    window().key("shift+Tab");
    ASSERT_TRUE(window().steadyPicture({level, play}, &tabbed)) << log();
    EXPECT_EQ(0, KeysWindow::differingIn(opened, tabbed, {level})) << "back on the map";
    EXPECT_TRUE(window().pressTo({"Return"}, "InstructionsNG")) << "Return on the map plays\n" << log();
}

TEST_F(KeysProgram, EscapeStillPausesInALevel)
{
    ASSERT_EQ("", open("-webplay"));
    ASSERT_TRUE(window().startsOn("Client_Play")) << log();
    // The arrows aim; Tab, Return and Space press nothing of the heads-up bar.
    const size_t seen = window().screenCount();
    ASSERT_TRUE(window().pressTo({"Left", "Right", "Tab", "Return", "space", "Escape"}, "GameMenu")) << log();
    EXPECT_EQ("Client_GamePaused_Menu", programScreens(log())[seen])
        << "the keys of play opened nothing before Escape\n"
        << log();

    // The fourth of the menu's buttons asks whether to leave; the question
    // opens on going back, so Return keeps the game.
    ProgramPicture menu;
    ASSERT_TRUE(window().steadyPicture({{300, 240, 724, 640}}, &menu)) << log();
    ASSERT_TRUE(window().pressTo({"Tab", "Tab", "Tab", "Return"}, "QuitGame")) << log();
    ASSERT_TRUE(window().steadyPicture({{370, 330, 654, 580}}, &menu)) << log();
    EXPECT_EQ("GameMenu", window().nextScreen({"Return"})) << "Return left the game\n" << log();
}
