// A program killed (SIGKILL) right after a level is won, or while its result
// shows, loses nothing: the next start resumes the won level's end once, the
// win stays counted once, and the game goes on into the next level.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game/server/gameserver_zarvo.h"
#include "tests/game/program/levelwins.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

// Adventure on Easy cut to stage 1's first two levels, the first won after
// 12 balls from chains of 8, some 11 s of play (the second, as long as ever,
// is still in play when a run ends), packed with the game's own art beside a
// copy of the program.
bool packTwoLevels(const fs::path& scratch, const fs::path& folder)
{
    const fs::path data = scratch / "data";
    fs::copy(fs::path(ZARVO_SOURCE_DIR) / "data", data, fs::copy_options::recursive);
    fs::remove_all(data / "locale");
    const fs::path levels = data / "levels" / "adventure_zarvo_2";
    for (const char* level :
        {"level_1_3", "level_1_4", "level_1_5", "level_1_6", "level_1_7", "level_2_1", "level_2_2", "level_2_3"})
        fs::remove(levels / (std::string(level) + ".lvl"));
    const fs::path first = levels / "level_1_1.lvl";
    const std::string text = std::regex_replace(
        std::regex_replace(readProgramFile(first), std::regex("WinCondition = \\d+"), "WinCondition = 12"),
        std::regex("ViseGroupCount = \\d+"), "ViseGroupCount = 8");
    std::ofstream(first, std::ios::trunc) << text;
    // Easy's block comes first.
    const std::string difficulty = std::regex_replace(readProgramFile(data / "levels" / "difficulty.gvf"),
        std::regex("FinalStage = \\d+"), "FinalStage = 1", std::regex_constants::format_first_only);
    std::ofstream(data / "levels" / "difficulty.gvf", std::ios::trunc) << difficulty;
    return packProgramCopy(data, folder);
}

// The packed copy, made once for every test here and every test process
// (they only read it): packing the art takes seconds. Empty when it could
// not be packed.
fs::path packedProgram()
{
    static const fs::path packed = madeOnce("kill-two-levels", [](const fs::path& folder) {
        const bool made = packTwoLevels(folder, folder / "run");
        std::error_code ec;
        fs::remove_all(folder / "data", ec);
        return made;
    });
    return packed.empty() ? fs::path() : packed / "run" / "zarvo2";
}

// The default script without its answer to the level's result, so a won
// level's result stays on the screen.
fs::path scriptHoldingTheResult(const fs::path& scratch)
{
    const std::string text = std::regex_replace(
        readProgramFile(fs::path(ZARVO_SOURCE_DIR) / "data" / "scripts" / "autoplay" / "adventure.gvf"),
        std::regex("StateNode Client_LevelComplete\\s*\\{[^}]*\\}\\s*\\}"), "");
    const fs::path script = scratch / "holdresult.gvf";
    std::ofstream(script) << text;
    return script;
}

// A bound on the frames of the runs that the tests kill, whose moments all
// come by the first level's result: a run that misses its moment ends there
// and fails, where one of 200,000 frames played on for many CPU-minutes.
const std::string kFramesToTheKill = " -frames 6000";

long sum(const std::vector<long>& values)
{
    long total = 0;
    for (long v : values)
        total += v;
    return total;
}

struct Summary {
    long won = -1, shots = -1;
};

Summary summaryOf(const std::string& output)
{
    std::smatch m;
    Summary s;
    if (std::regex_search(output, m, std::regex("autoplay: levels \\d+ won (\\d+) lost \\d+ shots (\\d+)"))) {
        s.won = std::stol(m[1]);
        s.shots = std::stol(m[2]);
    }
    return s;
}

fs::path saveOf(const fs::path& home)
{
    return home / "savegames" / "adventure_zarvo_2" / "1.sav";
}

std::string describe(const fs::path& save)
{
    std::string text;
    return gameServer_Zarvo::s_describeSaveGame(save.c_str(), &text) ? text : std::string();
}

// Whether the save is whole and resumes at the checkpoint.
bool savedAt(const fs::path& home, const std::string& checkpoint)
{
    return describe(saveOf(home)).find("checkpoint " + checkpoint + " ") != std::string::npos;
}

class ProgramKill : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(packedProgram().empty());
        holdScript = scriptHoldingTheResult(scratch.root);
    }

    // Goes on from the save with the default script until the next level's
    // play has been saved (its play begins about 800 frames in): → that
    // run's output.
    std::string resumeIntoTheNextLevel()
    {
        const ProgramRun run = runProgram("-iphone -autoplay -fixedstep -nodraw -frames 1800", scratch.home.string(),
            kProgramStallSeconds, program());
        EXPECT_EQ(0, run.exitCode) << run.output;
        return run.output;
    }

    void expectResumedOnceIntoLevelTwo(const std::string& output, const std::string& why)
    {
        const size_t offered = output.find("gameClientLocal_Zarvo: ContinueGame");
        ASSERT_NE(std::string::npos, offered) << why << ": the won level's game is offered\n" << output;
        EXPECT_EQ(std::string::npos, output.find("Failed to load saved game")) << why;
        // The level's result comes back, and play goes on after it.
        const size_t result = output.find("gameClientLocal_Zarvo: Client_LevelComplete", offered);
        EXPECT_NE(std::string::npos, result) << why << "\n" << output;
        EXPECT_NE(std::string::npos, output.find("gameClientLocal_Zarvo: Client_Play", result)) << why;
        EXPECT_GT(summaryOf(output).shots, 0) << why << ": the next level is played";
        const std::string saved = describe(saveOf(scratch.home));
        EXPECT_NE(std::string::npos, saved.find("stage 1 level 2 ")) << why << ": " << saved;
        const std::vector<long> wins = levelWins(profileText(scratch.home, scratch.root));
        ASSERT_FALSE(wins.empty()) << why;
        EXPECT_EQ(1, wins.front()) << why << ": level 1-1 is won once";
    }

    std::string program() const { return packedProgram().string(); }

    ProgramScratch scratch {"zarvo2-kill-" + std::to_string(getpid())};
    fs::path holdScript;
};

// In a suite of its own, which runs beside the others: resumed from its
// save, won, killed while "Level Complete" shows, the next start shows that
// result again and goes on into the next level.
class ProgramKillOnTheResult : public ProgramKill { };

TEST_F(ProgramKillOnTheResult, AKillWhileAResumedGamesWonLevelShowsItsResultLosesNothing)
{
    const std::string arguments =
        "-iphone -autoplay-script '" + holdScript.string() + "' -fixedstep -nodraw" + kFramesToTheKill;
    {
        // Killed once the level in play has been saved, long before its 12th ball.
        ProgramProcess first(arguments, scratch.home, scratch.root / "first.log", program());
        ASSERT_TRUE(first.waitFor([&] {
            return first.logHas("gameClientLocal_Zarvo: Client_Play") && savedAt(scratch.home, "Server_Play");
        })) << first.log();
        ASSERT_TRUE(first.killWith(SIGKILL)) << first.log();
    }
    ASSERT_TRUE(savedAt(scratch.home, "Server_Play"))
        << "the level in play is saved: " << describe(saveOf(scratch.home));

    // The result shows and its save is written: the script holds it there.
    ProgramProcess second(arguments, scratch.home, scratch.root / "second.log", program());
    ASSERT_TRUE(second.waitFor([&] {
        return second.logHas("gameClientLocal_Zarvo: Client_LevelComplete") &&
            savedAt(scratch.home, "Server_LevelComplete");
    })) << second.log()
        << describe(saveOf(scratch.home));
    ASSERT_TRUE(second.killWith(SIGKILL)) << second.log();
    ASSERT_NE(std::string::npos, second.log().find("gameClientLocal_Zarvo: GameResume")) << "it was resumed";
    EXPECT_EQ(1, sum(levelWins(profileText(scratch.home, scratch.root))));

    expectResumedOnceIntoLevelTwo(resumeIntoTheNextLevel(), "killed on the result");
}

// Killed as soon as the profile holds the win, before the level's end has
// run: the next start does not play the won level again.
TEST_F(ProgramKill, AKillRightAfterTheWinIsCountedNeitherReplaysNorCountsItAgain)
{
    // Drawn: the result follows the win by a few frames, and the kill must
    // come between them.
    const std::string arguments =
        "-iphone -autoplay-script '" + holdScript.string() + "' -fixedstep" + kFramesToTheKill;
    ProgramProcess run(arguments, scratch.home, scratch.root / "run.log", program());
    ASSERT_TRUE(run.waitFor([&] { return sum(levelWins(profileText(scratch.home, scratch.root))) >= 1; })) << run.log();
    ASSERT_TRUE(run.killWith(SIGKILL)) << run.log();
    EXPECT_EQ(std::string::npos, run.log().find("gameClientLocal_Zarvo: Client_LevelComplete"))
        << "killed before the result showed";

    expectResumedOnceIntoLevelTwo(resumeIntoTheNextLevel(), "killed at the win");
}

// Killed at the win's save: stopped by the program itself between the save
// and the profile, or by SIGKILL at delays after the save's line up to the
// moment the profile surely holds the win. The next start counts it once.
struct KillMoment {
    const char* what;
    int delayMs;  // -1: the program stops itself right after the save
};

class ProgramKillAtTheWin : public ProgramKill, public ::testing::WithParamInterface<KillMoment> { };

TEST_P(ProgramKillAtTheWin, CountsTheWinOnce)
{
    const KillMoment& c = GetParam();
    const std::string arguments =
        "-iphone -autoplay-script '" + holdScript.string() + "' -fixedstep -nodraw" + kFramesToTheKill;
    const std::string saveLine = "saved with the win of level 1-1";
    writeSoundOff(scratch.home);
    if (c.delayMs < 0)
        setenv("ZARVO2_STOP_AFTER_RESULT_SAVE", "win", 1);
    ProgramProcess run(arguments, scratch.home, scratch.root / "run.log", program());
    unsetenv("ZARVO2_STOP_AFTER_RESULT_SAVE");
    if (c.delayMs < 0) {
        const int status = run.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << run.log();
        ASSERT_TRUE(run.logHas(saveLine)) << run.log();
        EXPECT_EQ(0, sum(levelWins(profileText(scratch.home, scratch.root)))) << "the profile did not keep it";
    } else {
        // The delay counts from the poll that sees the line.
        ASSERT_TRUE(run.waitFor([&] { return run.logHas(saveLine); })) << run.log();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        ASSERT_TRUE(run.killWith(SIGKILL)) << run.log();
    }
    EXPECT_TRUE(savedAt(scratch.home, "Server_LevelWin_Resume") || savedAt(scratch.home, "Server_LevelComplete"))
        << describe(saveOf(scratch.home));
    expectResumedOnceIntoLevelTwo(resumeIntoTheNextLevel(), c.what);
}

// In two suites, which run beside each other.
std::string momentName(const ::testing::TestParamInfo<KillMoment>& info)
{
    return info.param.what;
}

INSTANTIATE_TEST_SUITE_P(Moments, ProgramKillAtTheWin,
    ::testing::Values(KillMoment {"StoppedBetweenTheSaveAndTheProfile", -1}, KillMoment {"At0msAfterTheSave", 0},
        KillMoment {"At5ms", 5}),
    momentName);
INSTANTIATE_TEST_SUITE_P(LaterMoments, ProgramKillAtTheWin,
    ::testing::Values(KillMoment {"At10ms", 10}, KillMoment {"At20ms", 20}, KillMoment {"At50ms", 50}), momentName);

}  // namespace
