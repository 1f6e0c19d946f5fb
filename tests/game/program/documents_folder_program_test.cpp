// The documents folder belongs to one copy of the game at a time, and must
// be a folder: a second copy, or a file in its place, ends the start with
// the reason, and the copy that runs is left alone. What lies in it never
// holds a start.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

struct Home {
    Home()
    {
        std::string pattern = (fs::temp_directory_path() / "docsfolder-XXXXXX").string();
        if (mkdtemp(&pattern[0]))
            base = pattern;
    }
    ~Home()
    {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path base;
};

// Two copies at once on one documents folder: the second says why it ends
// and ends (exit 1) without writing there; the first plays on, saves every
// file it means to, and a later start plays as usual.
TEST(ProgramDocumentsFolder, ASecondCopyOnTheSameFolderEndsAndTheFirstPlaysOn)
{
    Home scratch;
    ASSERT_FALSE(scratch.base.empty());
    const fs::path home = scratch.base / "home";
    fs::create_directory(home);
    writeSoundOff(home);
    // The first plays into the adventure's first level, whose play is saved
    // as it starts, and ends a second into it.
    const fs::path script = scratch.base / "intoplay.gvf";
    writeText(script, shippedScript("adventure.gvf") + node("Client_Play", {{"Command", "Close", 1.0}}));
    ProgramProcess first("-iphone -autoplay-script '" + script.string() + "' -fixedstep -nodraw -frames 1500", home,
        scratch.base / "first.txt");
    ASSERT_GT(first.pid(), 0);
    // The HTML log is opened once the folder is held.
    const fs::path htmlLog = home / "game.html";
    ASSERT_TRUE(first.waitFor([&] { return fs::exists(htmlLog); })) << first.log();

    // The first stands still while the second starts, so the folder is
    // still the first's however slowly the second comes to it.
    ASSERT_EQ(0, kill(first.pid(), SIGSTOP));
    const ProgramRun second = runProgram("-iphone -autoplay -fixedstep -nodraw -frames 300", home.string());
    kill(first.pid(), SIGCONT);
    EXPECT_EQ(1, second.exitCode) << second.output;
    const std::string told = "The game is already running with the documents folder \"" + home.string() + "\"";
    EXPECT_NE(std::string::npos, second.output.find("cannot start: " + told)) << second.output;

    ASSERT_EQ(0, first.waitForEnd()) << first.log();
    const std::string output = first.log();
    EXPECT_EQ(std::string::npos, output.find("could not be saved")) << output;
    EXPECT_EQ(std::string::npos, output.find("File::writeAtomically()")) << output;
    EXPECT_TRUE(fs::exists(home / "savegames" / "adventure_zarvo_2" / "1.sav")) << output;
    EXPECT_EQ(std::string::npos, readText(htmlLog).find(told)) << "the second copy wrote nothing into its log";

    // The folder is taken as the start begins.
    const ProgramRun again = runProgram("-iphone -autoplay -fixedstep -nodraw -frames 10", home.string());
    EXPECT_EQ(0, again.exitCode) << again.output;
    EXPECT_EQ(std::string::npos, again.output.find("already running")) << "the folder was let go at the end";
}

// A documents folder shared with other programs: the start removes the
// temporaries a killed writer of the game left beside the game's own files,
// and never another program's ".tmp" files, whatever their shape.
TEST(ProgramDocumentsFolder, TheStartRemovesOnlyTheGamesOwnStaleTemporaries)
{
    Home scratch;
    ASSERT_FALSE(scratch.base.empty());
    const fs::path home = scratch.base / "home";
    // A writer that is gone: a process that has ended.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
    const std::string dead = "." + std::to_string(gone) + ".";
    const std::string ours[] = {"game.prefs.gvf.tmp" + dead + "1", "profiles.gvf.tmp" + dead + "2",
        "profiles/1.gvf.tmp" + dead + "3", "savegames/adventure_zarvo_2/1.sav.tmp" + dead + "4",
        "gamecenter.txt.tmp" + dead + "5", "profiles/2.gvf.tmp"};
    const std::string theirs[] = {"notes.tmp", "letters/2026/draft.txt.tmp", "x.tmp.1.2", "notes.txt.tmp" + dead + "1",
        "letters/x.tmp.1.2", "photos/a.jpg.tmp" + dead + "7", "profiles/notes.tmp",
        "savegames/list.txt.tmp" + dead + "8"};
    const auto place = [&home](const std::string& name, const std::string& bytes) {
        fs::create_directories((home / name).parent_path());
        writeText(home / name, bytes);
    };
    for (const std::string& name : ours)
        place(name, "half");
    for (const std::string& name : theirs)
        place(name, "another program's");

    const ProgramRun run = runProgram("-iphone -frames 10", home.string());
    ASSERT_EQ(0, run.exitCode) << run.output;
    for (const std::string& name : ours) {
        EXPECT_FALSE(fs::exists(home / name)) << name;
        EXPECT_NE(std::string::npos, run.output.find("removed \"" + (home / name).string() + "\"")) << name << "\n"
                                                                                                    << run.output;
    }
    for (const std::string& name : theirs)
        EXPECT_EQ("another program's", readText(home / name)) << name;
}

// A documents folder that is a file, or lies inside one: the start ends
// (exit 1) naming the folder and what is wrong, and the file is untouched.
TEST(ProgramDocumentsFolder, ADocumentsFolderThatIsNoFolderIsNamed)
{
    Home scratch;
    ASSERT_FALSE(scratch.base.empty());
    const fs::path file = scratch.base / "home";
    writeText(file, "a file, not a folder");
    const struct {
        fs::path home;
        std::string told;
    } cases[] = {
        {file, "The documents folder \"" + file.string() + "\" is not a folder: something else has that name."},
        {file / "inside",
            "The documents folder \"" + (file / "inside").string() + "\" cannot be made: Not a directory."},
    };
    for (const auto& c : cases) {
        const ProgramRun run = runProgram("-iphone -frames 10", c.home.string());
        EXPECT_EQ(1, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("cannot start: " + c.told)) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("game.prefs.gvf")) << "no word of the settings file";
    }
    EXPECT_EQ("a file, not a folder", readText(file));
}

// A pipe in the place of a file of the folder would hold a start that opened
// it for ever, waiting for a writer: each is refused at once, set aside and
// told like a damaged file, and the game reaches its menu.
TEST(ProgramDocumentsFolder, APipeInAFilesPlaceNeitherHangsTheStartNorIsToldTwice)
{
    Home scratch;
    ASSERT_FALSE(scratch.base.empty());
    const fs::path home = copyOfPlayedHome(1500, scratch.base / "home");
    ASSERT_FALSE(home.empty());
    const fs::path save = home / "savegames" / "adventure_zarvo_2" / "1.sav";
    ASSERT_TRUE(fs::exists(save));
    const std::string settings = settingsFileName(home);
    ASSERT_FALSE(settings.empty());

    const std::vector<fs::path> pipes = {home / "notices.gvf", home / "gamecenter.txt", save, home / settings};
    for (const fs::path& pipe : pipes) {
        fs::remove(pipe);
        ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644)) << pipe;
    }
    // The run's own guard ends a start that stops making progress; a hung
    // start fails here, it does not pass slowly.
    const ProgramRun run = runProgram("-iphone -autoplay -fixedstep -nodraw -frames 1500", home.string());
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("gameClientLocal_Zarvo: MainMenu")) << run.output;
    for (const fs::path& pipe : pipes) {
        EXPECT_NE(std::string::npos, run.output.find("\"" + pipe.string() + "\" is not a regular file")) << pipe;
        EXPECT_TRUE(fs::is_fifo(pipe.string() + ".damaged")) << pipe << ": set aside as it was";
        EXPECT_FALSE(fs::is_fifo(pipe)) << pipe << ": still in the file's place";
    }
    for (const std::string& told : std::vector<std::string> {"A damaged file is kept as notices.gvf.damaged.",
             "A damaged file is kept as gamecenter.txt.damaged.",
             "The saved game was damaged and is kept as savegames/adventure_zarvo_2/1.sav.damaged",
             "The settings were damaged and are kept as " + settings + ".damaged"})
        EXPECT_EQ(1u, countOf(run.output, "the player is told: \"" + told)) << told << " in\n" << run.output;

    // The next start finds every file in its place, and nothing to tell: a
    // notice would be on the screen from its first frame, and the main menu,
    // where the saved game is looked at, comes about 160 frames in.
    const ProgramRun again = runProgram("-iphone -fixedstep -nodraw -frames 300", home.string());
    ASSERT_EQ(0, again.exitCode) << again.output;
    EXPECT_EQ(std::string::npos, again.output.find("the player is told")) << again.output;
    EXPECT_EQ(std::string::npos, again.output.find("is not a regular file")) << again.output;
    EXPECT_NE(std::string::npos, again.output.find("gameClientLocal_Zarvo: MainMenu")) << again.output;
}

}  // namespace
