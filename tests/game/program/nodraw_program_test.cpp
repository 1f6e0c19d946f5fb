// -nodraw leaves undrawn the frames nobody looks at: the game, its clock and
// its autoplay go exactly as when every frame is drawn, and the frames
// -screenshots takes are drawn whole, whatever went undrawn before them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/filebytes.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

// The main thread's lines up to the end of the frames, its own folder named
// alike, and the autoplay summary: what two runs of the same game share.
// Timings, a loader thread's lines and the frames the end takes (they wait
// for threads) depend on the machine.
std::string comparableLog(const std::string& output, const std::string& home)
{
    std::string kept;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("iOS_ApplicationMain(): Ran ") != std::string::npos)
            break;
        if (line.rfind("[ MainThread ]", 0) != 0 || line.find("[TIMER]") != std::string::npos)
            continue;
        for (size_t at = line.find(home); at != std::string::npos; at = line.find(home, at))
            line.replace(at, home.size(), "<home>");
        kept += line + "\n";
    }
    const size_t summary = output.find("autoplay: levels ");
    return summary == std::string::npos ? kept : kept + output.substr(summary, output.find('\n', summary) - summary);
}

std::vector<fs::path> pictures(const fs::path& folder)
{
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProgramNoDraw, PlaysTheGameAsDrawnAndDrawsTheFramesItPictures)
{
    const ProgramScratch drawn("zarvo2-drawn-" + std::to_string(getpid()));
    const ProgramScratch undrawn("zarvo2-undrawn-" + std::to_string(getpid()));
    // Into the first level's play (its help opens at frame 600, its title
    // at 686), with a picture of the play field at frame 1100 besides the
    // dialogs' and frame 600's.
    const std::string command = "-iphone -autoplay -fixedstep -frames 1120 -screenshots ";
    setenv("ZARVO2_SHOT_FRAMES", "1100-1100", 1);
    writeSoundOff(drawn.home);
    writeSoundOff(undrawn.home);
    const ProgramRun a = runProgram(command + "'" + drawn.shots.string() + "'", drawn.home.string());
    const ProgramRun b = runProgram(command + "'" + undrawn.shots.string() + "' -nodraw", undrawn.home.string());
    unsetenv("ZARVO2_SHOT_FRAMES");
    ASSERT_EQ(0, a.exitCode) << tail(a.output);
    ASSERT_EQ(0, b.exitCode) << tail(b.output);
    ASSERT_NE(std::string::npos, a.output.find("gameClientLocal_Zarvo: Client_Play")) << tail(a.output);
    EXPECT_EQ(comparableLog(a.output, drawn.home.string()), comparableLog(b.output, undrawn.home.string()));

    const std::vector<fs::path> names = pictures(drawn.shots);
    ASSERT_EQ(names, pictures(undrawn.shots));
    ASSERT_NE(names.end(), std::find(names.begin(), names.end(), "frame_001100.png"));
    // From the main menu on (before it, frames drawn while loading move the
    // title's sparkles however long the loading took).
    const fs::path menu = dialogShot(drawn.shots, {"mainmenu"});
    ASSERT_FALSE(menu.empty());
    for (const fs::path& name : names) {
        if (pictureFrame(name) < pictureFrame(menu))
            continue;
        SCOPED_TRACE(name.string());
        const std::string picture = readFileBytes(drawn.shots / name);
        ASSERT_FALSE(picture.empty());
        EXPECT_TRUE(picture == readFileBytes(undrawn.shots / name)) << "the picture differs";
    }
}

}  // namespace
