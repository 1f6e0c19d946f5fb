// A disk that holds a write (stalled) does not hold a quitting program: the
// end waits a few seconds for it, then goes, logging what was not written,
// and the file keeps what it had. So for the file writer's saves, and for
// the player's file and the settings the end writes on its own thread.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>

#include "engine/runtime/writequeue.h"
#include "tests/game/program/failingdisk.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

struct HeldFiles {
    const char* hold;  // FAILIO_HOLD: the files whose writes never return
    const char* notWritten;  // the file the log names as not written
    const char* by;  // and who names it
};

class ProgramHeldWrite : public ::testing::TestWithParam<HeldFiles> { };

TEST_P(ProgramHeldWrite, AQuitWithAWriteTheDiskHoldsEndsAndKeepsTheFileAsItWas)
{
    const HeldFiles& c = GetParam();
    std::string pattern = (fs::temp_directory_path() / "heldwrite-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    const fs::path base = pattern;
    const fs::path home = copyOfPlayedHome(1500, base / "home");
    ASSERT_FALSE(home.empty());
    writeSoundOff(home);
    const fs::path save = home / "savegames" / "adventure_zarvo_2" / "1.sav";
    const fs::path player = home / "profiles" / "1.gvf", settings = home / "game.prefs.gvf";
    const std::string saveBefore = readText(save), playerBefore = readText(player), settingsBefore = readText(settings);
    ASSERT_FALSE(saveBefore.empty());
    ASSERT_FALSE(playerBefore.empty());

    // The game goes on from its save and writes again as it plays; the disk
    // never lets the files named through. The player quits then, and the
    // end writes the player's file again on the main thread.
    const fs::path held = base / "held";
    const fs::path program = programOnFailingDisk(
        base / "program", std::string("FAILIO_HOLD='") + c.hold + "' FAILIO_HELD='" + held.string() + "'");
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
    EXPECT_NE(
        std::string::npos, log.find(std::string(c.by) + ": \"" + (home / c.notWritten).string() + "\" was not written"))
        << log;
    // The writer's wait and the end's own writes share one budget: the disk
    // held the quit for about one wait (and a tenth of it for each write
    // after the budget ran out), not for a wait each. The writer names each
    // file of its one wait.
    int writerWaited = 0, writesWaited = 0;
    const std::regex waited("(WriteQueue|File)::[A-Za-z_]+\\(\\): [^\\n]*(held its write for|within) ([0-9]+) ms");
    for (std::sregex_iterator it(log.begin(), log.end(), waited), end; it != end; ++it) {
        const int ms = std::stoi((*it)[3].str());
        if ((*it)[1] == "WriteQueue")
            writerWaited = std::max(writerWaited, ms);
        else
            writesWaited += ms;
    }
    const int wait = WriteQueue::END_WAIT_MS;
    EXPECT_LE(writerWaited + writesWaited, wait + 2 * wait / 10 + 1000) << log;
    // Each file the disk held keeps what it had.
    const std::string holds = c.hold;
    for (const auto& file : {std::make_pair(save, saveBefore), std::make_pair(player, playerBefore),
             std::make_pair(settings, settingsBefore)}) {
        if (holds.find(file.first.filename().string()) != std::string::npos) {
            EXPECT_EQ(file.second, readText(file.first)) << file.first;
        }
    }
    // The next start goes on from the save as it was, the held writes'
    // temporary files cleared away.
    const ProgramRun next = runProgram("-iphone -autoplay -fixedstep -nodraw -frames 300", home.string());
    ASSERT_EQ(0, next.exitCode) << next.output;
    EXPECT_NE(std::string::npos, next.output.find("gameClientLocal_Zarvo: ContinueGame")) << next.output;
    for (const fs::path& folder : {save.parent_path(), player.parent_path(), home})
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp.")) << entry.path();
    std::error_code ec;
    fs::remove_all(base, ec);
}

// The file writer's save, held while the game plays; the player's file and
// the settings, held from the first write of the player's file, which the
// end writes again itself.
INSTANTIATE_TEST_SUITE_P(Saves, ProgramHeldWrite,
    ::testing::Values(HeldFiles {
        "savegames/adventure_zarvo_2/1.sav", "savegames/adventure_zarvo_2/1.sav", "WriteQueue::s_endWithin()"}));
INSTANTIATE_TEST_SUITE_P(PlayersFile, ProgramHeldWrite,
    ::testing::Values(HeldFiles {"profiles/1.gvf:game.prefs.gvf", "profiles/1.gvf", "File::writeAtomically()"}));

}  // namespace
