// Screens a player meets on the way into a game and at a level's end, each
// reached by the program itself with a script of its own: the saved game's
// question left for a new game, the help before a game and its "Don't show
// again", and a bonus level's own result.
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The menus into an adventure on Easy; the stage map plays its level.
std::string intoAnEasyAdventure()
{
    return node("Title", {{"Trigger", "Start", 1.0}}) + node("MainMenu", {{"Trigger", "Adventure", 0.8}}) +
        node("ModeSelect", {{"Trigger", "Adventure", 0.8}}) + node("DifficultySelect", {{"Trigger", "Easy", 0.8}});
}

std::string writeScript(const fs::path& folder, const std::string& text)
{
    const fs::path script = folder / "script.gvf";
    std::ofstream(script) << text;
    return script.string();
}

// Every picture of a dialog, in frame order.
std::vector<fs::path> dialogShots(const fs::path& folder, const std::string& dialog)
{
    std::vector<fs::path> shots;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex("dialog_\\d+_" + dialog + "\\.png")))
            shots.push_back(entry.path());
    }
    std::sort(shots.begin(), shots.end());
    return shots;
}

// The share of pixels two pictures of one size have alike (each channel
// within a few steps).
double sameShare(const ProgramPicture& a, const ProgramPicture& b)
{
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 0.0;
    size_t same = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        bool near = true;
        for (int shift : {0, 8, 16})
            near = near &&
                std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                    static_cast<int>((b.pixels[i] >> shift) & 0xFF)) <= 6;
        same += near ? 1 : 0;
    }
    return static_cast<double>(same) / a.pixels.size();
}

// Adventure, Easy, the level, the in-game menu, "Quit to menu", the stage
// map's "Quit"; then Adventure again, whose saved game is asked about, and
// "New game", Easy and the level once more: the question must go, and the
// level be what is seen.
TEST(ProgramScreens, ANewGameChosenAtTheSavedGameQuestionShowsTheLevelNotTheQuestion)
{
    const ProgramScratch scratch("zarvo2-screens-newgame-" + std::to_string(getpid()));
    const std::string script = writeScript(scratch.root,
        intoAnEasyAdventure() +
            node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0}, {"Trigger", "...Button_Quit", 1.0}}) +
            node("InstructionsNG", {{"Trigger", "Play", 0.6}}) +
            // The menu once; the second game plays on untouched.
            node("Client_Play", {{"Command", "Menu", 3.0}, {"Command", "Nothing", 100000.0}}) +
            node("GameMenu", {{"Trigger", "QuitLevel", 1.0}}) + node("ContinueGame", {{"Trigger", "NewGame", 1.0}}));
    const ProgramRun run = runProgram("-iphone -autoplay-script '" + script +
            "' -fixedstep -nodraw -frames 3100 -screenshots '" + scratch.shots.string() + "'",
        scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);

    const std::vector<std::string> seen = programScreens(run.output);
    const auto question = std::find(seen.begin(), seen.end(), "ContinueGame");
    ASSERT_NE(seen.end(), question) << "the saved game was not asked about";
    const auto difficulty = std::find(question, seen.end(), "DifficultySelect");
    ASSERT_NE(seen.end(), difficulty) << "\"New game\" did not lead to the difficulty";
    ASSERT_NE(seen.end(), std::find(difficulty, seen.end(), "Client_Play")) << "the new game was not played";
    // "Play" on the help leaves it on for the next game.
    for (auto at = std::find(seen.begin(), seen.end(), "StartGame"); at != seen.end();
         at = std::find(at + 1, seen.end(), "StartGame"))
        EXPECT_EQ("InstructionsNG", *(at - 1)) << "a game began without the help before it";
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();

    // Well into the new game's level, the picture is the level's, not the
    // question's.
    const std::vector<fs::path> intros = dialogShots(scratch.shots, "levelintro");
    ASSERT_EQ(2u, intros.size()) << "two levels begun";
    const fs::path continueShot = dialogShot(scratch.shots, {"continue"});
    ASSERT_FALSE(continueShot.empty());
    const fs::path playing = scratch.shots / "frame_003000.png";
    ASSERT_LT(pictureFrame(intros[1]) + 600, 3000) << "the second level began too late to be seen in play";
    ProgramPicture asked, played;
    ASSERT_TRUE(readProgramPicture(continueShot, &asked));
    ASSERT_TRUE(readProgramPicture(playing, &played)) << playing;
    EXPECT_LT(sameShare(asked, played), 0.25) << playing << " still shows the saved game's question";
}

// ProgramHelpScreen and ProgramBonusScreen: suites of their own, which run
// beside the one above.

// "Don't show again" starts the game, is kept in the player's profile, and
// the next start goes into a game without the help.
TEST(ProgramHelpScreen, DontShowAgainStartsTheGameAndTheNextStartHasNoHelpBeforeAGame)
{
    const ProgramScratch scratch("zarvo2-screens-help-" + std::to_string(getpid()));
    const std::string script = writeScript(scratch.root,
        intoAnEasyAdventure() + node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0}}) +
            node("InstructionsNG", {{"Trigger", "DoNotShow", 0.6}}) +
            node("ContinueGame", {{"Trigger", "NewGame", 1.0}}));
    ProgramRun run = runProgram("-iphone -autoplay-script '" + script +
            "' -fixedstep -nodraw -frames 800 -screenshots '" + scratch.shots.string() + "'",
        scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    std::vector<std::string> seen = programScreens(run.output);
    const auto help = std::find(seen.begin(), seen.end(), "InstructionsNG");
    ASSERT_NE(seen.end(), help) << "no help before the first game";
    ASSERT_NE(seen.end(), help + 1);
    EXPECT_EQ("StartGame", *(help + 1));
    EXPECT_NE(seen.end(), std::find(help, seen.end(), "Client_Play"));
    const fs::path shot = dialogShot(scratch.shots, {"help"});
    ASSERT_FALSE(shot.empty()) << "the help was not drawn";
    ProgramPicture picture;
    ASSERT_TRUE(readProgramPicture(shot, &picture));
    EXPECT_GE(judgePicture(picture).colours, 64u);
    const std::string text = programProfileText(scratch.home, scratch.root);
    EXPECT_TRUE(std::regex_search(text, std::regex("DontShowHelp = (true|1)\\b"))) << text.substr(0, 2000);

    run = runProgram("-iphone -autoplay-script '" + script + "' -fixedstep -nodraw -frames 800", scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    seen = programScreens(run.output);
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), "InstructionsNG"));
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), "Client_Play")) << "the next game was not played";
}

// An adventure whose first level is a short bonus level ends it in the bonus
// result, not the ordinary one.
TEST(ProgramBonusScreen, ABonusLevelEndsInItsOwnResult)
{
    const ProgramScratch scratch("zarvo2-screens-bonus-" + std::to_string(getpid()));
    const fs::path data = scratch.root / "data";
    fs::copy(fs::path(ZARVO_SOURCE_DIR) / "data", data, fs::copy_options::recursive);
    fs::remove_all(data / "locale");
    const fs::path levels = data / "levels" / "adventure_zarvo_2";
    std::ifstream in(levels / "level_3_2.lvl");
    std::stringstream bonus;
    bonus << in.rdbuf();
    ASSERT_NE(std::string::npos, bonus.str().find("BonusLevel = true"));
    std::ofstream(levels / "level_1_1.lvl", std::ios::trunc)
        << std::regex_replace(bonus.str(), std::regex("WinCondition = \\d+"), "WinCondition = 8");
    const fs::path folder = scratch.root / "run";
    ASSERT_TRUE(packProgramCopy(data, folder));

    const std::string script = writeScript(scratch.root,
        intoAnEasyAdventure() +
            // Back on the map after the result, the run ends.
            node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0, true}, {"Command", "Close", 0.5}}) +
            node("InstructionsNG", {{"Trigger", "Play", 0.6}}) +
            node("Client_BonusComplete", {{"Trigger", "OK", 1.5}}));
    const ProgramRun run = runProgram("-iphone -autoplay-script '" + script +
            "' -fixedstep -nodraw -frames 3000 -screenshots '" + scratch.shots.string() + "'",
        scratch.home.string(), kProgramStallSeconds, (folder / "zarvo2").string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    const std::vector<std::string> seen = programScreens(run.output);
    const auto result = std::find(seen.begin(), seen.end(), "Client_BonusComplete");
    ASSERT_NE(seen.end(), result) << "the bonus level did not end in its result";
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), "Client_LevelComplete"));
    EXPECT_NE(seen.end(), std::find(result, seen.end(), "StageMap_Adventure")) << "OK did not lead on";
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    const fs::path shot = dialogShot(scratch.shots, {"bonuscomplete"});
    ASSERT_FALSE(shot.empty()) << "the bonus result was not drawn";
    ProgramPicture picture;
    ASSERT_TRUE(readProgramPicture(shot, &picture));
    EXPECT_GE(judgePicture(picture).colours, 64u);
}

// ProgramMenuScreens: the menus' own screens, a suite of its own that runs
// beside the one above.

// The menu pages a player opens on the way, and leaving a game from its menu:
// statistics, the help and its controls, the mode screen, the in-game menu's
// "Save and quit" with its question (answered "Back" once, then "Main
// menu"), the save, and the saved game offered at the next adventure.
TEST(ProgramMenuScreens, MenuPagesAndSaveAndQuitFromTheGameMenu)
{
    const ProgramScratch scratch("zarvo2-screens-pages-" + std::to_string(getpid()));
    writeSoundOff(scratch.home);
    const std::string script = writeScript(scratch.root,
        node("Title", {{"Trigger", "Start", 1.0}}) +
            node(
                "MainMenu", {{"Trigger", "Statistics", 0.8}, {"Trigger", "Help", 0.8}, {"Trigger", "Adventure", 0.8}}) +
            node("Statistics", {{"Trigger", "Back", 0.8}}) +
            // Named by their frame: "...Back" would find a background first.
            node("HelpOptions",
                {{"Trigger", "Button_Continue.Controls", 0.8}, {"Trigger", "Button_Continue.Back", 0.8}}) +
            node("Controls", {{"Trigger", "Back", 0.8}}) + node("ModeSelect", {{"Trigger", "Adventure", 0.8}}) +
            node("DifficultySelect", {{"Trigger", "Easy", 0.8}}) +
            node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0}}) +
            node("InstructionsNG", {{"Trigger", "Play", 0.6}}) +
            node("Client_Play", {{"Command", "Menu", 3.0}, {"Command", "Nothing", 100000.0}}) +
            node("GameMenu", {{"Trigger", "SaveQuit", 1.0}}) +
            node("QuitGame", {{"Trigger", "Back", 1.0}, {"Trigger", "MainMenu", 1.0}}) +
            node("ContinueGame", {{"Command", "Close", 0.5}}));
    const ProgramRun run = runProgram("-iphone -autoplay-script '" + script +
            "' -fixedstep -nodraw -frames 2600 -screenshots '" + scratch.shots.string() + "'",
        scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    const std::vector<std::string> seen = programScreens(run.output);
    std::string path;
    for (const std::string& screen : seen)
        path += screen + " ";
    // Each screen in its turn, from where the last one left.
    auto at = seen.begin();
    for (const char* screen :
        {"Statistics", "MainMenu", "HelpOptions", "Controls", "HelpOptions", "MainMenu", "ModeSelect", "Client_Play",
            "GameMenu", "QuitGame", "GameMenu", "QuitGame", "SaveGame", "MainMenu", "ModeSelect", "ContinueGame"}) {
        at = std::find(at, seen.end(), screen);
        ASSERT_NE(seen.end(), at) << screen << " not reached in turn: " << path;
    }
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    for (const char* dialog : {"profile_stats", "controls", "modeselect", "quitgame", "savegame", "continue"}) {
        const fs::path shot = dialogShot(scratch.shots, {dialog});
        ASSERT_FALSE(shot.empty()) << "no picture of " << dialog;
        ProgramPicture picture;
        ASSERT_TRUE(readProgramPicture(shot, &picture)) << shot;
        EXPECT_GE(judgePicture(picture).colours, 64u) << shot;
    }
}

// Started for a web game, the program goes from the title straight into the
// adventure's first level as a visitor: the in-game menu switches the sound
// off, and leaving goes to the main menu without the client's save.
TEST(ProgramMenuScreens, WebPlayGoesStraightIntoAGameAndLeavesWithoutTheClientsSave)
{
    const ProgramScratch scratch("zarvo2-screens-web-" + std::to_string(getpid()));
    const std::string script = writeScript(scratch.root,
        node("Client_Play", {{"Command", "Menu", 4.0}, {"Command", "Nothing", 100000.0}}) +
            node("GameMenu", {{"Trigger", "Button_Mute", 1.0}, {"Trigger", "SaveQuit", 1.0}}) +
            node("QuitGame", {{"Trigger", "MainMenu", 1.0}}) + node("MainMenu", {{"Command", "Close", 0.5}}));
    const ProgramRun run = runProgram("-iphone -webplay -autoplay-script '" + script +
            "' -fixedstep -nodraw -frames 1500 -screenshots '" + scratch.shots.string() + "'",
        scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    const std::vector<std::string> seen = programScreens(run.output);
    std::string path;
    for (const std::string& screen : seen)
        path += screen + " ";
    const auto web = std::find(seen.begin(), seen.end(), "BeginWeb");
    ASSERT_NE(seen.end(), web) << path;
    EXPECT_EQ(web, std::find(seen.begin(), web, "MainMenu")) << "the menu came first: " << path;
    auto at = web;
    for (const char* screen : {"StartGame", "Client_Play", "GameMenu", "QuitGame", "MainMenu"}) {
        at = std::find(at, seen.end(), screen);
        ASSERT_NE(seen.end(), at) << screen << " not reached in turn: " << path;
    }
    EXPECT_EQ(seen.end(), std::find(web, seen.end(), "SaveGame")) << "a visitor's game was saved";
    EXPECT_EQ(seen.end(), std::find(web, seen.end(), "InstructionsNG"));
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    ASSERT_FALSE(dialogShot(scratch.shots, {"gamemenu"}).empty());

    // The visitor leaves no player behind: not in the list, not as a file.
    const std::filesystem::path list = scratch.home / "profiles.gvf";
    if (std::filesystem::exists(list)) {
        std::ifstream in(list);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(std::string::npos, text.find("TEMP")) << text;
    }
    std::vector<std::string> kept;
    for (const char* folder : {"profiles", "savegames"})
        if (std::filesystem::exists(scratch.home / folder))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.home / folder))
                if (entry.is_regular_file())
                    kept.push_back(entry.path().string());
    EXPECT_TRUE(kept.empty()) << kept.size() << " files kept, the first: " << kept.front();
}

}  // namespace
