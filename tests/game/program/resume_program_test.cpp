// A program killed in the middle of a level offers the game again at the
// next start, and the resumed game stands where the killed one stood.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "game/server/gameserver_zarvo.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path findSave(const std::string& home)
{
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home, ec))
        if (entry.path().extension() == ".sav")
            return entry.path();
    return fs::path();
}

// Starts the program with its output in a file; → its process id.
pid_t startProgram(const std::string& arguments, const std::string& home, const fs::path& log)
{
    const fs::path program(ZARVO2_PROGRAM);
    const std::string command = "cd '" + program.parent_path().string() +
        "' && exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ZARVO2_HOME='" + home + "' ./" +
        program.filename().string() + " " + arguments + " > '" + log.string() + "' 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(ProgramResume, AGameKilledInTheMiddleOfALevelIsOfferedAndResumedWithItsChainsScoreAndPowerups)
{
    std::string home = (fs::temp_directory_path() / "resumehome-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&home[0]));
    const fs::path firstLog = fs::path(home) / "first.log";

    // Play saves as soon as it starts and every few seconds after; the kill
    // comes once the log shows play and a save holds balls on the paths (a
    // chain line with pieces), whatever the build's speed.
    const pid_t pid = startProgram("-iphone -autoplay -fixedstep -frames 200000", home, firstLog);
    ASSERT_GT(pid, 0);
    const auto savedWithBalls = [&] {
        const fs::path save = findSave(home);
        std::string text;
        return readText(firstLog).find("gameClientLocal_Zarvo: Client_Play") != std::string::npos && !save.empty() &&
            gameServer_Zarvo::s_describeSaveGame(save.c_str(), &text) &&
            text.find("checkpoint Server_Play ") != std::string::npos && text.find(": ") != std::string::npos;
    };
    const auto start = std::chrono::steady_clock::now();
    bool playing = false;
    while (!playing && std::chrono::steady_clock::now() - start < std::chrono::seconds(kProgramTimeout)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        playing = savedWithBalls();
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(playing) << readText(firstLog);
    ASSERT_TRUE(WIFSIGNALED(status)) << "killed, not ended: " << readText(firstLog);

    const fs::path save = findSave(home);
    ASSERT_FALSE(save.empty()) << "the game in play was saved before the kill";
    std::string killed;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(save.c_str(), &killed)) << "the save is whole";
    EXPECT_NE(std::string::npos, readText(firstLog).find("gameClientLocal_Zarvo: Client_Play"));
    EXPECT_NE(std::string::npos, killed.find("checkpoint Server_Play")) << killed;
    EXPECT_NE(std::string::npos, killed.find("\nchain ")) << "chains on the paths: " << killed;

    // The second start offers the game; the script takes it and stops on the
    // resumed level, whose records the program writes again as it ends.
    const fs::path script = fs::path(home) / "resume.gvf";
    std::ofstream(script) << "StateNode Title\n{\n   Trigger \"Start\"\n   {\n      Delay = [ 0.5, 0.5 ]\n   }\n}\n"
                             "StateNode ContinueGame\n{\n   Trigger \"Continue\"\n   {\n      Delay = [ 0.5, 0.5 ]\n"
                             "   }\n}\n";
    const ProgramRun second =
        runProgram("-iphone -autoplay -autoplay-script '" + script.string() + "' -fixedstep -frames 900", home);
    ASSERT_EQ(0, second.exitCode) << second.output;
    const std::string& log = second.output;
    const size_t offered = log.find("gameClientLocal_Zarvo: ContinueGame");
    ASSERT_NE(std::string::npos, offered) << "the start offers the game: " << log;
    EXPECT_NE(std::string::npos, log.find("gameClientLocal_Zarvo: GameResume", offered)) << log;
    EXPECT_EQ(std::string::npos, log.find("Failed to load saved game")) << log;

    std::string resumed;
    ASSERT_EQ(1, gameServer_Zarvo::s_describeSaveGame(save.c_str(), &resumed));
    EXPECT_EQ(killed, resumed);
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
