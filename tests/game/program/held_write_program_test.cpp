// A disk that holds a write (stalled) does not hold a quitting program: the
// end waits a few seconds for it, then goes, logging what was not written,
// and the file keeps what it had.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/game/program/failingdisk.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgramHeldWrite, AQuitWithAWriteTheDiskHoldsEndsAndKeepsTheFileAsItWas)
{
    std::string pattern = (fs::temp_directory_path() / "heldwrite-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    const fs::path base = pattern;
    // A game autoplayed into its first level and saved.
    const fs::path home = copyOfPlayedHome(1500, base / "home");
    ASSERT_FALSE(home.empty());
    const fs::path save = home / "savegames" / "adventure_zarvo_2" / "1.sav";
    const std::string before = readText(save);
    ASSERT_FALSE(before.empty());

    // The game goes on from its save and saves again as it plays; the disk
    // never lets that write through. The player quits then.
    const fs::path held = base / "held";
    const fs::path program = programOnFailingDisk(
        base / "program", "FAILIO_HOLD='savegames/adventure_zarvo_2/1.sav' FAILIO_HELD='" + held.string() + "'");
    ProgramProcess run("-iphone -autoplay -fixedstep -nodraw", home, base / "log.txt", program.string());
    ASSERT_TRUE(run.waitFor([&] { return fs::exists(held); })) << run.log();
    kill(run.pid(), SIGTERM);
    // The end waits a few seconds for the disk; two minutes is a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    run.waitFor([&] { return std::chrono::steady_clock::now() > deadline; });
    const int status = run.waitForEnd(1);
    const std::string log = run.log();
    ASSERT_NE(-1, status) << "the end waited for the held write\n" << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log;
    EXPECT_NE(std::string::npos, log.find(save.string() + "\" was not written")) << log;
    EXPECT_EQ(before, readText(save));
    // The next start goes on from the save as it was, the held write's
    // temporary file cleared away.
    const ProgramRun next = runProgram("-iphone -autoplay -fixedstep -nodraw -frames 300", home.string());
    ASSERT_EQ(0, next.exitCode) << next.output;
    EXPECT_NE(std::string::npos, next.output.find("gameClientLocal_Zarvo: ContinueGame")) << next.output;
    for (const fs::directory_entry& entry : fs::directory_iterator(save.parent_path()))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp.")) << entry.path();
    std::error_code ec;
    fs::remove_all(base, ec);
}

}  // namespace
