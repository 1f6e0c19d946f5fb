// The preferences remember the player who played last by Id and by name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace {

namespace fs = std::filesystem;

// An Id written by hand as 2.7 is no Id: cut to 2 it played Bob, the
// player of Id 2, under preferences that name Ann, and wrote Bob's files.
// It is reported and not used; the name finds Ann, and Bob's file is left
// as it was.
TEST(RememberedIdProgram, AnIdThatIsNoWholeNumberIsReportedAndTheNameChooses)
{
    std::string pattern = (fs::temp_directory_path() / "rememberedid-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    const fs::path home = pattern;
    fs::create_directories(home / "profiles");
    writeText(home / "profiles.gvf",
        "CurrentId = 2\n\nProfile\n{\n   Name = T( \"Ann\" )\n   Id = 1\n}\n\n"
        "Profile\n{\n   Name = T( \"Bob\" )\n   Id = 2\n}\n");
    for (const char* file : {"1.gvf", "2.gvf"})
        writeText(home / "profiles" / file, "Zarvo1_Profile\n{\n   Enabled = true\n}\n");
    writeText(home / "game.prefs.gvf", "ClientSettings_0\n{\n   Profile = \"Ann\"\n   ProfileId = 2.7\n}\n");
    const std::string bob = readText(home / "profiles" / "2.gvf");

    const ProgramRun run = runProgram("-iphone -fixedstep -nodraw -frames 200", home.string());
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("Value 'ProfileId' is a float where a whole number belongs"))
        << run.output;
    const std::string prefs = readText(home / "game.prefs.gvf");
    EXPECT_NE(std::string::npos, prefs.find("Profile = \"Ann\"")) << prefs;
    EXPECT_NE(std::string::npos, prefs.find("ProfileId = 1\r\n")) << prefs;
    EXPECT_TRUE(bob == readText(home / "profiles" / "2.gvf")) << "Bob's file is not written";
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
