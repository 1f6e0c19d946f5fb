// A file of the player's whose read fails on the disk (EIO), at the open or
// part-way, is one that cannot be read: told, and left byte for byte as it
// is through starts that play on, never written over, set aside or removed.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/failingdisk.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

struct Held {
    std::string bytes;
    ino_t inode;
};

Held heldAt(const fs::path& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return {readText(path), st.st_ino};
}

class ProgramFailingReads : public ::testing::Test {
protected:
    // One documents folder with a game saved part-way, scores and settings,
    // copied for each case.
    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "failingreads-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        s_base = pattern;
        const fs::path home = copyOfPlayedHome(1500, s_base / "home");
        ASSERT_FALSE(home.empty());
        for (const char* name : {"savegames/adventure_zarvo_2/1.sav", "game.prefs.gvf"})
            ASSERT_TRUE(fs::is_regular_file(home / name)) << name;
        // Scores of earlier games.
        writeText(
            home / "gamecenter.txt", "score\tG:1\tzarvo2.adventure\t309450\nachievement\tG:1\tzarvo2.firstwin\t100\n");
        // The adventure autoplayed until a second into a game's play: past
        // the save made as play starts, of a new game or of the one resumed.
        writeText(
            s_base / "intoplay.gvf", shippedScript("adventure.gvf") + node("Client_Play", {{"Command", "Close", 1.0}}));
    }

    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(s_base, ec);
    }

    static fs::path s_base;
};

fs::path ProgramFailingReads::s_base;

struct FailingRead {
    const char* file;
    const char* after;  // bytes read before the disk fails; empty: the open fails
    const char* told;  // the notice, in words of what the file holds
};

// The cases in two suites, which run beside each other.
class ProgramFailingReadsOfTheGame : public ProgramFailingReads,
                                     public ::testing::WithParamInterface<std::vector<FailingRead>> { };

TEST_P(ProgramFailingReadsOfTheGame, AFileWhoseReadFailsIsToldAndLeftByteForByteThroughStartsThatPlayOn)
{
    for (const FailingRead& c : GetParam()) {
        SCOPED_TRACE(c.file);
        const fs::path folder = s_base / fs::path(c.file).filename();
        const fs::path home = folder / "home";
        fs::create_directories(folder);
        fs::copy(s_base / "home", home, fs::copy_options::recursive);
        if (std::string(c.file) == "notices.gvf") {
            // A notice still to be told: emptied settings are found at a
            // start too short to show it.
            writeText(home / "game.prefs.gvf", "");
            const ProgramRun found = runProgram("-iphone -autoplay -fixedstep -nodraw -frames 5", home.string());
            ASSERT_EQ(0, found.exitCode) << found.output;
            ASSERT_TRUE(fs::is_regular_file(home / c.file)) << found.output;
        }
        const fs::path path = home / c.file;
        const Held before = heldAt(path);
        ASSERT_GT(before.bytes.size(), static_cast<size_t>(std::atoi(c.after))) << "the read fails inside the file";
        const std::string variables = std::string("FAILIO_READ='") + c.file + "'" +
            (c.after[0] ? std::string(" FAILIO_READ_AFTER=") + c.after : std::string());
        const fs::path program = programOnFailingDisk(folder / "program", variables);
        for (const char* when : {"first start", "next start"}) {
            SCOPED_TRACE(when);
            // Into a game's play, a new one's save must not go over the old one.
            const ProgramRun run = runProgram(
                "-iphone -autoplay-script '" + (s_base / "intoplay.gvf").string() + "' -fixedstep -nodraw -frames 1500",
                home.string(), kProgramTimeout, program.string());
            ASSERT_EQ(0, run.exitCode) << run.output;
            EXPECT_NE(std::string::npos, run.output.find("gameClientLocal_Zarvo: MainMenu")) << run.output;
            EXPECT_NE(std::string::npos,
                run.output.find(path.string() +
                    "\" is there but cannot be read (Input/output error); it is left as "
                    "it is."))
                << run.output;
            EXPECT_NE(std::string::npos, run.output.find(std::string("the player is told: \"") + c.told)) << run.output;
            EXPECT_EQ(std::string::npos, run.output.find("; kept as")) << run.output;
            const Held now = heldAt(path);
            EXPECT_EQ(before.inode, now.inode);
            EXPECT_EQ(before.bytes, now.bytes);
            EXPECT_FALSE(fs::exists(path.string() + ".damaged"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SaveAndSettings, ProgramFailingReadsOfTheGame,
    ::testing::Values(std::vector<FailingRead> {
        {"savegames/adventure_zarvo_2/1.sav", "100", "The saved game cannot be read (the disk failed to read it)"},
        {"game.prefs.gvf", "", "The settings cannot be read (the disk failed to read it)"}}));
INSTANTIATE_TEST_SUITE_P(ScoresAndNotices, ProgramFailingReadsOfTheGame,
    ::testing::Values(std::vector<FailingRead> {
        {"gamecenter.txt", "8", "The Game Center scores cannot be read (the disk failed to read it)"},
        {"notices.gvf", "40", "notices.gvf cannot be read (the disk failed to read it)"}}));

}  // namespace
