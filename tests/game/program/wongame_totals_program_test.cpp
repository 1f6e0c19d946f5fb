// A won adventure stopped at the writes of its last level's result and of
// its end, as a kill would stop it, and started again: the player's file
// holds the statistics that level added (Treasure, Accuracy, Bonuses), a
// lifetime score as high as the game's own high-score entry, and a
// leaderboard report of the game's score with its lives bonus, as a run
// without a stop leaves them.
#include <gtest/gtest.h>

#include "tests/game/program/playedhome.h"
#include "tests/game/program/wongame.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace wonGame;

// What the player's file holds of the game's totals.
struct GameTotals {
    std::string accuracy, bonuses, treasure;  // the groups' values
    long long lifetime = -1;
    long long entry = -1;  // the adventure's best high score
    long long report = -1;  // the queued leaderboard report
};

std::string groupOf(const std::string& player, const std::string& name)
{
    std::smatch m;
    return std::regex_search(player, m, std::regex("\\n   " + name + "\\s*\\{([^}]*)\\}")) ? m[1].str() : std::string();
}

long long firstNumber(const std::string& player, const std::string& pattern)
{
    std::smatch m;
    return std::regex_search(player, m, std::regex(pattern)) ? std::stoll(m[1]) : -1;
}

GameTotals totalsOf(const fs::path& scratch, const fs::path& home)
{
    const std::string player = programProfileText(home, scratch);
    GameTotals t;
    t.accuracy = groupOf(player, "Accuracy");
    t.bonuses = groupOf(player, "Bonuses");
    t.treasure = groupOf(player, "Treasure");
    t.lifetime = firstNumber(player, "General\\s*\\{[^}]*\\bS1 = (\\d+)");
    t.entry = firstNumber(player, "Zarvo1_Adventure_Zarvo2[^}]*Score = \\[ (\\d+)");
    t.report = firstNumber(player, "GameCenterTransaction_Leaderboard\\s*\\{[^}]*Score = (\\d+)");
    return t;
}

// "at-start": the player left the last level of Easy for the stage map and
// the game went on to that level, saved at its start; "played": that game
// played to its end without a stop.
fs::path totalsStarts()
{
    return madeOnce("wongame-totals", [](const fs::path& folder) {
        const fs::path starting = folder / "starting.gvf", ending = folder / "ending.gvf";
        writeText(starting, startingScript());
        writeText(ending, endingScript(0.5));
        const fs::path atStart = folder / "at-start";
        writePlayerOnTheLastLevel(atStart);
        ProgramRun run = runEndingScript(atStart, starting, 500);
        EXPECT_EQ(0, run.exitCode) << tail(run.output);
        EXPECT_TRUE(fs::exists(adventureSaveOf(atStart))) << tail(run.output);
        const fs::path played = folder / "played";
        copyOfFolder(atStart, played);
        run = runEndingScript(played, ending, 2000);
        EXPECT_EQ(0, run.exitCode) << tail(run.output);
        EXPECT_TRUE(reachedInOrder(programScreens(run.output), {"Client_GameWin", "Client_HighScores"}))
            << tail(run.output);
        fs::remove(starting);
        return !::testing::Test::HasFailure();
    });
}

// Writes first to last of the run from "at-start" (last 0: on until the
// writes run out): the win's save and the player's file that keeps the win;
// the save of the level's result and the player's file after it; the
// player's files of the game's high-score entry and after it.
struct TotalsWrites {
    int first, last;
};

class ProgramWonGameTotals : public ::testing::TestWithParam<TotalsWrites> { };

TEST_P(ProgramWonGameTotals, AStopKeepsTheLevelsStatisticsTheLifetimeScoreAndTheReport)
{
    const fs::path starts = totalsStarts();
    ASSERT_FALSE(starts.empty()) << "the games to start from were not made";
    const ProgramScratch scratch("zarvo2-wongame-totals-" + std::to_string(getpid()));
    const GameTotals expected = totalsOf(scratch.root, starts / "played");
    ASSERT_GT(expected.entry, kLivesBonus);
    ASSERT_EQ(expected.entry, expected.lifetime);
    ASSERT_EQ(expected.entry, expected.report);
    ASSERT_NE(std::string::npos, expected.treasure.find("S1 = ")) << expected.treasure;

    const fs::path ending = starts / "ending.gvf";
    const TotalsWrites& writes = GetParam();
    for (int write = writes.first; writes.last == 0 || write <= writes.last; ++write) {
        SCOPED_TRACE("stopped at write " + std::to_string(write) + ", started again");
        const fs::path home = scratch.root / "run";
        fs::remove_all(home);
        copyOfFolder(starts / "at-start", home);
        const ProgramRun stopped = runEndingScript(home, ending, 2000, write);
        const bool killed = stopped.output.find("stopped at a write (ZARVO2_STOP_AT_WRITE)") != std::string::npos;
        if (!killed && writes.last == 0 && write > writes.first)
            break;
        ASSERT_TRUE(killed) << "the end has fewer writes\n" << tail(stopped.output);
        const ProgramRun again = runEndingScript(home, ending, 2000);
        ASSERT_EQ(0, again.exitCode) << tail(again.output);
        EXPECT_FALSE(fs::exists(adventureSaveOf(home))) << "the game ended";
        const GameTotals kept = totalsOf(scratch.root, home);
        EXPECT_EQ(expected.entry, kept.entry);
        EXPECT_EQ(expected.accuracy, kept.accuracy);
        EXPECT_EQ(expected.bonuses, kept.bonuses);
        EXPECT_EQ(expected.treasure, kept.treasure);
        EXPECT_EQ(kept.entry, kept.lifetime) << "the lifetime score holds the game's points and bonus";
        EXPECT_EQ(kept.entry, kept.report) << "the report holds the lives bonus";
    }
}

INSTANTIATE_TEST_SUITE_P(TheWin, ProgramWonGameTotals, ::testing::Values(TotalsWrites {4, 7}));
INSTANTIATE_TEST_SUITE_P(TheResult, ProgramWonGameTotals, ::testing::Values(TotalsWrites {9, 12}));
INSTANTIATE_TEST_SUITE_P(TheEntry, ProgramWonGameTotals, ::testing::Values(TotalsWrites {19, 0}));

}  // namespace
