// Every mode of the game, played by the program itself from the title
// through its menus to the end of at least one level, with the script of
// that mode: judged by its summary, its log and the screens it shows.
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/levelwins.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// How a mode's first level comes to its end: it is the menus and the
// screens around the level that are looked at, not how it is played.
enum class LevelEnd {
    kFirstMatch,  // a player whose levels are won at their first match
    kPlayed,  // a new player's game as it comes: survival ends by a loss
};

struct ModeRun {
    const char* script;
    LevelEnd end;
    int frames;
    // The screens the mode must show, each as one of several dialogs.
    std::vector<std::vector<std::string>> screens;
    // A game of the mode that played a level to its end has this summary.
    int minWon;
};

const std::vector<std::string> kResults = {
    "levelcomplete", "practicecomplete", "levellost", "gameover", "survivalcomplete"};
const std::vector<std::string> kResultStates = {
    "Client_LevelComplete", "Mode_PracticeComplete", "Client_LevelLost", "Client_GameOver", "Mode_SurvivalComplete"};

class ProgramModes : public ::testing::TestWithParam<ModeRun> { };

TEST_P(ProgramModes, AutoplayScriptPlaysTheModeFromTheTitleToTheEndOfALevel)
{
    const ModeRun& mode = GetParam();
    const ProgramScratch folders("zarvo2-mode-" + std::string(mode.script) + "-" + std::to_string(getpid()));
    const fs::path& shots = folders.shots;
    // The mode's script, ending the program at the first level's result.
    const fs::path script = folders.root / "script.gvf";
    writeText(script, closingAt(shippedScript(std::string(mode.script) + ".gvf"), kResultStates));
    if (mode.end == LevelEnd::kFirstMatch)
        writeOnePlayer(folders.home, kLevelsEndAtTheFirstMatch);
    writeSoundOff(folders.home);
    const ProgramRun run = runProgram("-iphone -autoplay -autoplay-script '" + script.string() +
            "' -fixedstep -nodraw -frames " + std::to_string(mode.frames) + " -screenshots '" + shots.string() + "'",
        folders.home.string());
    EXPECT_LT(ranFrames(run.output), mode.frames) << "not closed at the first level's result";
    ASSERT_EQ(0, run.exitCode) << run.output.substr(run.output.size() > 8000 ? run.output.size() - 8000 : 0);

    std::smatch summary;
    ASSERT_TRUE(std::regex_search(run.output, summary,
        std::regex("autoplay: levels (\\d+) won (\\d+) lost (\\d+) shots (\\d+) "
                   "collapses (\\d+) score (\\d+)")))
        << "no autoplay summary";
    const long won = std::stol(summary[2]), lost = std::stol(summary[3]);
    EXPECT_GE(won + lost, 1) << "no level ended";
    EXPECT_GE(won, mode.minWon);
    EXPECT_GE(std::stol(summary[4]), 1) << "no shot fired";

    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
    // Every text, rank and state the mode's data names exists.
    for (const char* missing : {"not found", "missing update function"}) {
        const size_t at = run.output.find(missing);
        EXPECT_EQ(std::string::npos, at) << run.output.substr(at > 200 ? at - 200 : 0, 300);
    }

    std::vector<std::vector<std::string>> screens = mode.screens;
    screens.push_back({"modeselect"});
    screens.push_back({"game"});
    screens.push_back(kResults);
    for (const std::vector<std::string>& screen : screens) {
        const fs::path shot = dialogShot(shots, screen);
        ASSERT_FALSE(shot.empty()) << "no picture of " << screen.front();
        ProgramPicture picture;
        ASSERT_TRUE(readProgramPicture(shot, &picture)) << shot;
        const PictureJudgement j = judgePicture(picture);
        EXPECT_GE(j.colours, 64u) << shot;
        EXPECT_LT(j.largestShare, 0.5) << shot << ": one colour covers " << j.largestShare * 100 << "%";
    }
}

// The program closes at the first level's result; the fixed step plays the
// same game on any machine, and the frames only bound a run that went
// astray. Only the pictured frames are drawn. In three suites, which run
// beside each other. The Easy adventure's script is the one -autoplay plays:
// ProgramRoad's first run judges it the same way.
std::string modeName(const ::testing::TestParamInfo<ModeRun>& info)
{
    return info.param.script;
}

INSTANTIATE_TEST_SUITE_P(EveryAdventure, ProgramModes,
    ::testing::Values(
        ModeRun {"adventure_medium", LevelEnd::kFirstMatch, 5500, {{"difficulty"}, {"stagemap_adventure"}}, 1},
        ModeRun {"adventure_hard", LevelEnd::kFirstMatch, 4800, {{"difficulty"}, {"stagemap_adventure"}}, 1}),
    modeName);
INSTANTIATE_TEST_SUITE_P(ChallengeGauntletPractice, ProgramModes,
    ::testing::Values(ModeRun {"challenge", LevelEnd::kFirstMatch, 2400, {{"difficulty"}, {"stagemap_challenge"}}, 1},
        ModeRun {"gauntlet", LevelEnd::kFirstMatch, 3600, {{"mapselect"}}, 1},
        ModeRun {"practice", LevelEnd::kFirstMatch, 3400, {{"mapselect"}}, 1}),
    modeName);
INSTANTIATE_TEST_SUITE_P(Survival, ProgramModes,
    ::testing::Values(ModeRun {"survival", LevelEnd::kPlayed, 7800, {{"mapselect"}, {"survivalcomplete"}}, 0}),
    modeName);

// A game left in the middle is offered again at the next start: the script
// answers "Continue your adventure?" and plays on from the saved game.
TEST(ProgramModesAgain, TheScriptAnswersTheOfferToContinueAndPlaysOn)
{
    const ProgramScratch folders("zarvo2-continue-" + std::to_string(getpid()));
    // A first start ended in the middle of the first level: the game is
    // saved.
    ASSERT_FALSE(copyOfPlayedHome(1500, folders.home).empty());
    writeSoundOff(folders.home);
    // Play goes on about frame 350.
    const ProgramRun run = runProgram("-autoplay-script data/scripts/autoplay/adventure.gvf -fixedstep -nodraw "
                                      "-screenshots '" +
            folders.shots.string() + "' -frames 1500",
        folders.home.string());
    ASSERT_EQ(0, run.exitCode) << run.output.substr(run.output.size() > 8000 ? run.output.size() - 8000 : 0);
    EXPECT_FALSE(dialogShot(folders.shots, {"continue"}).empty()) << "no offer to continue";
    EXPECT_NE(std::string::npos, run.output.find("gameClientLocal_Zarvo: Client_Play"))
        << "the saved game did not go on";
    std::smatch summary;
    ASSERT_TRUE(
        std::regex_search(run.output, summary, std::regex("autoplay: levels \\d+ won \\d+ lost \\d+ shots (\\d+)")));
    EXPECT_GE(std::stol(summary[1]), 1) << "no shot fired after continuing";
}

}  // namespace
