// A won adventure's end played while the player's file cannot be read (left
// by another user): nothing can be written, so the game's save stays. Once
// the file can be read again, the game goes on from that save and its win,
// its lives bonus and its high-score entry are each counted once.
#include <gtest/gtest.h>

#include "tests/game/program/programasnobody.h"
#include "tests/game/program/wongame.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace wonGame;

// Everyone may read and write what is in the folder, and the folder itself.
void openToAll(const fs::path& home)
{
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : rw);
    fs::permissions(home, fs::perms::all);
}

TEST(ProgramUnreadableWonGame, TheEndPlayedWhileThePlayersFileCannotBeReadCountsOnceWhenItCanAgain)
{
    const ProgramScratch scratch("zarvo2-unreadable-wongame-" + std::to_string(getpid()));
    const std::string program = programAsNobody(scratch.root / "asnobody", ZARVO2_PROGRAM).string();
    if (program.empty())
        GTEST_SKIP() << "the test runs as root and setpriv is not there to run the program as another user";
    fs::permissions(scratch.root, fs::perms::all);
    const fs::path ending = scratch.root / "ending.gvf", starting = scratch.root / "starting.gvf";
    std::ofstream(ending) << endingScript(0.5);
    std::ofstream(starting) << startingScript();

    // The game goes on from its map to its last level and is quit in the
    // level's intro: a save at its start.
    const fs::path home = scratch.home;
    writePlayerOnTheLastLevel(home);
    writeSoundOff(home);
    ProgramRun run = runEndingScript(home, starting, 500);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(fs::exists(adventureSaveOf(home))) << tail(run.output);
    openToAll(home);

    // Its owner may write the player's file, the program cannot read it:
    // the game is continued on the defaults and played to its Victory.
    const fs::path player = home / "profiles" / "1.gvf";
    const std::string before = readText(player);
    fs::permissions(player, fs::perms::owner_write);
    run = runEndingScript(home, ending, 9000, 0, program);
    fs::permissions(player, fs::perms::owner_read, fs::perm_options::add);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(programScreens(run.output), {"ContinueGame", "Client_GameOverWin", "Client_GameWin"}))
        << tail(run.output);
    EXPECT_EQ(before, readText(player)) << "nothing was written over it";
    EXPECT_TRUE(fs::exists(adventureSaveOf(home))) << "nothing ended the game in a file";

    // Readable again: the game goes on from its save to its end, counted once.
    openToAll(home);
    run = runEndingScript(home, ending, 2000);
    ASSERT_EQ(0, run.exitCode) << tail(run.output);
    ASSERT_TRUE(reachedInOrder(programScreens(run.output), {"ContinueGame", "Client_GameOverWin", "Client_GameWin"}))
        << tail(run.output);
    EXPECT_FALSE(fs::exists(adventureSaveOf(home))) << "the game ended";
    const WonGame game = wonGameOf(scratch.root, home);
    EXPECT_EQ(1, game.won);
    EXPECT_EQ(1, game.bonusTaken);
    ASSERT_EQ(1u, game.entries.size()) << ::testing::PrintToString(game.entries);
    EXPECT_GT(game.total, 0);
    EXPECT_LE(game.total, game.entries[0]) << "nothing counted twice in the total";
}

}  // namespace
