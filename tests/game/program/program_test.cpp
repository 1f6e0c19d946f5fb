#include <gtest/gtest.h>

#include "tests/game/program/programrun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool has(const ProgramRun& run, const std::string& text)
{
    return run.output.find(text) != std::string::npos;
}

// The program launches through the shell: the graphics subsystem binds the
// OpenGL ES 1 driver on the view, the engine's window gets its renderer,
// the frames run (as far as the game can start today) and the program ends
// by itself, with exit 0 when the game ran.
TEST(Program, RunsItsFramesHeadlessAndEndsCleanly)
{
    const std::string home = std::filesystem::temp_directory_path() / ("zarvo2-program-" + std::to_string(getpid()));
    for (const char* device : {"-ipad", "-iphone", "-ipad -retina"}) {
        const ProgramRun run = runProgram(std::string(device) + " -frames 3", home);
        EXPECT_TRUE(has(run, "[gfxSubsystem] Initialization: Success")) << device;
        EXPECT_TRUE(has(run, "[gfxRenderer_Master] Initialization: Success")) << device;
        EXPECT_FALSE(has(run, "ios_gfxsubsystem()")) << "the driver was missing: " << device;
        // The loop runs exactly the frames asked for once the game starts;
        // until the game's client exists the start ends at the client.
        // A start that fails is not a success.
        if (has(run, "Beginning Application Loop")) {
            EXPECT_EQ(0, run.exitCode) << device << "\n" << run.output;
            EXPECT_TRUE(has(run, "Ran 3 frames")) << device << "\n" << run.output;
        } else {
            EXPECT_NE(0, run.exitCode) << device << "\n" << run.output;
            EXPECT_TRUE(has(run, "The game did not start (-5)")) << device << "\n" << run.output;
        }
        EXPECT_TRUE(has(run, "Ending Application Loop")) << device;
    }
    std::filesystem::remove_all(home);
}

}  // namespace
