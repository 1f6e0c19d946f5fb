// Leaving games with the play field's developer overlays shown, and after
// they were shown and switched off, along every road out of a game: the
// in-game menu's "Quit to menu" and the stage map's Quit, "Save and quit",
// "Exit level" of a survival game, and a lost game. The overlays stay in the
// play field between games while the server they drew goes; a run that
// read the gone server crashes (or, in the sanitizer build, reports it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/fastchains.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

const Step kStop = {"Command", "Nothing", 100000.0};

// The overlays are on from the start when ZARVO2_DEBUG_VISUALS is 1; the
// program inherits the test's environment. They read the server as the
// play field updates, drawn or not: these runs draw nothing (the last test
// here draws a few frames with them shown).
ProgramRun playWithOverlays(const ProgramScratch& scratch, const std::string& script, int frames, bool shownAtStart,
    const std::string& program = ZARVO2_PROGRAM)
{
    const fs::path file = scratch.root / "script.gvf";
    std::ofstream(file) << script;
    setenv("ZARVO2_DEBUG_VISUALS", shownAtStart ? "1" : "0", 1);
    const ProgramRun run = runProgram(
        "-iphone -autoplay-script '" + file.string() + "' -fixedstep -nodraw -frames " + std::to_string(frames),
        scratch.home.string(), kProgramStallSeconds, program);
    unsetenv("ZARVO2_DEBUG_VISUALS");
    return run;
}

// An adventure left by "Quit to menu" and the stage map's Quit, then
// continued and left by "Save and quit", then a survival game left by
// "Exit level" and its map, whose Play offers it again. The paused menu is the one screen of a game
// without a dialog of its own, where a script's command reaches the client
// as F4 does: the overlays switch as the first menu opens and again as it
// closes for the stage map. Shown from the start, the first game is left
// with them shown and the others after; switched on in the game, the first
// is left after they were shown.
std::string leavingEveryWay()
{
    return node("Title", {{"Trigger", "Start", 1.0}}) +
        node(
            "MainMenu", {{"Trigger", "Adventure", 0.8}, {"Trigger", "Adventure", 0.8}, {"Trigger", "Adventure", 0.8}}) +
        node("ModeSelect",
            {{"Trigger", "Adventure", 0.8}, {"Trigger", "Adventure", 0.8}, {"Trigger", "Survival", 0.8}, kStop}) +
        node("DifficultySelect", {{"Trigger", "Easy", 0.8}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0}, {"Trigger", "...Button_Quit", 1.0}}) +
        node("InstructionsNG", {{"Trigger", "Play", 0.6}}) + node("ContinueGame", {{"Trigger", "Continue", 1.0}}) +
        node("GameResume", {{"Command", "Continue", 1.0}}) +
        node("Client_Play",
            {{"Command", "Menu", 3.0}, {"Command", "Menu", 3.0}, {"Command", "Menu", 3.0}, {"Command", "Close", 1.0}}) +
        node("Client_GamePaused_Menu", {{"Command", "DebugVisuals", 0.0}, {"Command", "DebugVisuals", 0.0}, kStop}) +
        node("GameMenu",
            {{"Trigger", "QuitLevel", 1.0}, {"Trigger", "SaveQuit", 1.0}, {"Trigger", "Button_Exit_Level", 1.0}}) +
        node("QuitGame", {{"Trigger", "MainMenu", 1.0}}) +
        node("StageMap_Survival", {{"Trigger", "...Button_Start", 1.0}, {"Trigger", "...Button_Start", 1.0}, kStop}) +
        node("StageMap_ContinueGame", {{"Trigger", "Continue", 1.0}});
}

void expectCleanRun(const ProgramRun& run)
{
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    EXPECT_EQ(std::string::npos, run.output.find("AddressSanitizer")) << tail(run.output);
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
}

// Shown from the start, or switched on and off in the game: two suites,
// which run beside each other.
class ProgramDebugOverlaysLeft : public ::testing::TestWithParam<bool> { };

TEST_P(ProgramDebugOverlaysLeft, GamesLeftEveryWayWithTheOverlaysShownOrAfterTheyWereShown)
{
    const bool shownAtStart = GetParam();
    const ProgramScratch scratch(
        "zarvo2-overlays-leave-" + std::to_string(shownAtStart) + "-" + std::to_string(getpid()));
    // The last game resumes about frame 3050 (a fixed step plays the
    // same game on any machine), but a save waits frames for its write:
    // on a machine at a load of 40 the survival game was still being
    // saved at frame 3500.
    const ProgramRun run = playWithOverlays(scratch, leavingEveryWay(), 4200, shownAtStart);
    expectCleanRun(run);
    EXPECT_TRUE(reachedInOrder(programScreens(run.output),
        {"Client_Play", "GameMenu", "StageMap_Adventure", "TransToMainMenu", "MainMenu", "ContinueGame", "Client_Play",
            "GameMenu", "QuitGame", "SaveGame", "TransToMainMenu", "MainMenu", "StageMap_Survival", "Client_Play",
            "GameMenu", "SaveGameExitLevel", "RestartServer", "StageMap_Survival", "StageMap_ContinueGame",
            "Client_Play"}));
    // The overlays were made in the first game and drew each game after.
    EXPECT_EQ(1u, countOf(run.output, "gameDebugOverlay: the play field's overlays made."));
    if (!shownAtStart) {
        // Made when switched on, off again before the first game was left.
        const size_t made = run.output.find("gameDebugOverlay: the play field's overlays made.");
        const size_t off = run.output.find("gameDebugOverlay: off.");
        const size_t left = run.output.find("TransToMainMenu");
        ASSERT_NE(std::string::npos, off) << "never switched off";
        EXPECT_LT(made, off);
        EXPECT_LT(off, left);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ShownFromTheStart, ProgramDebugOverlaysLeft, ::testing::Values(true), ::testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(
    SwitchedInTheGame, ProgramDebugOverlaysLeft, ::testing::Values(false), ::testing::PrintToStringParamName());

// A challenge lost to its Game Over goes back to its map, whose Quit leaves
// the game; the overlays shown all the while.
TEST(ProgramDebugOverlays, ALostGameLeftFromItsMapWithTheOverlaysShown)
{
    const ProgramScratch scratch("zarvo2-overlays-lost-" + std::to_string(getpid()));
    const std::string script = node("Title", {{"Trigger", "Start", 1.0}}) +
        node("MainMenu", {{"Trigger", "Adventure", 0.8}, {"Trigger", "Quit", 0.8}}) +
        node("ModeSelect", {{"Trigger", "Adventure", 0.8}}) +
        node("DifficultySelect", {{"Trigger", "UnlockChallenge", 0.3}, {"Trigger", "Challenge", 0.6}}) +
        node("StageMap_Challenge", {{"Trigger", "...Button_Start", 1.0}, {"Trigger", "...Button_Quit", 1.0}}) +
        node("InstructionsNG", {{"Trigger", "Play", 0.6}}) + node("Client_LevelLost", {{"Trigger", "Continue", 1.0}}) +
        node("Client_GameOver", {{"Trigger", "OK", 1.0}}) + node("Client_HighScoreNew", {{"Trigger", "OK", 1.0}});
    // The chains rush to their ends: the losses lead there, however played.
    // Back on the main menu about frame 3000, where the program quits; the
    // frames only bound a run that went astray.
    const fs::path program = fastChainsProgram();
    ASSERT_FALSE(program.empty());
    const ProgramRun run = playWithOverlays(scratch, script, 5800, true, program.string());
    expectCleanRun(run);
    // Left by the map's Quit, not by the end of the run.
    EXPECT_LT(run.output.find("TransToMainMenu"), run.output.find("iOS_ApplicationMain(): Ran "));
    EXPECT_LT(ranFrames(run.output), 5800) << "not ended by the main menu's Quit";
    EXPECT_TRUE(reachedInOrder(programScreens(run.output),
        {"Client_Play", "Client_LevelLost", "Client_GameOver", "StageMap_Challenge", "TransToMainMenu", "MainMenu"}));
    EXPECT_EQ(1u, countOf(run.output, "gameDebugOverlay: the play field's overlays made."));
}

// The overlays' font is held while they live, and let go before the
// program's end counts what the factories still hold: a run that showed them
// ends without a warning.
TEST(ProgramDebugOverlaysDrawn, ARunThatShowedTheOverlaysEndsWithoutAWarning)
{
    const ProgramScratch scratch("zarvo2-overlays-quit-" + std::to_string(getpid()));
    setenv("ZARVO2_DEBUG_VISUALS", "1", 1);
    // The first level plays from about frame 710; the frames pictured from
    // 1000 on draw the overlays over it before the end (the rest need no
    // drawing: the overlays live and hold their font drawn or not).
    setenv("ZARVO2_SHOT_FRAMES", "1000-1003", 1);
    const ProgramRun run =
        runProgram("-iphone -autoplay -fixedstep -nodraw -frames 1100 -screenshots '" + scratch.shots.string() + "'",
            scratch.home.string());
    unsetenv("ZARVO2_SHOT_FRAMES");
    unsetenv("ZARVO2_DEBUG_VISUALS");
    expectCleanRun(run);
    ASSERT_EQ(1u, countOf(run.output, "gameDebugOverlay: the play field's overlays made.")) << tail(run.output);
    int drawn = 0;
    for (const char* frame : {"frame_001000.png", "frame_001001.png", "frame_001002.png", "frame_001003.png"})
        drawn += fs::exists(scratch.shots / frame) ? 1 : 0;
    EXPECT_GT(drawn, 0) << "no frame of the level was drawn";
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(std::string::npos, line.find("[ Warning ]")) << line;
}

}  // namespace
