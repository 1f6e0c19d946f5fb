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

#include "tests/game/program/programrun.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

int countPictures(const fs::path& folder, const std::string& suffix)
{
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            ++count;
    }
    return count;
}

bool canMountPrivately(const fs::path& point)
{
    const std::string command = "unshare --mount --map-root-user sh -c 'mount -t tmpfs -o size=64k tmpfs \"" +
                                point.string() + "\"' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(ProgramFullDisk, SavesThatFailDuringPlayAreToldOnceAndTheOldFilesStayWhole)
{
    std::string root = (fs::temp_directory_path() / "fulldisk-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&root[0]));
    const fs::path base(root);
    const fs::path home = base / "home", disk = base / "disk", after = base / "after", pictures = base / "pictures";
    for (const fs::path& folder : {home, disk, after, pictures})
        fs::create_directory(folder);
    if (!canMountPrivately(disk)) {
        fs::remove_all(base);
        GTEST_SKIP() << "no private mount namespace here";
    }

    // A player with a profile and a game in play.
    const ProgramRun first = runProgram("-iphone -autoplay -fixedstep -frames 1500", home.string());
    ASSERT_EQ(0, first.exitCode) << first.output;
    ASSERT_TRUE(fs::exists(home / "savegames" / "adventure_zarvo_2" / "1.sav")) << first.output;
    fs::remove(home / "game.html");  // the log is written anew
    const std::map<std::string, std::string> before = filesUnder(home);

    // The same folder on a disk with no room left; the program resumes the
    // game and plays on while every save fails. What the disk holds at the
    // end is copied out before the mount goes.
    const fs::path program(ZARVO2_PROGRAM);
    const std::string script = "set -e\n"
                               "mount -t tmpfs -o size=1m tmpfs '" + disk.string() + "'\n"
                               "cp -r '" + home.string() + "/.' '" + disk.string() + "/'\n"
                               "dd if=/dev/zero of='" + disk.string() + "/filler' bs=4k 2>/dev/null || true\n"
                               "cd '" + program.parent_path().string() + "'\n"
                               "status=0\n"
                               "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen ZARVO2_HOME='" +
                               disk.string() + "' timeout " + std::to_string(kProgramTimeout) + " ./" +
                               program.filename().string() + " -iphone -autoplay -fixedstep -frames 2400 " +
                               "-screenshots '" + pictures.string() + "' || status=$?\n"
                               "rm -f '" + disk.string() + "/filler'\n"
                               "cp -r '" + disk.string() + "/.' '" + after.string() + "/'\n"
                               "exit $status\n";
    const fs::path scriptPath = base / "fulldisk.sh";
    std::ofstream(scriptPath) << script;
    const std::string command = "unshare --mount --map-root-user sh '" + scriptPath.string() + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        output.append(buffer, got);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    EXPECT_NE(std::string::npos, output.find("gameClientLocal_Zarvo: GameResume")) << "the game went on: " << output;
    EXPECT_NE(std::string::npos, output.find("the disk is full; the old save is kept")) << output;
    EXPECT_EQ(1, countPictures(pictures, "_savegame_notice.png")) << "told once, though every save failed";
    EXPECT_GE(countPictures(pictures, ".png"), 4) << "the pictures went on past the notice";

    const std::map<std::string, std::string> left = filesUnder(after);
    for (const auto& [name, bytes] : before) {
        const auto found = left.find(name);
        ASSERT_NE(left.end(), found) << name << " is gone";
        EXPECT_TRUE(found->second == bytes) << name << " changed";
    }
    for (const auto& [name, bytes] : left)
        EXPECT_TRUE(before.count(name) || name == "game.html") << "a new file on the full disk: " << name;
    std::error_code ec;
    fs::remove_all(base, ec);
}

}  // namespace
