// A map game's best is the player's as soon as a level of it is won: the map
// selection reads it from the player's file, also when the game is left
// before its end.
#include <gtest/gtest.h>

#include "tests/game/program/programrun.h"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;

TEST(ProgramRecords, APracticeLevelWonKeepsItsScoreAsTheMapsBestBeforeTheGameEnds)
{
    const fs::path home = fs::temp_directory_path() / ("records-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    // The first practice level is won a little after frame 2000; the game
    // goes on into the next level and does not end.
    const ProgramRun run = runProgram(
        "-autoplay-script data/scripts/autoplay/practice.gvf -fixedstep -nodraw -frames 2600", home.string());
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_NE(std::string::npos, run.output.find("gameClientLocal_Zarvo: Mode_PracticeComplete")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("gameClientLocal_Zarvo: Client_GameOver"));
    const std::string profile = programProfileText(home, home);
    std::smatch m;
    const std::regex practice("Zarvo1_Practice_Zarvo2[\\s\\S]*?LevelRecords\\s*\\{\\s*Score = \\[ ([0-9]+),"
                              "[^\\]]*\\]\\s*Level = \\[ (-?[0-9]+),");
    ASSERT_TRUE(std::regex_search(profile, m, practice)) << profile;
    EXPECT_GT(std::stoll(m[1]), 0) << "the first map's best score";
    EXPECT_EQ("1", m[2].str()) << "reached on its first level";
    fs::remove_all(home);
}
