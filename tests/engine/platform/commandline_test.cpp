/*
 * Checks how CommandLine fills its option table: options are registered first, then parse goes
 * over an argument array, and the rows looked up by name are compared with the expected index and
 * value count. Each case gets a new CommandLine, so nothing found in one carries into the next. A
 * second test covers the limit on rows and the length to which names are cut.
 */
#include "engine/platform/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// index counts from the program name at 0, so the first argument is at 1. values leaves out
// required arguments: "-level 3" is expected with 0.
struct Found {
    const char* name;
    int index;  // -1: not found
    int values;
};

// The game's device options plus two with arguments.
void registerOptions(CommandLine& line)
{
    line.addOption("-iphone", 0, 0);
    line.addOption("-ipad", 0, 0);
    line.addOption("-retina", 0, 0);
    // The first number is how many arguments must follow, the second how many more may: -level is
    // not found without its one, while -files takes none to three.
    line.addOption("-level", 1, 0);
    line.addOption("-files", 0, 3);
}

TEST(CommandLineTest, MatchesOptionsArgumentsAndValues)
{
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<Found> found;
    } cases[] = {
        {"no arguments", {}, {{"-iphone", -1, 0}, {"-ipad", -1, 0}}},
        {"two device options", {"-ipad", "-retina"}, {{"-ipad", 1, 0}, {"-retina", 2, 0}, {"-iphone", -1, 0}}},
        {"given twice, found at the first", {"-retina", "-ipad", "-retina"}, {{"-retina", 1, 0}, {"-ipad", 2, 0}}},
        {"case matters", {"-IPAD"}, {{"-ipad", -1, 0}}},
        {"unknown tokens are skipped", {"x", "-iphone"}, {{"-iphone", 2, 0}}},
        {"required argument present", {"-level", "3", "-ipad"}, {{"-level", 1, 0}, {"-ipad", 3, 0}}},
        {"required argument missing", {"-level"}, {{"-level", -1, 0}}},
        {"an option is no argument", {"-level", "-ipad"}, {{"-level", -1, 0}, {"-ipad", 2, 0}}},
        {"a plus is no argument", {"-level", "+3"}, {{"-level", -1, 0}}},
        {"values up to the most", {"-files", "a", "b", "c", "d"}, {{"-files", 1, 3}}},
        {"values stop at an option", {"-files", "a", "-ipad"}, {{"-files", 1, 1}, {"-ipad", 3, 0}}},
        {"a taken argument is not matched", {"-level", "-level"}, {{"-level", -1, 0}}},
    };
    for (const auto& c : cases) {
        CommandLine line;
        registerOptions(line);
        std::vector<std::string> storage = c.args;
        storage.insert(storage.begin(), "zarvo2");
        std::vector<char*> argv;
        // argv points into storage, which must not grow from here on, as a reallocation would
        // leave the pointers dangling.
        for (std::string& s : storage)
            argv.push_back(&s[0]);
        line.parse(static_cast<int>(argv.size()), argv.data());
        for (const Found& f : c.found) {
            const CommandLineOption* row = line.option(f.name);
            ASSERT_NE(nullptr, row) << c.what;
            EXPECT_EQ(f.index >= 0, row->found) << c.what << ": " << f.name;
            if (f.index >= 0) {
                EXPECT_EQ(f.index, row->index) << c.what << ": " << f.name;
                EXPECT_EQ(f.values, row->valueCount) << c.what << ": " << f.name;
            }
        }
    }
}

TEST(CommandLineTest, TableHoldsThirtyTwoRowsWithNamesCut)
{
    CommandLine line;
    for (int i = 0; i < CommandLine::MAX_OPTIONS; ++i)
        EXPECT_EQ(1, line.addOption(("-o" + std::to_string(i)).c_str(), 0, 0));
    EXPECT_EQ(0, line.addOption("-more", 0, 0));
    CommandLine other;
    // Of 40 characters 31 are kept, so a lookup by the first 31 finds the row.
    other.addOption(std::string(40, 'x').c_str(), 0, 0);
    EXPECT_NE(nullptr, other.option(std::string(31, 'x').c_str()));
}

}  // namespace
