// What the player is told of a file left as it is (one that cannot be read,
// a folder in a file's place) is told once a start, in words about what the
// file holds, and nothing said of it is wrong: a refused save is no full
// disk, and a game not saved is not called saved. The log says each thing
// once. Root reads every file, so the program runs as nobody when the test
// is root.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programasnobody.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

const fs::perms kAnyoneReadsAndWrites = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
    fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;

size_t timesIn(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The log's warnings and errors said more than once, with how often: each
// names its file and its cause, so one said again is said for nothing.
std::string repeatedWarnings(const std::string& output)
{
    std::map<std::string, int> seen;
    std::string line, repeated;
    for (size_t start = 0; start < output.size();) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        line = output.substr(start, end - start);
        start = end + 1;
        if (line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos)
            ++seen[line];
    }
    for (const auto& [text, times] : seen)
        if (times > 1)
            repeated += std::to_string(times) + "x " + text + "\n";
    return repeated;
}

class ProgramToldOnce : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "toldonce-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        base = pattern;
        fs::permissions(base, fs::perms::all);
        home = base / "home";
        program = programAsNobody(base / "asnobody", ZARVO2_PROGRAM);
        if (program.empty())
            GTEST_SKIP() << "the test runs as root and setpriv is not there to run the program as another user";
        fs::create_directory(home);
        fs::permissions(home, fs::perms::all);
    }

    void TearDown() override
    {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(home, fs::perms::all, ec);
        fs::remove_all(base, ec);
    }

    // Everyone may write every file and folder the game made, so only what a
    // test closes is closed.
    void openAll()
    {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home))
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : kAnyoneReadsAndWrites);
    }

    ProgramRun start(const std::string& arguments)
    {
        return runProgram(arguments, home.string(), kProgramTimeout, program.string());
    }

    fs::path base;
    fs::path home;
    fs::path program;
};

// A game saved, then its save closed to the player: the start tells it once
// as the saved game, a new game's saves are refused without a word of a
// failed save, and Save and quit goes to the main menu saying it is not
// saved, never that it is, nor that the disk may be full.
TEST_F(ProgramToldOnce, AnUnreadableSaveIsToldOnceAndNoGameIsCalledSavedOverIt)
{
    // A game autoplayed into its first level and saved.
    ASSERT_FALSE(copyOfPlayedHome(1500, home).empty());
    const fs::path save = home / "savegames" / "adventure_zarvo_2" / "1.sav";
    ASSERT_TRUE(fs::exists(save));
    writeSoundOff(home);
    openAll();
    fs::permissions(save, fs::perms::owner_write);
    const std::string before = [&] {
        fs::permissions(save, fs::perms::owner_read, fs::perm_options::add);
        const std::string bytes = readText(save);
        fs::permissions(save, fs::perms::owner_write);
        return bytes;
    }();

    // A new game in place of the one that cannot be read, played 20 s
    // (saved as it starts and every few seconds), then the game menu's Save
    // and quit.
    std::string script =
        std::regex_replace(readText(fs::path(ZARVO_SOURCE_DIR) / "data" / "scripts" / "autoplay" / "adventure.gvf"),
            std::regex("StateNode ContinueGame\\s*\\{[^}]*\\}\\s*\\}"), "") +
        node("Client_Play", {{"Command", "Menu", 20.0}, {"Command", "Nothing", 100000.0}}) +
        node("GameMenu", {{"Trigger", "SaveQuit", 1.0}}) + node("QuitGame", {{"Trigger", "MainMenu", 1.0}});
    // Back at the main menu after the quit, the run has shown all it holds.
    script = withStepsAfter(script, "MainMenu", {kToTheNextVisit, {"Command", "Close", 0.5}});
    const fs::path scriptPath = base / "savequit.gvf";
    std::ofstream(scriptPath) << script;
    fs::permissions(scriptPath, kAnyoneReadsAndWrites);
    const ProgramRun run =
        start("-iphone -autoplay-script '" + scriptPath.string() + "' -seed 1 -fixedstep -nodraw -frames 3000");
    ASSERT_EQ(0, run.exitCode) << tail(run.output);

    EXPECT_EQ(1u,
        timesIn(run.output,
            "the player is told: \"The saved game cannot be read (permission denied); until it can, its mode's "
            "games are not saved.\""))
        << tail(run.output);
    EXPECT_EQ(0u, timesIn(run.output, "could not be saved")) << tail(run.output);
    EXPECT_EQ(0u, timesIn(run.output, "gameSaveFile::s_replace(): The game was not saved")) << tail(run.output);
    // Nothing to wait for: the question said the game is not saved.
    EXPECT_TRUE(reachedInOrder(
        programScreens(run.output), {"Client_Play", "GameMenu", "QuitGame", "TransToMainMenu", "MainMenu"}))
        << tail(run.output);
    EXPECT_EQ(0u, timesIn(run.output, "gameClientLocal_Zarvo: SaveGame\n")) << tail(run.output);
    EXPECT_EQ(0u, timesIn(run.output, "gameClientLocal_Zarvo: SaveGameError")) << tail(run.output);
    EXPECT_EQ("", repeatedWarnings(run.output));
    fs::permissions(save, fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(before, readText(save)) << "the save that cannot be read is left as it is";
}

// In a suite of its own, which runs beside the one above.
class ProgramToldOnceFiles : public ProgramToldOnce { };

// Each file left as it is at a start is told once, as what it is to the
// player, and no write refused there is told as a save that failed. The
// documents folder the player may not look into is named alone, not each
// of its files; an empty folder in the settings' place goes untold.
TEST_F(ProgramToldOnceFiles, EachFileLeftAsItIsIsToldOnceAsWhatItIs)
{
    ASSERT_FALSE(copyOfPlayedHome(300, home).empty());
    // From the case with a folder in the settings' place on, the starts
    // run on the defaults, sound on.
    writeSoundOff(home);
    openAll();
    const auto someonesFolder = [](const fs::path& path) {
        fs::remove_all(path);
        fs::create_directory(path);
        std::ofstream(path / "theirs.txt") << "theirs";
        fs::permissions(path, fs::perms::all);
    };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<void(const fs::path&)> undo;
        std::string told;  // "" when nothing is told
    } cases[] = {
        {"gamecenter.txt unreadable",
            [](const fs::path& h) {
                std::ofstream(h / "gamecenter.txt") << "score\tG:1\tboard\t5\n";
                fs::permissions(h / "gamecenter.txt", fs::perms::owner_write);
            },
            [](const fs::path& h) { fs::remove(h / "gamecenter.txt"); },
            "The Game Center scores cannot be read (permission denied); they come back once they can be read."},
        {"a folder at gamecenter.txt", [&](const fs::path& h) { someonesFolder(h / "gamecenter.txt"); },
            [](const fs::path& h) { fs::remove_all(h / "gamecenter.txt"); },
            "gamecenter.txt is a folder, where the game keeps a file; it is left as it is and nothing is written "
            "there."},
        {"a folder at notices.gvf", [&](const fs::path& h) { someonesFolder(h / "notices.gvf"); },
            [](const fs::path& h) { fs::remove_all(h / "notices.gvf"); },
            "notices.gvf is a folder, where the game keeps a file; it is left as it is and nothing is written "
            "there."},
        {"an empty folder at the settings",
            [](const fs::path& h) {
                fs::remove(h / "game.prefs.gvf");
                fs::create_directory(h / "game.prefs.gvf");
                fs::permissions(h / "game.prefs.gvf", fs::perms::all);
            },
            [](const fs::path&) {}, ""},
        {"the documents folder unreadable", [](const fs::path& h) { fs::permissions(h, fs::perms::none); },
            [](const fs::path& h) { fs::permissions(h, fs::perms::all); },
            "The documents folder " + home.string() +
                " cannot be read (permission denied); nothing is kept until it can be."},
    };
    // The adventure autoplayed into a new game's play, which ends after the
    // save made as play starts and the one made four seconds in.
    const fs::path script = base / "intoplay.gvf";
    writeText(script, shippedScript("adventure.gvf") + node("Client_Play", {{"Command", "Close", 4.5}}));
    fs::permissions(script, kAnyoneReadsAndWrites);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(home);
        const ProgramRun run =
            start("-iphone -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames 1200");
        c.undo(home);
        ASSERT_EQ(0, run.exitCode) << tail(run.output);
        EXPECT_EQ(c.told.empty() ? 0u : 1u, timesIn(run.output, "the player is told")) << tail(run.output);
        if (!c.told.empty()) {
            EXPECT_EQ(1u, timesIn(run.output, "the player is told: \"" + c.told + "\"")) << tail(run.output);
        }
        EXPECT_EQ(0u, timesIn(run.output, "could not be saved")) << tail(run.output);
        EXPECT_EQ(0u, timesIn(run.output, "already has a settings file")) << tail(run.output);
        EXPECT_EQ("", repeatedWarnings(run.output));
    }
    EXPECT_TRUE(fs::is_regular_file(home / "game.prefs.gvf")) << "the empty folder went; the settings took its place";
}

}  // namespace
