// A won adventure stopped at each write of its end, and at writes of its
// last level's play, win and result before it, as a kill, a crash or a power
// cut would stop it, from a game saved at the start of that level and from
// one closed on its Victory: started again, the game is played on to its
// end, and the player's file counts the game's win, its lives bonus and its
// high-score entry once each, whatever write the stop came at. Stopped from
// the level's start, the player's file also holds what a run without a stop
// leaves: the statistics that level added (Treasure, Accuracy, Bonuses), a
// lifetime score equal to the game's high-score entry, and a leaderboard
// report of the game's score with its lives bonus. (A stop in a level's play
// and at its win is ProgramKill's own; here a few stand for them.)
#include <gtest/gtest.h>

#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/stopsweep.h"
#include "tests/game/program/wongame.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace wonGame;

// Whether the game's end had begun before the stop: its win's screens.
bool pastTheWin(const ProgramRun& run)
{
    return run.output.find("gameClientLocal_Zarvo: Client_GameOverWin") != std::string::npos;
}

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

GameTotals totalsIn(const std::string& player)
{
    GameTotals t;
    t.accuracy = groupOf(player, "Accuracy");
    t.bonuses = groupOf(player, "Bonuses");
    t.treasure = groupOf(player, "Treasure");
    t.lifetime = firstNumber(player, "General\\s*\\{[^}]*\\bS1 = (\\d+)");
    t.entry = firstNumber(player, "Zarvo1_Adventure_Zarvo2[^}]*Score = \\[ (\\d+)");
    t.report = firstNumber(player, "GameCenterTransaction_Leaderboard\\s*\\{[^}]*Score = (\\d+)");
    return t;
}

// The games the stops start from, made once for the suites below:
// "at-start", the player left the last level of Easy for the stage map
// (levels end at their first match) and the game went on to that level and
// was quit in its intro, a save at its start; "on-victory", the same game
// played on and closed on its Victory; "played", "at-start" played to its
// end without a stop.
fs::path wonGameStarts()
{
    return madeOnce("wongame-starts", [](const fs::path& folder) {
        const fs::path starting = folder / "starting.gvf", onVictory = folder / "victory.gvf",
                       ending = folder / "ending.gvf";
        writeText(starting, startingScript());
        writeText(onVictory, endingScript(100.0));
        writeText(ending, endingScript(0.5));
        const fs::path atStart = folder / "at-start";
        writePlayerOnTheLastLevel(atStart);
        writeSoundOff(atStart);
        ProgramRun run = runEndingScript(atStart, starting, 500);
        EXPECT_EQ(0, run.exitCode) << tail(run.output);
        EXPECT_NE(std::string::npos, run.output.find("level 4-6.")) << tail(run.output);
        EXPECT_TRUE(fs::exists(adventureSaveOf(atStart))) << tail(run.output);
        // A copy of "at-start" played on with the script through the screens.
        const auto playedOn = [&](const char* name, const fs::path& script, int frames,
                                  const std::vector<std::string>& screens) {
            copyOfFolder(atStart, folder / name);
            const ProgramRun on = runEndingScript(folder / name, script, frames);
            EXPECT_EQ(0, on.exitCode) << tail(on.output);
            EXPECT_TRUE(reachedInOrder(programScreens(on.output), screens)) << tail(on.output);
            return on;
        };
        run = playedOn("on-victory", onVictory, 2500, {"Client_GameOverWin", "Client_GameWin"});
        EXPECT_EQ(std::string::npos, run.output.find("Client_GameWin_LivesBonus")) << tail(run.output);
        playedOn("played", ending, 2000, {"Client_GameWin", "Client_HighScores"});
        fs::remove(starting);
        fs::remove(onVictory);
        fs::remove(ending);
        return !::testing::Test::HasFailure();
    });
}

// The first write from "at-start" that comes after the game's win, made
// once apart from the starts, which the suites without it need alone: the
// level's play, its win and its result come before it. 0 when it was not
// found.
int endBegins(const fs::path& starts)
{
    const fs::path found = madeOnce("wongame-end-begins", [&](const fs::path& folder) {
        const fs::path ending = folder / "ending.gvf";
        writeText(ending, endingScript(0.5));
        const auto past = [&](int write) {
            const fs::path home = folder / "probe";
            fs::remove_all(home);
            copyOfFolder(starts / "at-start", home);
            const ProgramRun stopped = runEndingScript(home, ending, 2000, write);
            fs::remove_all(home);
            return pastTheWin(stopped) || !stoppedAtAWrite(stopped);
        };
        // The end's first write as the game writes today: two stops find it.
        const int after = firstWritePast(16, past);
        EXPECT_GT(after, 1) << "the level's play writes";
        writeText(folder / "end-begins", std::to_string(after));
        fs::remove(ending);
        return !::testing::Test::HasFailure();
    });
    return found.empty() ? 0 : std::atoi(readText(found / "end-begins").c_str());
}

class ProgramWonGameStopsBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        starts = wonGameStarts();
        ASSERT_FALSE(starts.empty()) << "the games to start from were not made";
        writeText(ending, endingScript(0.5));
        expected = totalsIn(programProfileText(starts / "played", scratch.root));
        ASSERT_GT(expected.entry, kLivesBonus);
        ASSERT_EQ(expected.entry, expected.lifetime);
        ASSERT_EQ(expected.entry, expected.report);
        ASSERT_NE(std::string::npos, expected.treasure.find("S1 = ")) << expected.treasure;
    }

    // A copy of the start stopped at the write (and started again when the
    // stop came), then what the player's file holds. → whether the stop
    // came, and in *past whether the game's win had come before it.
    bool stopAt(const std::string& start, int write, bool* past)
    {
        SCOPED_TRACE(start + ", stopped at write " + std::to_string(write));
        const fs::path home = scratch.root / "run";
        fs::remove_all(home);
        copyOfFolder(starts / start, home);
        const ProgramRun stopped = runEndingScript(home, ending, 2000, write);
        const bool killed = stoppedAtAWrite(stopped);
        EXPECT_EQ(killed ? 137 : 0, stopped.exitCode) << tail(stopped.output);
        *past = pastTheWin(stopped);
        if (killed) {
            // Started again, a game left to play is played to its end.
            const ProgramRun again = runEndingScript(home, ending, 2000);
            EXPECT_EQ(0, again.exitCode) << tail(again.output);
        }
        EXPECT_FALSE(fs::exists(adventureSaveOf(home))) << "the game ended";
        const std::string player = programProfileText(home, scratch.root);
        const WonGame game = wonGameIn(player);
        EXPECT_EQ(1, game.won);
        EXPECT_EQ(1u, game.entries.size()) << ::testing::PrintToString(game.entries);
        EXPECT_EQ(1, game.bonusTaken);
        EXPECT_GE(game.total, kLivesBonus) << "the bonus is in the total";
        if (!game.entries.empty()) {
            EXPECT_LE(game.total, game.entries[0]) << "nothing counted twice in the total";
            EXPECT_LT(game.entries[0], 2 * kLivesBonus);
        }
        if (start == "at-start") {
            const GameTotals kept = totalsIn(player);
            EXPECT_EQ(expected.entry, kept.entry);
            EXPECT_EQ(expected.accuracy, kept.accuracy);
            EXPECT_EQ(expected.bonuses, kept.bonuses);
            EXPECT_EQ(expected.treasure, kept.treasure);
            EXPECT_EQ(kept.entry, kept.lifetime) << "the lifetime score holds the game's points and bonus";
            EXPECT_EQ(kept.entry, kept.report) << "the report holds the lives bonus";
        }
        return killed;
    }

    // Each write from the level's start is a stop, and came before the
    // game's win.
    void expectStopsBeforeTheEnd(std::vector<int> writes)
    {
        std::sort(writes.begin(), writes.end());
        writes.erase(std::unique(writes.begin(), writes.end()), writes.end());
        for (int write : writes) {
            bool past = true;
            EXPECT_TRUE(stopAt("at-start", write, &past)) << write;
            EXPECT_FALSE(past) << write;
            if (HasFailure())
                return;
        }
    }

    ProgramScratch scratch {"zarvo2-wongame-stops-" + std::to_string(getpid())};
    fs::path starts;
    GameTotals expected;
    const fs::path ending = scratch.root / "ending.gvf";
};

// From the save at the start of the last level, stops in its play, at its
// win (the win's save and the player's file that keeps the win) and at its
// result (its save and the player's file after it), the last write before
// the game's end among them. A file goes out in pieces: its first and last
// stand for those between. In two suites, which run beside each other.
class ProgramWonGameStopsBeforeTheEnd : public ProgramWonGameStopsBase { };
class ProgramWonGameStopsOnTheResult : public ProgramWonGameStopsBase { };

TEST_F(ProgramWonGameStopsBeforeTheEnd, CountTheWinTheBonusAndTheEntryOnceAndKeepTheTotals)
{
    expectStopsBeforeTheEnd({1, 4, 5, 9});
}

TEST_F(ProgramWonGameStopsOnTheResult, CountTheWinTheBonusAndTheEntryOnceAndKeepTheTotals)
{
    const int end = endBegins(starts);
    ASSERT_GT(end, 12) << "the end begins after the level's result";
    expectStopsBeforeTheEnd({10, 12, end - 1});
}

// Every write of the end, from the save at the start of the last level (its
// first write is the first after the win) and from the game closed on its
// Victory (every write of it), in stretches that run beside each other:
// writes first to last counted from the end's first, or on until the
// writes run out when last is 0.
struct EndWrites {
    const char* start;
    int first, last;
};

class ProgramWonGameStops : public ProgramWonGameStopsBase, public ::testing::WithParamInterface<EndWrites> { };

TEST_P(ProgramWonGameStops, AStopAtAnyWriteOfTheEndCountsTheWinTheBonusAndTheEntryOnce)
{
    const EndWrites& writes = GetParam();
    const bool fromTheLevel = std::string(writes.start) == "at-start";
    const int end = fromTheLevel ? endBegins(starts) : 1;
    ASSERT_GT(end, 0) << "the end's first write was not found";
    int stops = 0;
    for (int write = end + writes.first - 1; writes.last == 0 || write <= end + writes.last - 1; ++write) {
        bool past = false;
        const bool killed = stopAt(writes.start, write, &past);
        EXPECT_TRUE(past || !fromTheLevel) << write << ": the game's end had begun";
        if (HasFailure() || !killed)
            break;
        ++stops;
    }
    // Every write of the stretch was a stop, and the end has as many
    // writes as a won game's end has.
    if (writes.last != 0)
        EXPECT_EQ(writes.last - writes.first + 1, stops);
    else
        EXPECT_GE(writes.first - 1 + stops, fromTheLevel ? 6 : 10) << "writes of the end";
}

INSTANTIATE_TEST_SUITE_P(FromTheLevelsStart, ProgramWonGameStops, ::testing::Values(EndWrites {"at-start", 1, 4}));
INSTANTIATE_TEST_SUITE_P(FromTheLevelsStartOn, ProgramWonGameStops, ::testing::Values(EndWrites {"at-start", 5, 0}));
INSTANTIATE_TEST_SUITE_P(FromTheVictory, ProgramWonGameStops, ::testing::Values(EndWrites {"on-victory", 1, 6}));
INSTANTIATE_TEST_SUITE_P(FromTheVictoryOn, ProgramWonGameStops, ::testing::Values(EndWrites {"on-victory", 7, 0}));

}  // namespace
