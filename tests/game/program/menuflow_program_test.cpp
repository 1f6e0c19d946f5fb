// Leaving a game from its in-game menu, played by the program itself with
// scripts of its own: "Save and quit" to the main menu leaves nothing of
// the game on the screen or in the way of the next games, "Exit level"
// saves the game and the map it leads to offers it before a new game, and
// a won Hard game plays on into the challenge from its own map.
#include <gtest/gtest.h>

#include "game/server/gameserver_zarvo.h"
#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/levelwins.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const Step kStop = {"Command", "Nothing", 100000.0};

ProgramRun playScript(const ProgramScratch& scratch, const std::string& script, int frames,
    const std::string& extra = "", const std::string& program = ZARVO2_PROGRAM)
{
    const fs::path file = scratch.root / "script.gvf";
    std::ofstream(file) << script;
    return runProgram("-iphone -autoplay-script '" + file.string() + "' -fixedstep -nodraw -frames " +
            std::to_string(frames) + " -screenshots '" + scratch.shots.string() + "' " + extra,
        scratch.home.string(), kProgramStallSeconds, program);
}

// Pictures "dialog_<frame>_<name>.png" of one dialog, or the periodic
// "frame_<frame>.png" when name is empty, in frame order.
std::vector<fs::path> pictures(const fs::path& folder, const std::string& name)
{
    const std::regex pattern(name.empty() ? std::string("frame_\\d+\\.png") : "dialog_\\d+_" + name + "\\.png");
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (std::regex_match(entry.path().filename().string(), pattern))
            found.push_back(entry.path());
    std::sort(found.begin(), found.end(),
        [](const fs::path& a, const fs::path& b) { return pictureFrame(a) < pictureFrame(b); });
    return found;
}

// The share of the pixels of the middle of two pictures of one size (where
// the in-game menu's panel stands) that are alike, each channel within a
// few steps.
double middleAlike(const ProgramPicture& a, const ProgramPicture& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return 0.0;
    size_t same = 0, all = 0;
    for (int y = a.height / 4; y < a.height * 3 / 4; ++y)
        for (int x = a.width * 3 / 10; x < a.width * 7 / 10; ++x) {
            const uint32_t p = a.pixels[static_cast<size_t>(y) * a.width + x];
            const uint32_t q = b.pixels[static_cast<size_t>(y) * a.width + x];
            bool near = true;
            for (int shift : {0, 8, 16})
                near = near &&
                    std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) <= 6;
            same += near;
            ++all;
        }
    return static_cast<double>(same) / all;
}

ProgramPicture readPicture(const fs::path& path)
{
    ProgramPicture picture;
    EXPECT_TRUE(readProgramPicture(path, &picture)) << path;
    return picture;
}

fs::path findSave(const fs::path& home)
{
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home, ec))
        if (entry.path().extension() == ".sav")
            return entry.path();
    return fs::path();
}

// The share of green (a button's face) in a small square around a point
// given as fractions of the picture's width and height.
double greenAround(const ProgramPicture& picture, double fx, double fy)
{
    const int r = picture.height / 32, cx = static_cast<int>(fx * picture.width),
              cy = static_cast<int>(fy * picture.height);
    int green = 0, all = 0;
    for (int y = cy - r; y < cy + r; ++y)
        for (int x = cx - r; x < cx + r; ++x) {
            if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
                continue;
            const uint32_t c = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            const int red = c >> 16, g = (c >> 8) & 0xff, blue = c & 0xff;
            green += g > red + 40 && g > blue + 20;
            ++all;
        }
    return all ? static_cast<double>(green) / all : 0.0;
}

// The lowest row of the picture's lower half that a panel's gold rim
// crosses in the middle, or -1.
int lowestRim(const ProgramPicture& picture)
{
    for (int y = picture.height - 1; y >= picture.height / 2; --y) {
        int gold = 0, all = 0;
        for (int x = picture.width * 35 / 100; x < picture.width * 65 / 100; ++x, ++all) {
            const uint32_t c = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            const int red = c >> 16 & 0xff, g = (c >> 8) & 0xff, blue = c & 0xff;
            gold += red > 120 && g > 70 && red > blue + 50;
        }
        if (gold > all * 9 / 10)
            return y;
    }
    return -1;
}

// The menus on the way to a game are left at a glance: a button waits for
// its screen's opening anyway.
const double kGlance = 0.1;

// The menus into a new game of Easy; the stage map and the help play it.
std::string intoAnEasyAdventure()
{
    return node("Title", {{"Trigger", "Start", kGlance}}) + node("MainMenu", {{"Trigger", "Adventure", kGlance}}) +
        node("DifficultySelect", {{"Trigger", "Easy", kGlance}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", kGlance}}) +
        node("InstructionsNG", {{"Trigger", "Play", kGlance}});
}

// Adventure, Easy, the level, its menu, "Save and quit", "Main menu"; then
// Adventure again, the saved game continued and resumed: it plays with no
// menu over it (the picture taken in its play is unlike the menu's), and
// its menu opens and closes. Saved and quit once more, a new survival game
// follows, whose menu opens and closes too.
TEST(ProgramMenuFlow, AGameLeftFromItsMenuForTheMainMenuLeavesNoMenuOverTheNextGames)
{
    const ProgramScratch scratch("zarvo2-menuflow-quit-" + std::to_string(getpid()));
    const std::string script = intoAnEasyAdventure() +
        node("ModeSelect",
            {{"Trigger", "Adventure", kGlance}, {"Trigger", "Adventure", kGlance}, {"Trigger", "Survival", kGlance}}) +
        node("StageMap_Survival", {{"Trigger", "...Button_Start", kGlance}}) +
        node("ContinueGame", {{"Trigger", "Continue", 1.0}}) + node("GameResume", {{"Command", "Continue", 1.0}}) +
        // The continued game plays a while before its menu, long enough
        // for a picture of its play.
        node("Client_Play",
            {{"Command", "Menu", 3.0}, {"Command", "Menu", 15.0}, {"Command", "Menu", 3.0}, {"Command", "Menu", 3.0},
                {"Command", "Close", 1.0}}) +
        node("GameMenu",
            {{"Trigger", "SaveQuit", 1.0}, {"Trigger", "Continue", 1.0}, {"Trigger", "SaveQuit", 1.0},
                {"Trigger", "Continue", 1.0}}) +
        node("QuitGame", {{"Trigger", "MainMenu", 1.0}});
    const ProgramRun run = playScript(scratch, script, 4200);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);

    const std::vector<std::string> seen = programScreens(run.output);
    EXPECT_TRUE(reachedInOrder(seen,
        {"Client_Play", "GameMenu", "QuitGame", "SaveGame", "MainMenu", "ContinueGame", "GameResume", "Client_Play",
            "GameMenu", "Client_Play", "GameMenu", "QuitGame", "SaveGame", "MainMenu", "StageMap_Survival",
            "Client_Play", "GameMenu", "Client_Play"}));
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();

    // Each of the four menus opened, and none stayed: the play between the
    // resume and the next opening is drawn without one.
    const std::vector<fs::path> menus = pictures(scratch.shots, "gamemenu");
    ASSERT_EQ(4u, menus.size()) << "the in-game menu opened each time it was asked for";
    const std::vector<fs::path> resumed = pictures(scratch.shots, "resume");
    ASSERT_EQ(1u, resumed.size());
    // Its picture at the first opening shows it whole.
    const ProgramPicture open = readPicture(menus[0]);
    int inPlay = 0;
    for (const fs::path& frame : pictures(scratch.shots, "")) {
        // A second after the resume, before the second menu.
        if (pictureFrame(frame) < pictureFrame(resumed[0]) + 120 || pictureFrame(frame) >= pictureFrame(menus[1]))
            continue;
        ++inPlay;
        EXPECT_LT(middleAlike(readPicture(frame), open), 0.5)
            << frame << " shows the menu of " << menus[0] << " over the continued game";
    }
    EXPECT_GE(inPlay, 1) << "no picture of the continued game in play";

    // "Exit level" is offered in the survival game only; without it the
    // panel ends a button's slot higher, leaving no empty one.
    const int survivalRim = lowestRim(readPicture(menus[3]));
    ASSERT_GT(survivalRim, 0) << menus[3] << ": no panel";
    for (size_t i = 0; i < menus.size(); ++i) {
        const ProgramPicture menu = readPicture(menus[i]);
        const double exitButton = greenAround(menu, 0.5, 618.0 / 768.0);
        if (i < 3) {
            EXPECT_LT(exitButton, 0.05) << menus[i] << ": an adventure's menu offers Exit level";
            const int rim = lowestRim(menu);
            EXPECT_GT(rim, 0) << menus[i] << ": no panel";
            EXPECT_LT(rim, survivalRim - menu.height / 20) << menus[i] << ": the panel keeps Exit level's empty slot";
        } else {
            EXPECT_GT(exitButton, 0.3) << menus[i] << ": the survival game's menu has no Exit level";
        }
    }
}

// ProgramVisitorMenuFlow and ProgramChallengeMenuFlow: suites of their own,
// which run beside the others.

// A visitor from a web page leaves the game from its menu: nothing is
// saved (the question says so), the main menu follows, and a game begun
// there has a menu that opens and closes, with none left over its play.
TEST(ProgramVisitorMenuFlow, AVisitorsGameLeftFromItsMenuIsNotKeptAndLeavesNoMenuBehind)
{
    const ProgramScratch scratch("zarvo2-menuflow-web-" + std::to_string(getpid()));
    const std::string script = node("MainMenu", {{"Trigger", "Adventure", kGlance}}) +
        node("ModeSelect", {{"Trigger", "Adventure", kGlance}}) +
        node("DifficultySelect", {{"Trigger", "Easy", kGlance}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", kGlance}}) +
        node("InstructionsNG", {{"Trigger", "Play", kGlance}}) +
        node("Client_Play", {{"Command", "Menu", 3.0}, {"Command", "Menu", 3.0}, kStop}) +
        node("GameMenu", {{"Trigger", "SaveQuit", 1.0}, {"Trigger", "Continue", 1.0}}) +
        node("QuitGame", {{"Trigger", "MainMenu", 2.0}});
    const ProgramRun run = playScript(scratch, script, 2600, "-webplay");
    ASSERT_EQ(0, run.exitCode) << tail(run.output);

    const std::vector<std::string> seen = programScreens(run.output);
    EXPECT_TRUE(reachedInOrder(seen,
        {"BeginWeb", "Client_Play", "GameMenu", "QuitGame", "TransToMainMenu", "MainMenu", "StageMap_Adventure",
            "Client_Play", "GameMenu", "Client_Play"}));
    // Straight to the menu: no save screen, no save.
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), "SaveGame"));
    EXPECT_TRUE(findSave(scratch.home).empty()) << findSave(scratch.home);
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();

    const std::vector<fs::path> menus = pictures(scratch.shots, "gamemenu");
    ASSERT_EQ(2u, menus.size());
    const ProgramPicture open = readPicture(menus[0]);
    int inPlay = 0;
    for (const fs::path& frame : pictures(scratch.shots, ""))
        if (pictureFrame(frame) > pictureFrame(menus[1]) + 120) {
            ++inPlay;
            EXPECT_LT(middleAlike(readPicture(frame), open), 0.5) << frame << " shows a menu over the game";
        }
    EXPECT_GE(inPlay, 1) << "no picture of the second game in play";
}

// "Exit level" in a gauntlet, survival or practice game saves it, and the
// menus begin again with a new game of the mode on its map. The player,
// who may play every map, leaves the first map (51) for the next one (52)
// and presses "Play": the saved game is offered before the new game can
// take its place. Going on with it plays the saved game on its own map;
// "New game" (after a "Back" to the map and "Play" again) plays the chosen
// map, the player's own answer letting it replace the save.
struct ExitLevelCase {
    const char* mode;
    const char* answer;
    int stage;
};

class ProgramExitLevel : public ::testing::TestWithParam<ExitLevelCase> { };

TEST_P(ProgramExitLevel, PlayOnTheMapOffersTheSavedGameBeforeANewGameReplacesIt)
{
    const ExitLevelCase c = GetParam();
    const std::string map = std::string("StageMap_") + c.mode;
    const ProgramScratch scratch(std::string("zarvo2-menuflow-exit-") + c.mode + c.answer + std::to_string(getpid()));
    writeOnePlayer(scratch.home, "   DontShowHelp = true\n   Cheats\n   {\n      UnlockStages = true\n   }\n");
    writeSoundOff(scratch.home);
    const bool newGame = std::string(c.answer) == "NewGame";
    const std::string script = node("Title", {{"Trigger", "Start", kGlance}}) +
        node("MainMenu", {{"Trigger", "Adventure", kGlance}}) + node("ModeSelect", {{"Trigger", c.mode, kGlance}}) +
        node(map,
            {{"Trigger", "...Button_Start", 1.0}, {"Trigger", "...Button_Next", 1.0},
                {"Trigger", "...Button_Start", 1.5}, {"Trigger", "...Button_Start", 1.0}, kStop}) +
        node("Client_Play", {{"Command", "Menu", 8.0}, {"Command", "Close", 1.0}}) +
        node("GameMenu", {{"Trigger", "Button_Exit_Level", 1.0}}) +
        node("StageMap_ContinueGame",
            newGame ? std::vector<Step> {{"Trigger", "Back", 1.0}, {"Trigger", "NewGame", 1.0}}
                    : std::vector<Step> {{"Trigger", "Continue", 1.0}}) +
        node("GameResume", {{"Command", "Continue", 0.5}});
    // The run closes itself in the game played last; the frame limit only
    // bounds it, with room for a loader or the writer slowed by a busy disk.
    const ProgramRun run = playScript(scratch, script, 6000);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);

    const std::vector<std::string> seen = programScreens(run.output);
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    EXPECT_EQ(std::string::npos, run.output.find("Failed to load saved game")) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(
        seen, {map, "Client_Play", "GameMenu", "SaveGameExitLevel", "RestartServer", map, "StageMap_ContinueGame"}));
    const auto restart = std::find(seen.begin(), seen.end(), "RestartServer");
    const auto offered = std::find(restart, seen.end(), "StageMap_ContinueGame");
    // Nothing of a new game before the question; no title on the way.
    EXPECT_EQ(offered, std::find(restart, offered, "StartGame"));
    EXPECT_EQ(seen.end(), std::find(restart, seen.end(), "Title"));
    // The question is the saved game's, drawn after the level was left.
    const std::vector<fs::path> questions = pictures(scratch.shots, "continue");
    const std::vector<fs::path> saving = pictures(scratch.shots, "savegame");
    ASSERT_FALSE(saving.empty());
    ASSERT_FALSE(questions.empty()) << "the saved game's question was not drawn";
    EXPECT_GT(pictureFrame(questions.back()), pictureFrame(saving.back()));

    if (newGame) {
        // Back to the map, asked again, and the new game only then.
        EXPECT_TRUE(
            reachedInOrder(seen, {"StageMap_ContinueGame", map, "StageMap_ContinueGame", "StartGame", "Client_Play"}));
        EXPECT_EQ(seen.end(), std::find(restart, seen.end(), "TransToContinueGame"));
    } else {
        EXPECT_TRUE(reachedInOrder(seen,
            {"StageMap_ContinueGame", "StageMap_ContinueSaved", "TransToContinueGame", "GameResume", "Client_Play"}));
        EXPECT_EQ(seen.end(), std::find(restart, seen.end(), "StartGame"));
    }

    // The program ends in the game played last, saved: the saved game's map
    // when it went on, the chosen one for a new game.
    const fs::path save = findSave(scratch.home);
    ASSERT_FALSE(save.empty()) << "no saved game";
    std::string described;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(save.c_str(), &described)) << save;
    EXPECT_NE(std::string::npos, described.find(" stage " + std::to_string(c.stage) + " level ")) << described;
}

// In two suites, which run beside each other.
std::string exitLevelName(const ::testing::TestParamInfo<ExitLevelCase>& info)
{
    return std::string(info.param.mode) + info.param.answer;
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgramExitLevel,
    ::testing::Values(ExitLevelCase {"Survival", "Continue", 51}, ExitLevelCase {"Gauntlet", "Continue", 51}),
    exitLevelName);
INSTANTIATE_TEST_SUITE_P(MoreModes, ProgramExitLevel,
    ::testing::Values(ExitLevelCase {"Practice", "Continue", 51}, ExitLevelCase {"Survival", "NewGame", 52}),
    exitLevelName);

// A prepared player stands on Hard's last level, whose levels end at their
// first match: won, the challenge opens, and "Continue" plays on into it.
// Its own map comes up at its first level, bound to the game (only its first
// stage is offered, as to a player who has won none of it), and its level
// plays.
TEST(ProgramChallengeMenuFlow, AWonHardGamePlaysOnIntoTheChallengeFromItsOwnMap)
{
    const ProgramScratch scratch("zarvo2-menuflow-hard-" + std::to_string(getpid()));
    writeOnePlayer(scratch.home,
        adventureRecord(
            "      HighScores\n      {\n         LastPlayedStage = 4\n         LastPlayedLevel = 6\n      }\n"
            "      ProgressStage_Hard = 4\n      MaxUnlockedStage_Hard = 4\n      Resume = true\n") +
            kLevelsEndAtTheFirstMatch);
    writeSoundOff(scratch.home);
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("MainMenu", {{"Trigger", "Adventure", 0.8}}) + node("ModeSelect", {{"Trigger", "Adventure", 0.8}}) +
        node("DifficultySelect", {{"Trigger", "Hard", 0.8}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0}}) +
        node("InstructionsNG", {{"Trigger", "Play", 0.6}}) + node("Client_LevelComplete", {{"Trigger", "OK", 1.5}}) +
        node("Client_RankUp", {{"Trigger", "OK", 1.0}}) +
        node("Client_GameWin_Challenge_Unlocked", {{"Trigger", "OK", 1.0}}) +
        node("Client_GameWin", {{"Trigger", "Continue", 1.0}}) +
        node("StageMap_Challenge", {{"Trigger", "...Button_Start", 2.0}, kStop}) +
        node("Client_LevelLost", {{"Trigger", "Continue", 1.0}}) +
        // Closed a second into the second play: the challenge's.
        node("Client_Play", {kToTheNextVisit, {"Command", "Close", 1.0}});
    // The program closes a second into the challenge's first level; the
    // frames only bound a run that went astray.
    const ProgramRun run = playScript(scratch, script, 5700);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    EXPECT_LT(ranFrames(run.output), 5700) << "not closed in the challenge's play";

    const std::vector<std::string> seen = programScreens(run.output);
    EXPECT_TRUE(reachedInOrder(seen,
        {"StageMap_Adventure", "Client_Play", "Client_LevelComplete", "Client_GameOverWin",
            "Client_GameWin_Challenge_Unlocked", "Client_GameWin", "StageMap_Challenge", "PlayNextLevel",
            "Client_LevelIntro", "Client_Play"}));
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    EXPECT_EQ(std::string::npos, run.output.find("Invalid stage map type")) << tail(run.output);
    EXPECT_NE(std::string::npos, run.output.find("the challenge's stage map at stage 1, level 1")) << tail(run.output);

    // The map follows the player's challenge: its first level offered, the
    // next two levels and the second stage not yet (an unbound map shows
    // them all).
    const std::vector<fs::path> maps = pictures(scratch.shots, "stagemap_challenge");
    ASSERT_EQ(1u, maps.size());
    const ProgramPicture map = readPicture(maps[0]);
    EXPECT_GT(greenAround(map, 0.15, 0.54), 0.3) << maps[0] << ": no first level";
    for (const auto& hidden : {std::make_pair(0.2625, 0.42), std::make_pair(0.375, 0.306), std::make_pair(0.96, 0.13)})
        EXPECT_LT(greenAround(map, hidden.first, hidden.second), 0.05)
            << maps[0] << " offers what is locked at " << hidden.first << ", " << hidden.second;
}

}  // namespace
