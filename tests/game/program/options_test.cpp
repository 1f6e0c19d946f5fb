#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// The program with these words, headless, in its build folder; stdout and
// stderr together.
Outcome runWith(const std::string& words)
{
    const std::filesystem::path program(ZARVO2_PROGRAM);
    const std::string command = "cd '" + program.parent_path().string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen timeout 60 ./" +
                                program.filename().string() + " " + words + " 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        outcome.output.append(buffer, got);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// A command line the program does not understand is refused with the
// usage before anything starts; -help prints it and ends well.
TEST(ProgramCommandLine, BadOnesAreRefusedWithTheUsage)
{
    struct Case {
        const char* words;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"-frames abc", 2, "-frames wants a whole number above 0, not 'abc'"},
        {"-frames", 2, "option -frames needs a value"},
        {"-nosuchoption", 2, "unknown option '-nosuchoption'"},
        {"-help", 0, "-screenshots DIR"},
    };
    for (const Case& c : cases) {
        const Outcome run = runWith(c.words);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.words << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.says)) << c.words << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find("Usage: ")) << c.words;
        EXPECT_EQ(std::string::npos, run.output.find("Beginning Application Loop")) << c.words << ": nothing starts";
    }
}

}  // namespace
