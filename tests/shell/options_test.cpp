/*
 * Runs whole command lines through the option parser and checks the verdict (run, show help or
 * refuse), the reason given for a refusal and the values read out afterwards. The helper parse()
 * splits a line into words and gives each call a fresh command line and options object, so no case
 * sees what an earlier one registered. Folders for screenshots go under the temporary directory
 * with the process id in their names, which keeps test processes running side by side apart, and
 * the tests remove them at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/commandline.h"
#include "shell/ios_programoptions.h"

namespace {

// Outlives the words and the command line it was parsed from, so nothing read from the options
// later may point into them.
struct Parsed {
    iOS_ProgramOptions::Result result;
    iOS_ProgramOptions options;
    std::string why;
};

// Parses the words as a command line with the device options registered
// as the application registers them.
Parsed parse(const std::string& line)
{
    // The first word stands for argv[0], the program's name. Words are split at white space with
    // no quoting, so a path with a space in it would become two arguments.
    std::vector<std::string> words = {"zarvo2"};
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    // The pointers are taken only once all words are in: a growing vector moves its strings, and
    // pointers taken earlier would dangle.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    CommandLine commandLine;
    for (const char* device : {"-iphone", "-ipad", "-retina"})
        commandLine.addOption(device, 0, 0);
    Parsed parsed;
    parsed.result = parsed.options.parse(commandLine, int(argv.size()), argv.data(), &parsed.why);
    return parsed;
}

TEST(ProgramOptions, GoodAndBadCommandLines)
{
    // Two levels deep, and the test makes neither itself.
    const std::string shots =
        (std::filesystem::temp_directory_path() / ("zarvo-opts-" + std::to_string(getpid())) / "shots").string();
    struct Case {
        std::string line;
        iOS_ProgramOptions::Result result;
        const char* why;  // a part of the reason for a refusal
    };
    // The refusals cover each way a value can fail: 99999999999 is too big for a 32-bit int, and
    // -5 starts with a dash, so it counts as a missing value and not as a bad number. Words are
    // judged in order, which is why a bad -frames wins over a later -help.
    const Case cases[] = {
        {"", iOS_ProgramOptions::RUN, ""},
        {"-frames 300", iOS_ProgramOptions::RUN, ""},
        {"-ipad -retina -autoplay -fixedstep -frames 30000 -screenshots " + shots + " -wavout out.wav",
            iOS_ProgramOptions::RUN, ""},
        {"-help", iOS_ProgramOptions::HELP, ""},
        {"-webplay -frames 300", iOS_ProgramOptions::RUN, ""},
        {"-webplay now", iOS_ProgramOptions::REFUSED, "unexpected argument 'now'"},
        {"-frames abc -help", iOS_ProgramOptions::REFUSED, "'abc'"},  // refused before help is reached
        {"-frames 3 -help", iOS_ProgramOptions::HELP, ""},
        {"-frames abc", iOS_ProgramOptions::REFUSED, "'abc'"},
        {"-frames 0", iOS_ProgramOptions::REFUSED, "'0'"},
        {"-frames 12x", iOS_ProgramOptions::REFUSED, "'12x'"},
        {"-frames 99999999999", iOS_ProgramOptions::REFUSED, "99999999999"},
        {"-frames", iOS_ProgramOptions::REFUSED, "-frames needs a value"},
        {"-frames -5", iOS_ProgramOptions::REFUSED, "-frames needs a value"},
        {"-screenshots", iOS_ProgramOptions::REFUSED, "-screenshots needs a value"},
        {"-wavout -autoplay", iOS_ProgramOptions::REFUSED, "-wavout needs a value"},
        {"-fullscreen", iOS_ProgramOptions::REFUSED, "unknown option '-fullscreen'"},
        {"-Frames 3", iOS_ProgramOptions::REFUSED, "unknown option '-Frames'"},
        {"-fixedstep extra", iOS_ProgramOptions::REFUSED, "unexpected argument 'extra'"},
        {"-screenshots /proc/nowhere", iOS_ProgramOptions::REFUSED, "/proc/nowhere"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.line);
        EXPECT_EQ(c.result, parsed.result) << "'" << c.line << "': " << parsed.why;
        EXPECT_NE(std::string::npos, parsed.why.find(c.why)) << "'" << c.line << "': " << parsed.why;
    }
    // Removing the parent takes both levels away.
    std::filesystem::remove_all(std::filesystem::path(shots).parent_path());
}

TEST(ProgramOptions, ValuesAreReadOut)
{
    const std::string shots =
        (std::filesystem::temp_directory_path() / ("zarvo-opts2-" + std::to_string(getpid()))).string();
    const Parsed parsed = parse("-fixedstep -frames 600 -screenshots " + shots + " -wavout a.wav -autoplay");
    ASSERT_EQ(iOS_ProgramOptions::RUN, parsed.result) << parsed.why;
    EXPECT_EQ(600, parsed.options.frames());
    EXPECT_TRUE(parsed.options.fixedStep());
    EXPECT_TRUE(parsed.options.autoplay());
    EXPECT_EQ("a.wav", parsed.options.wavOut());
    EXPECT_EQ(shots, parsed.options.screenshotFolder());
    EXPECT_TRUE(std::filesystem::is_directory(shots)) << "the folder is made";
    std::filesystem::remove_all(shots);

    const Parsed plain = parse("-ipad");
    EXPECT_EQ(0, plain.options.frames()) << "no limit";
    EXPECT_FALSE(plain.options.fixedStep());
    EXPECT_TRUE(plain.options.screenshotFolder().empty());
}

// The options are registered, so the engine's own reading accepts and finds them.
TEST(ProgramOptions, RegistersItsOptionsWithTheCommandLine)
{
    // Both parsers share this one command line, and the order matters: the options' parse
    // registers the names that the engine's parse then looks up.
    CommandLine commandLine;
    iOS_ProgramOptions options;
    char program[] = "zarvo2", autoplay[] = "-autoplay", wavout[] = "-wavout", file[] = "x.wav";
    char* argv[] = {program, autoplay, wavout, file};
    ASSERT_EQ(iOS_ProgramOptions::RUN, options.parse(commandLine, 4, argv, nullptr));
    commandLine.parse(4, argv);
    EXPECT_TRUE(commandLine.isFound("-autoplay"));
    ASSERT_TRUE(commandLine.isFound("-wavout"));
    // The index is the option's place in argv: -wavout is at 2, so its value is at 3.
    EXPECT_STREQ("x.wav", argv[commandLine.option("-wavout")->index + 1]);
    EXPECT_FALSE(commandLine.isFound("-fixedstep"));
}

TEST(ProgramOptions, UsageListsEveryOption)
{
    iOS_ProgramOptions options;
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    options.printUsage(out, "zarvo2");
    // The text and size are only sure to be up to date after a flush or close, and the buffer is
    // then the caller's to free.
    std::fclose(out);
    const std::string usage(text, size);
    std::free(text);
    for (const char* name : {"Usage: zarvo2", "-help", "-frames N", "-fixedstep", "-screenshots DIR", "-autoplay",
             "-wavout FILE", "-ipad", "-iphone", "-retina"})
        EXPECT_NE(std::string::npos, usage.find(name)) << name;
}

}  // namespace
