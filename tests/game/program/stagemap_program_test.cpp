// The stage map in the running program: Play starts the level the map
// shows, however early it is pressed, and a new adventure begins where a
// new one begins once the last one was won. Each run is judged by its log
// (what the map read when the level left it, the level loaded) and the
// player's file.
#include <gtest/gtest.h>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A resume point in the file: the next adventure begins at it.
std::string resumeAt(int stage, int level, const std::string& more)
{
    return "      HighScores\n      {\n         LastPlayedStage = " + std::to_string(stage) +
        "\n         LastPlayedLevel = " + std::to_string(level) + "\n      }\n" + more + "      Resume = true\n";
}

// Judged by its log and files alone: no frame is drawn.
ProgramRun playScript(const ProgramScratch& scratch, const std::string& script, int frames)
{
    const fs::path file = scratch.root / "script.gvf";
    std::ofstream(file) << script;
    return runProgram(
        "-iphone -autoplay-script '" + file.string() + "' -fixedstep -nodraw -frames " + std::to_string(frames),
        scratch.home.string());
}

// From the title into a new adventure on Easy; the map's Play is pressed
// after a look at it, then (the map's second showing, after a level) the
// moment it can be.
std::string toEasy(double secondPlay)
{
    return node("Title", {{"Trigger", "Start", 1.0}}) + node("MainMenu", {{"Trigger", "Adventure", 0.8}}) +
        node("ModeSelect", {{"Trigger", "Adventure", 0.6}}) + node("DifficultySelect", {{"Trigger", "Easy", 0.6}}) +
        node("StageMap_Adventure", {{"Trigger", "...Button_Start", 1.0}, {"Trigger", "...Button_Start", secondPlay}}) +
        node("InstructionsNG", {{"Trigger", "Play", 0.6}}) + node("Client_LevelComplete", {{"Trigger", "OK", 1.5}}) +
        node("Client_LevelLost", {{"Trigger", "Continue", 1.0}}) + node("Client_RankUp", {{"Trigger", "OK", 1.0}}) +
        node("GamePaused", {{"Command", "Continue", 0.5}});
}

// The log's events in order: "play A-B" when a level leaves the map as it
// reads "Stage A-B", "wait" when Play waits for the map (presses repeated
// while it waits count once), "level C-D" when a level loads.
std::vector<std::string> mapEvents(const std::string& log)
{
    static const std::regex kEvent("startFromStageMap\\(\\): Play with the map at \"Stage (\\d+-\\d+)\"|"
                                   "command_startGameCb\\(\\): Play waits|"
                                   "init_loadLevelCb\\(\\): level (\\d+-\\d+)\\.");
    std::vector<std::string> events;
    for (std::sregex_iterator it(log.begin(), log.end(), kEvent), end; it != end; ++it) {
        const std::smatch& m = *it;
        const std::string event = m[1].matched ? "play " + m[1].str() : m[2].matched ? "level " + m[2].str() : "wait";
        if (event != "wait" || events.empty() || events.back() != "wait")
            events.push_back(event);
    }
    return events;
}

std::string joined(const std::vector<std::string>& events)
{
    std::string out;
    for (const std::string& e : events)
        out += e + "; ";
    return out;
}

// A suite of its own, which runs beside the new games' below.
TEST(StageMapWalkProgram, PlayPressedDuringTheWalkPlaysTheLevelTheMapShows)
{
    const ProgramScratch scratch("zarvo2-stagemap-walk-" + std::to_string(getpid()));
    writeSoundOff(scratch.home);
    // The player left 2-6, the last level of its stage: once it is won, the
    // map marks the stage finished and walks on to 3-1.
    writeOnePlayer(scratch.home,
        adventureRecord(resumeAt(2, 6, "      ProgressStage_Easy = 2\n      MaxUnlockedStage_Easy = 2\n")));
    // 3-1 loads about frame 4530 (a fixed step plays the same game on any
    // machine): some 800 frames to spare.
    const ProgramRun run = playScript(scratch, toEasy(0.0), 5300);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(programScreens(run.output),
        {"StageMap_Adventure", "Client_Play", "Client_LevelComplete", "StageMap_Adventure", "PlayNextLevel",
            "Client_LoadLevel"}));
    const std::vector<std::string> errors = programErrorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();

    // The second Play came while the map still read 2-6: it waited, and the
    // level left the map as the map read the level that was then loaded.
    EXPECT_EQ(
        (std::vector<std::string> {"play 2-6", "level 2-6", "wait", "play 3-1", "level 3-1"}), mapEvents(run.output))
        << joined(mapEvents(run.output));
}

// A new adventure on Easy from a player whose adventure record holds what
// the test gives it: the map's Play starts 1-1. *player is the player's
// file once that level loaded.
void newEasyGameStartsAtTheStart(const std::string& name, const std::string& adventure, std::string* player)
{
    const ProgramScratch scratch("zarvo2-stagemap-" + name + "-" + std::to_string(getpid()));
    writeOnePlayer(scratch.home, adventureRecord(adventure));
    writeSoundOff(scratch.home);
    const ProgramRun run = playScript(scratch, toEasy(1.0), 900);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(programScreens(run.output), {"StageMap_Adventure", "Client_LoadLevel"}));

    const std::vector<std::string> events = mapEvents(run.output);
    ASSERT_GE(events.size(), 2u) << joined(events);
    EXPECT_EQ("play 1-1", events[0]) << joined(events);
    EXPECT_EQ("level 1-1", events[1]) << joined(events);
    *player = programProfileText(scratch.home, scratch.root);
}

TEST(StageMapProgram, ANewAdventureAfterAWonOneBeginsAtItsFirstLevel)
{
    // As a won Easy game left the file when one of its levels had been lost
    // and played again: every stage open, each difficulty back at its first
    // stage, the resume point still on the last level.
    std::string player;
    newEasyGameStartsAtTheStart(
        "won", resumeAt(4, 3, "      MaxUnlockedStage_Easy = 4\n      MaxUnlockedStage_Med = 4\n"), &player);
    // The level started is the one the file keeps as last played.
    std::smatch last;
    ASSERT_TRUE(std::regex_search(
        player, last, std::regex("Zarvo1_Adventure_Zarvo2[^}]*LastPlayedStage = (\\d+)\\s+LastPlayedLevel = (\\d+)")))
        << player.substr(0, 2000);
    EXPECT_EQ("1", last[1].str());
    EXPECT_EQ("1", last[2].str());
}

TEST(StageMapProgram, APlaceLeftOnHardMovesNoNewEasyGame)
{
    // Hard was left at 3-2 for the stage map; Easy is open only to stage 1.
    std::string player;
    newEasyGameStartsAtTheStart("hard",
        resumeAt(3, 2, "      ProgressStage_Hard = 3\n      MaxUnlockedStage_Hard = 3\n") +
            "      ResumeDifficulty = 2\n",
        &player);
    // Easy opened nothing; Hard's place went with Easy's level played.
    std::smatch easy;
    ASSERT_TRUE(std::regex_search(player, easy, std::regex("MaxUnlockedStage_Easy = (\\d+)")))
        << player.substr(0, 2000);
    EXPECT_EQ("1", easy[1].str());
    EXPECT_NE(std::string::npos, player.find("Resume = false")) << player.substr(0, 2000);
}

}  // namespace
