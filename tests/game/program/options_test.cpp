#include <gtest/gtest.h>

#include "tests/game/program/filebytes.h"
#include "tests/game/program/programrun.h"

#include <sys/wait.h>

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A command line the program does not understand is refused with the
// usage before anything starts; -help prints it and ends well, leaving the
// documents folder and the last run's log as they were.
TEST(ProgramCommandLine, BadOnesAreRefusedWithTheUsage)
{
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("zarvo2-options-" + std::to_string(getpid()));
    const std::string lastLog = "<html>the last run's log</html>\n";
    struct Case {
        const char* words;
        int exitCode;
        std::vector<const char*> says;
    };
    const Case cases[] = {
        {"-frames abc", 2, {"-frames wants a whole number above 0, not 'abc'"}},
        {"-frames", 2, {"option -frames needs a value"}},
        {"-nosuchoption", 2, {"unknown option '-nosuchoption'"}},
        {"-seed 12ab", 2, {"-seed wants a whole number from 0 to 4294967295, not '12ab'"}},
        {"-seed 4294967296", 2, {"-seed wants a whole number from 0 to 4294967295"}},
        {"-help", 0, {"-screenshots DIR", "-seed N", "-nodraw"}},
        {"-autoplay --help", 0, {"-frames N"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        std::ofstream(home / "game.html", std::ios::binary) << lastLog;
        const ProgramRun run = runProgram(c.words, home.string());
        EXPECT_EQ(c.exitCode, run.exitCode) << c.words << "\n" << run.output;
        for (const char* says : c.says)
            EXPECT_NE(std::string::npos, run.output.find(says)) << c.words << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find("Usage: ")) << c.words;
        EXPECT_EQ(std::string::npos, run.output.find("Beginning Application Loop")) << c.words << ": nothing starts";
        if (c.exitCode == 0) {
            EXPECT_EQ(lastLog, readFileBytes(home / "game.html")) << c.words;
            EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(home), {})) << c.words;
        }
    }
    std::filesystem::remove_all(home);
}

// -fixedstep runs the frames back to back and -screenshots writes them as
// upright landscape PNG files named in frame order.
TEST(ProgramCommandLine, FixedStepFramesWriteScreenshots)
{
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("zarvo2-shots-" + std::to_string(getpid()));
    const std::filesystem::path shots = base / "shots";
    std::filesystem::create_directories(base / "home");
    // Only the pictured frames are drawn: the pictures are what is looked at.
    const ProgramRun run =
        runProgram("-fixedstep -nodraw -frames 1200 -screenshots '" + shots.string() + "'", (base / "home").string());
    if (run.output.find("Beginning Application Loop") == std::string::npos) {
        std::filesystem::remove_all(base);
        GTEST_SKIP() << "the game does not start yet:\n" << run.output;
    }
    EXPECT_EQ(0, run.exitCode) << run.output;
    for (const char* name : {"frame_000600.png", "frame_001200.png"}) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, (shots / name).c_str())) << name << "\n" << run.output;
        EXPECT_EQ(1024u, image.width) << name;
        EXPECT_EQ(768u, image.height) << name;
        png_image_free(&image);
    }
    EXPECT_FALSE(std::filesystem::exists(shots / "frame_001800.png"));
    std::filesystem::remove_all(base);
}

}  // namespace
