// One flipped bit in a player's file costs the player only what it falls
// in: a won Easy adventure, in the form the game writes, survives a flip in the name
// index of one achievement and one in the document's own header; the file is
// kept aside as it was and the player told once.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/engine/runtime/profilelisttext.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

uint32_t flipU32At(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Where a binary file's body starts (the document's own header), and the
// index of name in its table (-1 when it holds none).
size_t flipBodyOf(const std::string& bytes, const std::string& name, int32_t* index)
{
    *index = -1;
    const uint32_t count = flipU32At(bytes, 8);
    size_t at = 12;
    for (uint32_t i = 0; i < count && at + 4 <= bytes.size(); ++i) {
        const uint32_t n = flipU32At(bytes, at);
        if (bytes.compare(at + 4, n, name) == 0 && n == name.size())
            *index = static_cast<int32_t>(i);
        at += 4 + n;
    }
    return at;
}

class ProgramFlippedBits : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "flippedbits-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        s_base = pattern;
        // The game writes the rest of a player's file around the stage reached.
        const fs::path home = s_base / "whole";
        writeOnePlayer(home, adventureRecord("      ProgressStage_Easy = 4\n      MaxUnlockedStage_Easy = 4\n"));
        const ProgramRun first = runProgram("-iphone -nodraw -frames 30", home.string());
        ASSERT_EQ(0, first.exitCode) << first.output;
        ASSERT_EQ(0, readText(home / "profiles" / "1.gvf").compare(0, 4, "\x01GVF")) << first.output;
        // Then the stages won and the maps reached, in the same form.
        const fs::path text = s_base / "player.txt", binary = s_base / "player.gvf";
        ASSERT_TRUE(runGvf("text", home / "profiles" / "1.gvf", text));
        std::string player = std::regex_replace(readText(text), std::regex("U = false"), "U = true");
        for (int stage = 0; stage < 3; ++stage)
            player.replace(player.find("Wins = [ 0,"), 11, "Wins = [ 3,");
        writeText(text, player);
        ASSERT_TRUE(runGvf("binary", text, binary));
        s_file = readText(binary);
        writeText(home / "profiles" / "1.gvf", s_file);
        expectWonAdventure(home, "as written");
    }

    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(s_base, ec);
    }

    static bool runGvf(const char* command, const fs::path& in, const fs::path& out)
    {
        const std::string line = std::string("'") + GVF_TOOL + "' " + command + " '" + in.string() + "' '" +
            out.string() + "' > /dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }

    // The player's file as the game reads it now holds the won adventure.
    static void expectWonAdventure(const fs::path& home, const std::string& when)
    {
        SCOPED_TRACE(when);
        const fs::path text = home.string() + "-player.txt";
        const std::string convert = std::string("'") + GVF_TOOL + "' text '" + (home / "profiles" / "1.gvf").string() +
            "' '" + text.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(0, std::system(convert.c_str()));
        const std::string player = readText(text);
        EXPECT_EQ(1u, countOf(player, "MaxUnlockedStage_Easy = 4")) << player;
        EXPECT_EQ(3u, countOf(player, "Wins = [ 3,")) << player;
        EXPECT_EQ(25u, countOf(player, "U = true")) << player;
    }

    static fs::path s_base;
    static std::string s_file;
};

fs::path ProgramFlippedBits::s_base;
std::string ProgramFlippedBits::s_file;

TEST_F(ProgramFlippedBits, AFlippedBitCostsOnlyWhatItFallsIn)
{
    int32_t a2 = -1;
    const size_t body = flipBodyOf(s_file, "A2", &a2);
    ASSERT_GE(a2, 0);
    ASSERT_LT(flipU32At(s_file, 8), 1024u) << "a flip of 1024 must leave the table";
    std::string record("\x13", 1);
    for (int i = 0; i < 4; ++i)
        record += static_cast<char>((a2 >> (8 * i)) & 0xFF);
    const size_t a2At = s_file.find(record, body + 8);
    ASSERT_NE(std::string::npos, a2At);
    ASSERT_EQ(std::string::npos, s_file.find(record, a2At + 1)) << "one value named A2";

    const struct Case {
        const char* name;
        size_t at;
        int bit;
    } cases[] = {
        {"the name index of Achievements/A2", a2At + 2, 2},
        {"the document's own header", body, 0},
    };
    const std::string told = "the player is told: \"The progress of Player was damaged and is kept as "
                             "profiles/1.gvf.damaged; Player keeps what could be read of it. Every other player "
                             "is kept.\"";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = s_base / ("flip-" + std::to_string(c.at));
        fs::copy(s_base / "whole", home, fs::copy_options::recursive);
        std::string damaged = s_file;
        damaged[c.at] = static_cast<char>(damaged[c.at] ^ (1 << c.bit));
        writeText(home / "profiles" / "1.gvf", damaged);

        // Long enough for the notice to be seen (its strip shows from the
        // first frame, and 60 frames on it is seen), and so told once.
        const ProgramRun run = runProgram("-iphone -fixedstep -nodraw -frames 200", home.string());
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(1u, countOf(run.output, told)) << run.output;
        EXPECT_EQ(damaged, readText(home / "profiles" / "1.gvf.damaged")) << "kept aside as it was";
        expectWonAdventure(home, "after the damage");

        const ProgramRun again = runProgram("-iphone -nodraw -frames 30", home.string());
        EXPECT_EQ(0, again.exitCode) << again.output;
        EXPECT_EQ(0u, countOf(again.output, "the player is told")) << again.output;
        EXPECT_FALSE(fs::exists(home / "profiles" / "1.gvf.damaged1"));
        expectWonAdventure(home, "at the next start");
    }
}

}  // namespace
