// The heads-up display shows the game that is loaded: the game dialog
// outlives a game, so a game continued after another mode's must not keep
// the label the earlier game left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "game/server/gameserver_zarvo.h"
#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

const Step kStop = {"Command", "Nothing", 100000.0};
const std::string kLabel = "uiDialogGame: the level label reads \"";

// "stage-level" of the one save in the documents folder, or empty.
std::string savedLevel(const fs::path& home)
{
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home, ec)) {
        std::string text;
        std::smatch m;
        if (entry.path().extension() == ".sav" &&
            gameServer_Zarvo::s_describeSaveGame(entry.path().c_str(), &text) == 1 &&
            std::regex_search(text, m, std::regex("stage (\\d+) level (\\d+)")))
            return m[1].str() + "-" + m[2].str();
    }
    return {};
}

// Every text the label showed from the given place of the log on.
std::vector<std::string> labels(const std::string& log, size_t from)
{
    std::vector<std::string> out;
    for (size_t at = log.find(kLabel, from); at != std::string::npos; at = log.find(kLabel, at + 1)) {
        const size_t start = at + kLabel.size();
        out.push_back(log.substr(start, log.find('"', start) - start));
    }
    return out;
}

// A practice game left for the main menu from its map, then the saved
// adventure continued: its label is its own level's from the first frame.
TEST(ProgramHeadsUp, AnAdventureContinuedAfterAPracticeGameShowsItsOwnLevel)
{
    const ProgramScratch scratch("zarvo2-hud-continue-" + std::to_string(getpid()));
    // Easy stands at stage 3: the adventure's level is not the practice
    // game's "1-1", so the practice game's label cannot pass for it.
    writeOnePlayer(scratch.home, adventureRecord("      ProgressStage_Easy = 3\n      MaxUnlockedStage_Easy = 3\n"));
    writeSoundOff(scratch.home);
    // Autoplay is in the stage's first level when the run ends and saves it.
    const ProgramRun first = runProgram("-autoplay -fixedstep -nodraw -frames 2000", scratch.home.string());
    ASSERT_EQ(0, first.exitCode) << tail(first.output);
    const std::string saved = savedLevel(scratch.home);
    ASSERT_EQ("3-1", saved) << "the adventure saved in the first level of stage 3";

    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("MainMenu", {{"Trigger", "Adventure", 0.8}, {"Trigger", "Adventure", 0.8}, kStop}) +
        node("ModeSelect", {{"Trigger", "Practice", 0.8}, {"Trigger", "Adventure", 0.8}, kStop}) +
        node("StageMap_Practice", {{"Trigger", "...Button_Start", 1.0}, {"Trigger", "...Button_Leave", 1.0}, kStop}) +
        node("InstructionsNG", {{"Trigger", "Play", 0.6}}) +
        node("Client_Play", {{"Command", "Menu", 3.0}, {"Command", "Close", 1.0}}) +
        node("GameMenu", {{"Trigger", "QuitLevel", 1.0}, kStop}) +
        node("ContinueGame", {{"Trigger", "Back", 1.0}, {"Trigger", "Continue", 1.0}}) +
        node("GameResume", {{"Command", "Continue", 0.5}});
    const fs::path file = scratch.root / "script.gvf";
    std::ofstream(file) << script;
    const ProgramRun run =
        runProgram("-autoplay-script '" + file.string() + "' -fixedstep -nodraw -frames 3600", scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    // The start offers the saved game first: back to the menu, keeping it.
    ASSERT_TRUE(reachedInOrder(programScreens(run.output),
        {"ContinueGame", "MainMenu", "ModeSelect", "StageMap_Practice", "Client_Play", "GameMenu", "StageMap_Practice",
            "MainMenu", "ModeSelect", "ContinueGame", "Client_Play"}));

    // What the label shows after the saved game's question is the
    // continued game's.
    const size_t continued = run.output.rfind("gameClientLocal_Zarvo: ContinueGame");
    const std::vector<std::string> before = labels(run.output.substr(0, continued), 0);
    ASSERT_FALSE(before.empty()) << "the practice game showed its label";
    EXPECT_EQ("1-1", before.back()) << "practice's first level";
    // Without a label of its own the continued game keeps the practice
    // game's, whatever level it is in.
    const std::vector<std::string> after = labels(run.output, continued);
    ASSERT_FALSE(after.empty()) << "the continued game wrote no label: the practice game's stayed";
    EXPECT_EQ(std::vector<std::string>({saved}), after) << tail(run.output);
}

}  // namespace
