// A won adventure stopped at each write of its last level and its end, as a
// kill, a crash or a power cut would stop it, from a game saved at the start
// of that level: started again, the game is played on to its end, and the
// player's file counts the game's win, its lives bonus and its high-score
// entry once each, whatever write the stop came at.
#include <gtest/gtest.h>

#include "tests/game/program/wongame.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace wonGame;

TEST(ProgramWonGameStops, AStopAtAnyWriteOfTheEndCountsTheWinTheBonusAndTheEntryOnce)
{
    const ProgramScratch scratch("zarvo2-wongame-stops-" + std::to_string(getpid()));
    const fs::path ending = scratch.root / "ending.gvf", starting = scratch.root / "starting.gvf",
                   onVictory = scratch.root / "victory.gvf";
    std::ofstream(ending) << endingScript(0.5);
    std::ofstream(starting) << startingScript();
    std::ofstream(onVictory) << endingScript(100.0);

    // The game goes on from its map to its last level and is quit in the
    // level's intro: a save at its start.
    const fs::path atStart = scratch.root / "at-start";
    writePlayerOnTheLastLevel(atStart);
    ProgramRun run = runEndingScript(atStart, starting, 500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_NE(std::string::npos, run.output.find("level 4-6.")) << tail(run.output);
    ASSERT_TRUE(fs::exists(adventureSaveOf(atStart))) << tail(run.output);
    // The same game played on and closed on its Victory.
    const fs::path onItsVictory = scratch.root / "on-victory";
    copyFolder(atStart, onItsVictory);
    run = runEndingScript(onItsVictory, onVictory, 2500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(programScreens(run.output), {"Client_GameOverWin", "Client_GameWin"}))
        << tail(run.output);
    ASSERT_EQ(std::string::npos, run.output.find("Client_GameWin_LivesBonus")) << tail(run.output);

    const struct {
        const char* from;
        fs::path home;
    } starts[] = {{"a save at the start of the last level", atStart}, {"a game closed on its Victory", onItsVictory}};
    for (const auto& start : starts) {
        int stops = 0;
        for (int write = 1;; ++write) {
            SCOPED_TRACE(std::string(start.from) + ", stopped at write " + std::to_string(write));
            const fs::path home = scratch.root / "run";
            copyFolder(start.home, home);
            const ProgramRun stopped = runEndingScript(home, ending, 2000, write);
            const bool killed = stopped.output.find("stopped at a write (ZARVO2_STOP_AT_WRITE)") != std::string::npos;
            ASSERT_EQ(killed ? 137 : 0, stopped.exitCode) << tail(stopped.output);
            if (killed) {
                ++stops;
                // Started again, a game left to play is played to its end.
                const ProgramRun again = runEndingScript(home, ending, 2000);
                ASSERT_EQ(0, again.exitCode) << tail(again.output);
            }
            EXPECT_FALSE(fs::exists(adventureSaveOf(home))) << "the game ended";
            const WonGame game = wonGameOf(scratch, home);
            EXPECT_EQ(1, game.won);
            ASSERT_EQ(1u, game.entries.size()) << ::testing::PrintToString(game.entries);
            EXPECT_EQ(1, game.bonusTaken);
            EXPECT_GE(game.total, kLivesBonus) << "the bonus is in the total";
            EXPECT_LE(game.total, game.entries[0]) << "nothing counted twice in the total";
            EXPECT_LT(game.entries[0], 2 * kLivesBonus);
            if (!killed)
                break;
        }
        EXPECT_GE(stops, 10) << start.from << ": every write of the end was a stop";
    }
}

}  // namespace
