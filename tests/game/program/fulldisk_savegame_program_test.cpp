// A disk that fills up during play: the saves every few seconds fail, the
// player is told once by the strip on the screen, the game goes on, and
// every file the player had stays as it was. The documents folder is a small
// file system of the test's own, filled before the start (a private mount
// namespace, so nothing outside the test sees it).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/game/program/autoplayscript.h"
#include "tests/game/program/levelwins.h"
#include "tests/game/program/playedhome.h"
#include "tests/game/program/playerfiles.h"
#include "tests/game/program/programpictures.h"
#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

// Every file under a folder by its relative path, with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = readText(entry.path());
    return files;
}

bool canMountPrivately(const fs::path& point)
{
    const std::string command = "unshare --mount --map-root-user sh -c 'mount -t tmpfs -o size=64k tmpfs \"" +
        point.string() + "\"' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A documents folder (home) that the program runs on from a small disk of
// its own (disk, in a private mount namespace), filled up before the start.
class ProgramFullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string root = (fs::temp_directory_path() / "fulldisk-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&root[0]));
        base = root;
        for (const fs::path& folder : {home, disk, after, pictures})
            fs::create_directory(base / folder);
        if (!canMountPrivately(base / disk))
            GTEST_SKIP() << "no private mount namespace here";
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    fs::path at(const fs::path& folder) const { return base / folder; }

    // Runs the program on a copy of home on the full disk, with pictures;
    // what the disk holds at the end is copied to after before the mount goes.
    // When roomOnce is given, the disk has room again as soon as the
    // program's output holds that line as many times as asked. → the exit
    // status, with the output.
    // Room comes back once the log holds every line of roomAfter (never
    // when it is empty).
    int runOnFullDisk(
        const std::string& arguments, std::string* output, const std::vector<std::string>& roomAfter = {}) const
    {
        std::string missing;  // true while a line is not yet in the log
        for (const std::string& line : roomAfter)
            missing += std::string(missing.empty() ? "" : " || ") + "! grep -qF '" +
                std::regex_replace(line, std::regex("'"), "'\\''") + "' '" + (base / "program.log").string() + "'";
        const fs::path program(ZARVO2_PROGRAM);
        const std::string diskPath = at(disk).string();
        const std::string log = (base / "program.log").string();
        const std::string script = "set -e\n"
                                   "mount -t tmpfs -o size=1m tmpfs '" +
            diskPath +
            "'\n"
            "cp -r '" +
            at(home).string() + "/.' '" + diskPath +
            "/'\n"
            "dd if=/dev/zero of='" +
            diskPath +
            "/filler' bs=4k 2>/dev/null || true\n"
            "cd '" +
            program.parent_path().string() +
            "'\n"
            "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ZARVO2_HOME='" +
            diskPath + "' timeout " + std::to_string(kProgramTimeout) + " ./" + program.filename().string() + " " +
            arguments + " -screenshots '" + at(pictures).string() + "' > '" + log +
            "' 2>&1 &\n"
            "program=$!\n" +
            (missing.empty() ? std::string()
                             : "while kill -0 $program 2>/dev/null && { " + missing +
                        "; }; do sleep 0.05; done\n"
                        "rm -f '" +
                        diskPath + "/filler'\n") +
            "status=0\n"
            "wait $program || status=$?\n"
            "cat '" +
            log +
            "'\n"
            "rm -f '" +
            diskPath +
            "/filler'\n"
            "cp -r '" +
            diskPath + "/.' '" + at(after).string() +
            "/'\n"
            "exit $status\n";
        const fs::path scriptPath = base / "fulldisk.sh";
        std::ofstream(scriptPath) << script;
        const std::string command = "unshare --mount --map-root-user sh '" + scriptPath.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        char buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            output->append(buffer, got);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path base;
    const fs::path home = "home", disk = "disk", after = "after", pictures = "pictures";
};

TEST_F(ProgramFullDisk, SavesThatFailDuringPlayAreToldOnceAndTheOldFilesStayWhole)
{
    // A player with a profile and a game in play.
    ASSERT_FALSE(copyOfPlayedHome(1500, at(home)).empty());
    ASSERT_TRUE(fs::exists(at(home) / "savegames" / "adventure_zarvo_2" / "1.sav"));
    fs::remove(at(home) / "game.html");  // the log is written anew
    const std::map<std::string, std::string> before = filesUnder(at(home));

    // The same folder on a disk with no room left; the program resumes the
    // game and plays on while every save fails.
    std::string output;
    ASSERT_EQ(0, runOnFullDisk("-iphone -autoplay -fixedstep -nodraw -frames 2400", &output)) << output;

    EXPECT_NE(std::string::npos, output.find("gameClientLocal_Zarvo: GameResume")) << "the game went on: " << output;
    EXPECT_NE(std::string::npos, output.find("the disk is full; the old save is kept")) << output;
    EXPECT_EQ(1, countPictures(at(pictures), "_savegame_notice.png")) << "told once, though every save failed";
    EXPECT_GE(countPictures(at(pictures), ".png"), 4) << "the pictures went on past the notice";

    const std::map<std::string, std::string> left = filesUnder(at(after));
    for (const auto& [name, bytes] : before) {
        const auto found = left.find(name);
        ASSERT_NE(left.end(), found) << name << " is gone";
        EXPECT_TRUE(found->second == bytes) << name << " changed";
    }
    for (const auto& [name, bytes] : left)
        EXPECT_TRUE(before.count(name) || name == "game.html") << "a new file on the full disk: " << name;
}

// The very first start on a full disk: nothing can be written, not even the
// empty preferences; the game starts on its defaults, tells the player that
// progress cannot be saved, and plays.
TEST_F(ProgramFullDisk, TheFirstStartOnAFullDiskPlaysAndTellsThePlayer)
{
    // Closed on the stage map: the frames only bound a run that went astray.
    const fs::path scriptPath = base / "tomap.gvf";
    std::ofstream(scriptPath) << closingAt(shippedScript("adventure.gvf"), {"StageMap_Adventure"});
    std::string output;
    ASSERT_EQ(0,
        runOnFullDisk(
            "-iphone -autoplay -autoplay-script '" + scriptPath.string() + "' -fixedstep -nodraw -frames 900", &output))
        << output;
    EXPECT_LT(ranFrames(output), 900) << "not closed on the map";
    EXPECT_EQ(std::string::npos, output.find("Failed to load preferences")) << output;
    EXPECT_NE(std::string::npos, output.find("cannot be created (the disk is full); the settings are not kept"))
        << output;
    EXPECT_NE(
        std::string::npos, output.find("the player is told: \"Your progress could not be saved: the disk is full\""))
        << output;
    EXPECT_NE(std::string::npos, output.find("gameClientLocal_Zarvo: StageMap_Adventure"))
        << "the game went on: " << output;
    EXPECT_EQ(1, countPictures(at(pictures), "_savegame_notice.png")) << "told once, though every write failed";
}

// The longest run, in a suite of its own beside the one above.
class ProgramFullDiskWin : public ProgramFullDisk { };

// Level 1-1 is won while the disk is full: its own save fails, and so do
// the saves between the levels; as 1-2's play begins there is room again.
// The writer's saves in 1-2 carry the win and are written, so the player's
// file keeps it once one is; Save and quit, the main menu, a new game, and
// 1-1 won again: the player's file counts two wins of 1-1.
TEST_F(ProgramFullDiskWin, AWinWhoseSaveFailedIsKeptByALaterSaveAndCountsBesideTheNextWin)
{
    // A player whose levels end at their first match, with no game yet, and
    // the settings a start writes.
    writeOnePlayer(at(home), kNoHelpAndLevelsEndAtTheFirstMatch);
    writeSoundOff(at(home));
    const ProgramRun first = runProgram("-iphone -fixedstep -nodraw -frames 60", at(home).string());
    ASSERT_EQ(0, first.exitCode) << first.output;
    ASSERT_FALSE(profileText(at(home), base).empty()) << first.output;

    // The default script; a second into 1-2's play, the game menu's Save
    // and quit, to the main menu, and a new game in place of the saved one;
    // the program closes once 1-1 is won again. The frames only bound a run
    // that went astray.
    std::string script =
        std::regex_replace(readText(fs::path(ZARVO_SOURCE_DIR) / "data" / "scripts" / "autoplay" / "adventure.gvf"),
            std::regex("StateNode ContinueGame\\s*\\{[^}]*\\}\\s*\\}"), "") +
        node("ContinueGame", {{"Trigger", "NewGame", 1.0}}) +
        node("Client_Play", {kToTheNextVisit, {"Command", "Menu", 1.0}, {"Command", "Nothing", 100000.0}}) +
        node("GameMenu", {{"Trigger", "SaveQuit", 1.0}}) + node("QuitGame", {{"Trigger", "MainMenu", 1.0}});
    script = withNodeOf(script, "Client_LevelComplete", {{"Trigger", "OK", 1.5, true}, {"Command", "Close", 0.5}});
    const fs::path scriptPath = base / "savequit.gvf";
    std::ofstream(scriptPath) << script;
    std::string output;
    ASSERT_EQ(0,
        runOnFullDisk("-iphone -autoplay-script '" + scriptPath.string() + "' -seed 1 -fixedstep -nodraw -frames 6000",
            &output, {"the save of level 1-1's win failed", "init_loadLevelCb(): level 1-2."}))
        << tail(output);

    EXPECT_LT(ranFrames(output), 6000) << "not closed at the second win";
    EXPECT_TRUE(reachedInOrder(programScreens(output),
        {"Client_Play", "Client_LevelComplete", "Client_Play", "GameMenu", "QuitGame", "MainMenu", "ContinueGame",
            "DifficultySelect", "Client_Play", "Client_LevelComplete"}))
        << tail(output);
    EXPECT_NE(std::string::npos, output.find("the save of level 1-1's win failed")) << tail(output);
    EXPECT_NE(std::string::npos, output.find("saved with the win of level 1-1")) << "a later save carried it";
    const std::vector<long> wins = levelWins(profileText(at(after), base));
    ASSERT_FALSE(wins.empty()) << tail(output);
    EXPECT_EQ(2, wins.front()) << "1-1 won twice: " << tail(output);
}

}  // namespace
