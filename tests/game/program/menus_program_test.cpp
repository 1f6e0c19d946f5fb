// A plain start and a walk through every menu screen, headless, as a player
// would go: nothing on the way is worth a warning in the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace {

// The log's warning and error lines, leaving out the audio library's own
// (no sound device on a machine without one).
std::vector<std::string> warningLines(const std::string& log)
{
    std::vector<std::string> found = programErrorLines(log);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("[ Warning ]") != std::string::npos && line.find("AUD::") == std::string::npos)
            found.push_back(line);
    return found;
}

TEST(ProgramMenus, EveryMenuScreenIsVisitedWithoutAWarning)
{
    ProgramScratch scratch("zarvo2-menus-" + std::to_string(getpid()));
    // The shipped walk, which quits the program once it is back on the main
    // menu at its end; the frames only bound a run that went astray.
    const std::filesystem::path script = scratch.root / "menus.gvf";
    writeText(script, withStepsAfter(shippedScript("menus.gvf"), "MainMenu", {{"Trigger", "Quit", 1.0}}));
    // Each screen is drawn as it opens (its picture), not in every frame it
    // stands: what drawing it may warn of is drawn once.
    const ProgramRun run = runProgram("-fixedstep -nodraw -frames 2400 -screenshots '" + scratch.shots.string() +
            "' -autoplay-script '" + script.string() + "'",
        scratch.home.string());
    ASSERT_EQ(0, run.exitCode) << run.output;
    // The screens in the order the script walks them.
    const char* const screens[] = {"Title", "MainMenu", "GameCenter_Profile", "MainMenu", "GameCenter_Leaderboard",
        "MainMenu", "Options", "MainMenu", "Profile_Manage", "MainMenu", "Statistics", "MainMenu", "HelpOptions",
        "Credits", "HelpOptions", "MainMenu", "ModeSelect", "DifficultySelect", "ModeSelect", "MainMenu"};
    size_t at = 0;
    for (const char* screen : screens) {
        const size_t next = run.output.find(std::string("gameClientLocal_Zarvo: ") + screen + "\n", at);
        ASSERT_NE(std::string::npos, next) << "no " << screen << " after byte " << at << "\n" << run.output;
        at = next + 1;
    }
    EXPECT_LT(ranFrames(run.output), 2400) << "not ended by the main menu's Quit";
    const std::vector<std::string> warnings = warningLines(run.output);
    std::string listed;
    for (const std::string& line : warnings)
        listed += line + "\n";
    EXPECT_TRUE(warnings.empty()) << listed;
}

}  // namespace
