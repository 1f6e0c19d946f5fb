// The menus played by keys alone in a window under a private X server: a
// screen opens with a button chosen, which shows; Tab moves the choice and
// Return presses it; inside a level Escape still pauses, and the question
// whether to leave the game opens on staying.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/game/program/keyswindow.h"
#include "tests/game/program/playerfiles.h"

TEST(KeysProgram, TheTitleAndTheMainMenuGoByKeysAlone)
{
    if (!canRunWindows())
        GTEST_SKIP() << "no Xvfb or xdotool";
    ProgramScratch scratch("zarvo2-keys-menus-" + std::to_string(getpid()));
    // A player is there: the menu opens without asking for a name.
    writeOnePlayer(scratch.home, "");
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<KeysWindow> keysWindow;
    const std::string failed = openAtMainMenu(scratch, &xvfb, &keysWindow);
    ASSERT_EQ("", failed);
    KeysWindow& window = *keysWindow;

    // Adventure is chosen as the menu opens; Tab chooses Options below it.
    const std::vector<int> adventure = {352, 428, 672, 492}, options = {295, 513, 507, 567};
    ProgramPicture opened, tabbed;
    ASSERT_TRUE(window.steadyPicture({adventure, options}, &opened)) << window.program().log();
    window.key("Tab");
    ASSERT_TRUE(window.steadyPicture({adventure, options}, &tabbed)) << window.program().log();
    const int area =
        (adventure[2] - adventure[0]) * (adventure[3] - adventure[1]) * opened.width / 1024 * opened.height / 768;
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {adventure}), area / 20) << "Adventure is no longer chosen";
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {options}), area / 20) << "Options is chosen";

    const size_t seen = window.screenCount();
    window.key("Return");
    EXPECT_TRUE(window.reaches("Options", seen)) << "Return opens the chosen button's screen\n"
                                                 << window.program().log();
    kill(window.program().pid(), SIGTERM);
    window.program().wait();
}

TEST(KeysProgram, EscapeStillPausesInALevel)
{
    if (!canRunWindows())
        GTEST_SKIP() << "no Xvfb or xdotool";
    ProgramScratch scratch("zarvo2-keys-level-" + std::to_string(getpid()));
    // Pictures tell when a screen stands still and takes keys.
    std::ofstream(scratch.home / "game.prefs.gvf") << "Graphics\n{\n   Screenshots = true\n}\n";
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<KeysWindow> keysWindow;
    ASSERT_TRUE(openWindow(scratch, std::string("-webplay ") + kKeysFrames, &xvfb, &keysWindow))
        << (keysWindow ? keysWindow->program().log() : std::string("Xvfb did not start"));
    KeysWindow& window = *keysWindow;
    ASSERT_TRUE(window.reaches("Client_Play", 0)) << window.program().log();
    // The arrows aim; Tab, Return and Space press nothing of the heads-up bar.
    const size_t seen = window.screenCount();
    for (const char* key : {"Left", "Right", "Tab", "Return", "space", "Escape"})
        window.key(key);
    ASSERT_TRUE(window.reaches("GameMenu", seen)) << window.program().log();
    const std::vector<std::string> screens = programScreens(window.program().log());
    ASSERT_LT(seen, screens.size());
    EXPECT_EQ("Client_GamePaused_Menu", screens[seen]) << "the keys of play opened nothing before Escape\n"
                                                       << window.program().log();

    // The fourth of the menu's buttons asks whether to leave; the question
    // opens on going back, so Return keeps the game.
    ProgramPicture menu;
    ASSERT_TRUE(window.steadyPicture({{300, 240, 724, 640}}, &menu)) << window.program().log();
    size_t asked = window.screenCount();
    for (const char* key : {"Tab", "Tab", "Tab", "Return"})
        window.key(key);
    ASSERT_TRUE(window.reaches("QuitGame", asked)) << window.program().log();
    ASSERT_TRUE(window.steadyPicture({{370, 330, 654, 580}}, &menu)) << window.program().log();
    asked = window.screenCount();
    window.key("Return");
    ASSERT_TRUE(window.program().waitFor([&] { return window.screenCount() > asked; })) << window.program().log();
    EXPECT_EQ("GameMenu", programScreens(window.program().log())[asked]) << "Return left the game";
    kill(window.program().pid(), SIGTERM);
    window.program().wait();
}

// The maps have no face of their own: chosen as they open, a mode's map
// selection grows its arrows, which Left and Right stand for, and the
// adventure's map the level it stands on; Return there plays.
TEST(KeysProgram, TheMapsOpenChosenAndReturnPlays)
{
    if (!canRunWindows())
        GTEST_SKIP() << "no Xvfb or xdotool";
    ProgramScratch scratch("zarvo2-keys-map-" + std::to_string(getpid()));
    writeOnePlayer(scratch.home, "");
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<KeysWindow> keysWindow;
    const std::string failed = openAtMainMenu(scratch, &xvfb, &keysWindow);
    ASSERT_EQ("", failed);
    KeysWindow& window = *keysWindow;
    auto areaOf = [](const std::vector<int>& r, const ProgramPicture& p) {
        return (r[2] - r[0]) * (r[3] - r[1]) * p.width / 1024 * p.height / 768;
    };
    ProgramPicture menu;
    ASSERT_TRUE(window.steadyPicture({{352, 428, 672, 492}}, &menu)) << window.program().log();
    size_t seen = window.screenCount();
    window.key("Return");
    ASSERT_TRUE(window.reaches("ModeSelect", seen)) << window.program().log();
    // Practice is the fourth of "Choose a Game".
    ASSERT_TRUE(window.steadyPicture({{352, 200, 672, 300}}, &menu)) << window.program().log();
    seen = window.screenCount();
    for (const char* key : {"Tab", "Tab", "Tab", "Return"})
        window.key(key);
    ASSERT_TRUE(window.reaches("StageMap_Practice", seen)) << window.program().log();
    const std::vector<int> next = {740, 298, 860, 362};
    ProgramPicture opened, tabbed;
    ASSERT_TRUE(window.steadyPicture({next}, &opened)) << window.program().log();
    window.key("Tab");
    ASSERT_TRUE(window.steadyPicture({next}, &tabbed)) << window.program().log();
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {next}), areaOf(next, opened) / 20)
        << "the map selection opened chosen, its arrows grown";
    // Back to "Choose a Game" by its Back, last of the screen's controls.
    seen = window.screenCount();
    for (const char* key : {"shift+Tab", "shift+Tab", "Return"})
        window.key(key);
    ASSERT_TRUE(window.reaches("ModeSelect", seen)) << window.program().log();
    ASSERT_TRUE(window.pressUntilLogged("Return", "gameClientLocal_Zarvo: StageMap_Adventure"))
        << window.program().log();

    // The first level's ball, and Play.
    const std::vector<int> level = {95, 330, 172, 410}, play = {595, 668, 855, 735};
    ASSERT_TRUE(window.steadyPicture({level, play}, &opened)) << window.program().log();
    window.key("Tab");
    ASSERT_TRUE(window.steadyPicture({level, play}, &tabbed)) << window.program().log();
    EXPECT_GT(KeysWindow::differingIn(opened, tabbed, {level}), areaOf(level, opened) / 20)
        << "the map opened with its level chosen";
    window.key("shift+Tab");
    ASSERT_TRUE(window.steadyPicture({level, play}, &tabbed)) << window.program().log();
    EXPECT_EQ(0, KeysWindow::differingIn(opened, tabbed, {level})) << "back on the map";
    seen = window.screenCount();
    window.key("Return");
    EXPECT_TRUE(window.reaches("InstructionsNG", seen)) << "Return on the map plays\n" << window.program().log();
    kill(window.program().pid(), SIGTERM);
    window.program().wait();
}

// The leaderboard's rows are only shown: it opens on Back, which Return
// presses. Reached as a player would, by signing in from the menu's last
// button, making Game Center's player, then its Leaderboards button.
TEST(KeysProgram, TheLeaderboardOpensOnBack)
{
    if (!canRunWindows())
        GTEST_SKIP() << "no Xvfb or xdotool";
    ProgramScratch scratch("zarvo2-keys-board-" + std::to_string(getpid()));
    writeOnePlayer(scratch.home, "");
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<KeysWindow> keysWindow;
    const std::string failed = openAtMainMenu(scratch, &xvfb, &keysWindow);
    ASSERT_EQ("", failed);
    KeysWindow& window = *keysWindow;
    ProgramPicture picture;
    ASSERT_TRUE(window.steadyPicture({{352, 428, 672, 492}}, &picture)) << window.program().log();
    size_t seen = window.screenCount();
    for (const char* key : {"shift+Tab", "Return"})
        window.key(key);
    ASSERT_TRUE(window.reaches("GameCenter_Profile", seen)) << window.program().log();
    ASSERT_TRUE(window.steadyPicture({{0, 0, 1024, 768}}, &picture)) << window.program().log();
    seen = window.screenCount();
    window.key("Return");
    ASSERT_TRUE(window.reaches("MainMenu", seen)) << window.program().log();
    ASSERT_TRUE(window.steadyPicture({{0, 0, 1024, 768}}, &picture)) << window.program().log();
    seen = window.screenCount();
    for (const char* key : {"shift+Tab", "Return"})
        window.key(key);
    ASSERT_TRUE(window.reaches("GameCenter_Leaderboard", seen)) << window.program().log();
    ASSERT_TRUE(window.steadyPicture({{0, 0, 1024, 768}}, &picture)) << window.program().log();
    seen = window.screenCount();
    window.key("Return");
    EXPECT_TRUE(window.within([&] { return window.screenCount() > seen; })) << "Return on the leaderboard goes back\n"
                                                                            << window.program().log();
    const std::vector<std::string> screens = programScreens(window.program().log());
    ASSERT_LT(seen, screens.size());
    EXPECT_EQ("MainMenu", screens[seen]);
    kill(window.program().pid(), SIGTERM);
    window.program().wait();
}
