// A file of the player's that is there but cannot be read (left by another
// user, or after a chmod) is neither missing nor damaged: the game starts,
// tells the player which file and why at every start, and leaves it as it
// is; readable again, it is read. Root reads every file, so the program
// runs as nobody when the test is root.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

const char* const kDefaultBinding = "Keyboard.Ctrl+Mouse.WheelUp";
const char* const kOwnBinding = "Keyboard.Shift+Mouse.WheelUp";

// The first number after "<group> {" and "<name> = " in the player's file as
// text (lines end in CR LF there); -1 when it is not there.
double valueIn(std::string text, const std::string& group, const std::string& name)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const std::string head = "   " + group + "\n   {\n";
    const size_t start = text.find(head);
    const size_t at = start == std::string::npos ? start : text.find("      " + name + " = ", start + head.size());
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + name.size() + 9);
}

struct Kept {
    fs::path path;
    std::string bytes;
    ino_t inode;
};

class ProgramUnreadableFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A played folder with a saved game.
        ASSERT_TRUE(s_folder.make("unreadablefiles", 1500));
        s_home = s_folder.whole;
        ASSERT_TRUE(fs::exists(s_home / "savegames" / "adventure_zarvo_2" / "1.sav"));
        // A binding of the player's own: settings taken for defaults would lose it.
        const fs::path settings = s_home / s_folder.settingsName;
        std::string text = readText(settings);
        const size_t at = text.find(kDefaultBinding);
        ASSERT_NE(std::string::npos, at) << text;
        writeText(settings, text.replace(at, std::string(kDefaultBinding).size(), kOwnBinding));
        writeSoundOff(s_home);
        // Everyone may write the folder: only the three files are closed.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(s_home))
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : rw());
        fs::permissions(s_home, fs::perms::all);
        fs::create_directory(s_folder.base / "pictures");
        fs::permissions(s_folder.base / "pictures", fs::perms::all);
    }

    static void TearDownTestSuite() { s_folder.remove(); }

    static fs::perms rw()
    {
        return fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
            fs::perms::others_read | fs::perms::others_write;
    }

    static std::vector<fs::path> closedFiles()
    {
        return {s_home / s_folder.settingsName, s_home / "profiles" / "1.gvf",
            s_home / "savegames" / "adventure_zarvo_2" / "1.sav"};
    }

    // What is at path, read whatever its mode.
    static Kept keptAt(const fs::path& path)
    {
        struct stat st = {};
        EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
        const fs::perms mode = fs::status(path).permissions();
        fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
        Kept kept = {path, readText(path), st.st_ino};
        fs::permissions(path, mode);
        return kept;
    }

    // The adventure autoplayed until a second into a game's play: past the
    // save made as play starts, of a new game or of the one resumed.
    ProgramRun start()
    {
        const fs::path script = s_folder.base / "intoplay.gvf";
        writeText(script, shippedScript("adventure.gvf") + node("Client_Play", {{"Command", "Close", 1.0}}));
        fs::permissions(script, rw());
        return runProgram("-iphone -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames 1500 " +
                "-screenshots '" + (s_folder.base / "pictures").string() + "'",
            s_home.string(), kProgramTimeout, s_folder.program.string());
    }

    static PlayersFolder s_folder;
    static fs::path s_home;
};

PlayersFolder ProgramUnreadableFiles::s_folder;
fs::path ProgramUnreadableFiles::s_home;

TEST_F(ProgramUnreadableFiles, AreToldAtEveryStartLeftAsTheyAreAndReadOnceReadable)
{
    if (s_folder.program.empty())
        GTEST_SKIP() << "the test runs as root and setpriv is not there to run the program as another user";
    std::vector<Kept> before;
    for (const fs::path& path : closedFiles()) {
        // Its owner may write it, nobody reads it.
        fs::permissions(path, fs::perms::owner_write);
        before.push_back(keptAt(path));
    }
    const std::vector<std::string> told = {
        "The settings cannot be read (permission denied); the defaults are used until they can be.",
        "The progress of Player cannot be read (permission denied); it comes back once it can be read.",
        "The saved game cannot be read (permission denied); until it can, its mode's games are not saved."};
    for (const char* when : {"first start", "next start"}) {
        SCOPED_TRACE(when);
        // Into a new game's play, whose save must not go over the old one.
        const ProgramRun run = start();
        ASSERT_EQ(0, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("gameClientLocal_Zarvo: MainMenu")) << run.output;
        for (const std::string& text : told)
            EXPECT_NE(std::string::npos, run.output.find("the player is told: \"" + text + "\""))
                << text << " in " << run.output;
        for (const char* damage : {"was damaged", "were damaged", "; kept as"})
            EXPECT_EQ(std::string::npos, run.output.find(damage)) << damage << " in " << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("gameClientLocal_Zarvo: ContinueGame")) << run.output;
        for (const Kept& kept : before) {
            const Kept now = keptAt(kept.path);
            EXPECT_EQ(kept.inode, now.inode) << kept.path;
            EXPECT_EQ(kept.bytes, now.bytes) << kept.path;
            EXPECT_FALSE(fs::exists(kept.path.string() + ".damaged")) << kept.path;
        }
    }
    EXPECT_GE(countPictures(s_folder.base / "pictures", "_savegame_notice.png"), 2);

    // Readable again: each is read, and nothing is told of it. The game
    // played before goes on, the player's time played grows from what it
    // was, and the binding is still the player's.
    for (const fs::path& path : closedFiles())
        fs::permissions(path, rw());
    const double timeBefore = valueIn(programProfileText(s_home, s_folder.base), "General", "S2");
    ASSERT_GT(timeBefore, 0);
    const ProgramRun again = start();
    ASSERT_EQ(0, again.exitCode) << again.output;
    EXPECT_EQ(std::string::npos, again.output.find("cannot be read")) << again.output;
    EXPECT_EQ(std::string::npos, again.output.find("the player is told")) << again.output;
    EXPECT_NE(std::string::npos, again.output.find("gameClientLocal_Zarvo: ContinueGame")) << again.output;
    EXPECT_GT(valueIn(programProfileText(s_home, s_folder.base), "General", "S2"), timeBefore);
    EXPECT_NE(std::string::npos, readText(s_home / s_folder.settingsName).find(kOwnBinding));
}

}  // namespace
