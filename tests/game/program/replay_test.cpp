// The same autoplay command plays the same game: with a fixed step the
// random numbers follow a fixed seed, so two runs end with the same summary.
#include <gtest/gtest.h>

#include "tests/game/program/programrun.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

std::string summaryLine(const std::string& output)
{
    const size_t at = output.find("autoplay: levels ");
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

std::string runInFreshHome(const std::string& arguments, const std::filesystem::path& home)
{
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    const ProgramRun run = runProgram(arguments, home.string());
    EXPECT_EQ(0, run.exitCode) << arguments << "\n" << run.output;
    return summaryLine(run.output);
}

TEST(ProgramReplay, TheSameAutoplayCommandEndsWithTheSameSummary)
{
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("zarvo2-replay-" + std::to_string(getpid()));
    // Far enough into the first level that shots, matches and drops happen.
    const std::string command = "-autoplay -fixedstep -nodraw -frames 1000";
    const std::string first = runInFreshHome(command, base / "a");
    const std::string second = runInFreshHome(command, base / "b");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::string::npos, first.find(" shots 0 ")) << "nothing was played: " << first;
    EXPECT_EQ(first, second);
    std::filesystem::remove_all(base);
}

}  // namespace
