// A lost level in every mode, played by the program itself on a copy whose
// chains rush to their ends: where a life is left, Level Lost waits for its
// answer and each answer does what it says; where none is, the loss ends the
// game. Runs are judged by the screens the log names and the frames of the
// dialogs' pictures.
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/fastchains.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Seconds the player looks at Level Lost before answering: longer than the
// foul's own delay, after which the question used to answer itself.
const double kThinking = 3.0;
const long kThinkingFrames = 180;

// Frames of the pictures "dialog_<frame>_<name>.png" in order.
std::vector<long> dialogFrames(const fs::path& shots, const std::string& name)
{
    std::vector<long> frames;
    const std::regex pattern("dialog_\\d+_" + name + "\\.png");
    for (const fs::directory_entry& entry : fs::directory_iterator(shots))
        if (std::regex_match(entry.path().filename().string(), pattern))
            frames.push_back(pictureFrame(entry.path()));
    std::sort(frames.begin(), frames.end());
    return frames;
}

// The first dialog picture after a frame, by name; empty when none.
std::string nextDialog(const fs::path& shots, long after, long* frame)
{
    std::string name;
    *frame = -1;
    const std::regex pattern("dialog_(\\d+)_(.+)\\.png");
    for (const fs::directory_entry& entry : fs::directory_iterator(shots)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, m, pattern))
            continue;
        const long at = std::stol(m[1]);
        if (at > after && (*frame < 0 || at < *frame)) {
            *frame = at;
            name = m[2];
        }
    }
    return name;
}

// Whether a saved game lies in a folder of savegames whose name starts so.
bool hasSavedGame(const fs::path& home, const std::string& folder)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home / "savegames", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".sav" && it->path().parent_path().filename().string().rfind(folder, 0) == 0)
            return true;
    return false;
}

struct ModeCase {
    const char* name;
    std::vector<std::string> choose;  // the nodes from the mode screen to play
    const char* map;  // the mode's map screen
    const char* mapDialog;  // its dialog's picture name
    bool asks;  // a life is left to try again with
    const char* end;  // without one, the screen the game ends on
    const char* saveFolder;  // the mode's folder of saved games
    // Frames for the first game to be back on its map after its last answer,
    // with about 400 to spare: a fixed step plays the same game anywhere.
    // They only bound a run that went astray.
    int frames;
};

// The menus on the way are left at a glance: a button waits for its
// screen's opening anyway.
const double kGlance = 0.1;

std::string baseScript()
{
    return node("Title", {{"Trigger", "Start", kGlance}}) + node("MainMenu", {{"Trigger", "Adventure", kGlance}}) +
        node("InstructionsNG", {{"Trigger", "Play", kGlance}}) +
        // The first loss is tried again, the second quits.
        node("Client_LevelLost", {{"Trigger", "Continue", kThinking}, {"Trigger", "Quit", kThinking}}) +
        node("Client_GameOver", {{"Trigger", "OK", kGlance}}) +
        node("Mode_SurvivalComplete", {{"Trigger", "OK", kGlance}}) +
        node("Client_HighScoreNew", {{"Trigger", "OK", kGlance}}) + node("Client_RankUp", {{"Trigger", "OK", kGlance}});
}

class ProgramLevelLost : public ::testing::TestWithParam<ModeCase> { };

TEST_P(ProgramLevelLost, TheModeAsksWhileALifeIsLeftAndEachAnswerDoesWhatItSays)
{
    const ModeCase& c = GetParam();
    const fs::path program = fastChainsProgram();
    ASSERT_FALSE(program.empty());
    const ProgramScratch run(std::string("zarvo2-levellost-") + c.name + "-" + std::to_string(getpid()));
    std::string script = baseScript();
    for (const std::string& n : c.choose)
        script += n;
    // The map's one step starts the game; back on it after the game, the
    // program closes once its picture is taken.
    script = withStepsAfter(script, c.map, {{"Command", "Close", 1.0}});
    const fs::path file = run.root / "script.gvf";
    std::ofstream(file) << script;
    writeSoundOff(run.home);
    // Only the dialogs' pictures are drawn: their frames are what is read.
    const ProgramRun result = runProgram("-iphone -autoplay-script '" + file.string() +
            "' -fixedstep -nodraw -frames " + std::to_string(c.frames) + " -screenshots '" + run.shots.string() + "'",
        run.home.string(), kProgramStallSeconds, program.string());
    ASSERT_EQ(0, result.exitCode) << tail(result.output);
    EXPECT_LT(ranFrames(result.output), c.frames) << "not closed on the map after the game";
    const std::vector<std::string> seen = programScreens(result.output);
    const std::vector<long> lost = dialogFrames(run.shots, "levellost");

    if (!c.asks) {
        EXPECT_TRUE(lost.empty()) << "Level Lost without a life to try again with";
        EXPECT_TRUE(reachedInOrder(seen, {c.map, "Client_Play", c.end, c.map}));
        return;
    }
    // Tried again: the level loads and plays anew, and then quit to the map.
    EXPECT_TRUE(reachedInOrder(seen,
        {c.map, "Client_Play", "Client_LevelLost", "Client_HideLevel", "Client_LoadLevel", "Client_LevelIntro",
            "Client_Play", "Client_LevelLost", c.map}));
    ASSERT_GE(lost.size(), 2u) << tail(result.output);
    long frame = -1;
    EXPECT_EQ("levelintro", nextDialog(run.shots, lost[0], &frame));
    EXPECT_GE(frame - lost[0], kThinkingFrames) << "the level started again before \"Try again\"";
    EXPECT_EQ(c.mapDialog, nextDialog(run.shots, lost[1], &frame));
    EXPECT_GE(frame - lost[1], kThinkingFrames) << "the map came before \"Quit to menu\"";
    // The game goes on from its map: it is kept, a life less.
    EXPECT_TRUE(hasSavedGame(run.home, c.saveFolder)) << tail(result.output);
}

std::string modeName(const ::testing::TestParamInfo<ModeCase>& info)
{
    return info.param.name;
}

// In two suites, which run beside each other on the program packed once.
INSTANTIATE_TEST_SUITE_P(WithLives, ProgramLevelLost,
    ::testing::Values(ModeCase {"Adventure",
                          {node("ModeSelect", {{"Trigger", "Adventure", kGlance}}),
                              node("DifficultySelect", {{"Trigger", "Easy", kGlance}}),
                              node("StageMap_Adventure", {{"Trigger", "...Button_Start", kGlance}})},
                          "StageMap_Adventure", "stagemap_adventure", true, nullptr, "adventure", 3100},
        ModeCase {"Challenge",
            {node("ModeSelect", {{"Trigger", "Adventure", kGlance}}),
                node("DifficultySelect", {{"Trigger", "UnlockChallenge", kGlance}, {"Trigger", "Challenge", kGlance}}),
                node("StageMap_Challenge", {{"Trigger", "...Button_Start", kGlance}})},
            "StageMap_Challenge", "stagemap_challenge", true, nullptr, "adventure", 2500}),
    modeName);
INSTANTIATE_TEST_SUITE_P(WithoutLives, ProgramLevelLost,
    ::testing::Values(ModeCase {"Survival",
                          {node("ModeSelect", {{"Trigger", "Survival", kGlance}}),
                              node("StageMap_Survival", {{"Trigger", "...Button_Start", kGlance}})},
                          "StageMap_Survival", "mapselect", false, "Mode_SurvivalComplete", nullptr, 1800},
        ModeCase {"Gauntlet",
            {node("ModeSelect", {{"Trigger", "Gauntlet", kGlance}}),
                node("StageMap_Gauntlet", {{"Trigger", "...Button_Start", kGlance}})},
            "StageMap_Gauntlet", "mapselect", false, "Client_GameOver", nullptr, 1800},
        ModeCase {"Practice",
            {node("ModeSelect", {{"Trigger", "Practice", kGlance}}),
                node("StageMap_Practice", {{"Trigger", "...Button_Start", kGlance}})},
            "StageMap_Practice", "mapselect", false, "Client_GameOver", nullptr, 1900}),
    modeName);

}  // namespace
