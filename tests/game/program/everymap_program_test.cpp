// The maps a player's file marks reached. Every map opened by play, and
// shown open in each map game, is ProgramMapWinsEasy's: its won adventure's
// run walks the map selections too.
#include <gtest/gtest.h>

#include "tests/game/program/levelwins.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A player of the build before, whose Easy adventure was won while its levels
// marked no map beyond the first few: the next start marks every map its
// progress passed, and the start after that finds nothing to write.
TEST(ProgramEveryMap, AnEarlierBuildsWonAdventureReachesEveryMapAtTheNextStart)
{
    const ProgramScratch scratch("zarvo2-everymap-earlier-" + std::to_string(getpid()));
    writeOnePlayer(scratch.home,
        "   General\n   {\n      S11 = 1\n   }\n" +
            adventureRecord("      ProgressStage_Easy = 1\n      MaxUnlockedStage_Easy = 4\n"));
    const fs::path file = scratch.home / "profiles" / "1.gvf";
    ASSERT_EQ(0, runProgram("-iphone -fixedstep -nodraw -frames 60", scratch.home.string()).exitCode);
    EXPECT_EQ("", mapsNotReached(programProfileText(scratch.home, scratch.root)));

    const fs::file_time_type old = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, old);
    const std::string written = readText(file);
    ASSERT_EQ(0, runProgram("-iphone -fixedstep -nodraw -frames 60", scratch.home.string()).exitCode);
    EXPECT_TRUE(written == readText(file));
    EXPECT_TRUE(old == fs::last_write_time(file)) << "written again with nothing changed";
}

}  // namespace
