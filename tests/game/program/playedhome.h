#pragma once

// Folders that many program tests start from, made once for all of them and
// not once per test process (a program run costs seconds under the
// sanitizers): a documents folder as a first start leaves it (the program
// autoplayed for some frames from an empty folder: the player, the
// settings, the list of players, a saved adventure once the frames reach
// the first level's play), or one a test makes its own way. They are kept in
// the build folder beside a stamp of the programs that made them. Tests copy
// them and never write into them.
//
//   const fs::path home = copyOfPlayedHome(1500, scratch / "home");
//   ASSERT_FALSE(home.empty());
//   const fs::path mine = madeOnce("mine", [](const fs::path& folder) { ...; return made; });
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/game/program/filebytes.h"
#include "tests/game/program/programasnobody.h"
#include "tests/game/program/programrun.h"

// A file's size and time of change.
inline std::string fileStamp(const char* path)
{
    struct stat st = {};
    if (::stat(path, &st) != 0)
        return {};
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec) + "\n";
}

// The folder "<name>" made by make(folder) once for every test process of
// this build (of the program and of the tests, either rebuilt makes it
// again), kept in the build folder; empty when make failed. make gets an
// empty folder of its own and returns whether it made it. Test processes
// running at once wait on a lock for the one that makes it.
template <typename Make> std::filesystem::path madeOnce(const std::string& name, Make make)
{
    namespace fs = std::filesystem;
    const fs::path folders = fs::path(ZARVO_BINARY_DIR) / "tests" / "made-once";
    const fs::path folder = folders / name;
    std::error_code ec;
    fs::create_directories(folders, ec);
    const int lock = ::open((folder.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        return {};
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) { }
    const fs::path stampFile = folder.string() + ".stamp";
    // The data archive is rebuilt without the program when only the data
    // changed: a folder played on the old data is stale too.
    const std::string program = fileStamp(ZARVO2_PROGRAM), tests = fileStamp("/proc/self/exe");
    const std::string stamp =
        program + tests + fileStamp((fs::path(ZARVO2_PROGRAM).parent_path() / "data.qzz").c_str());
    bool made = !program.empty() && !tests.empty() && readFileBytes(stampFile) == stamp && fs::is_directory(folder);
    if (!made && !program.empty() && !tests.empty()) {
        fs::remove(stampFile, ec);
        fs::remove_all(folder, ec);
        const fs::path making = folder.string() + ".new";
        fs::remove_all(making, ec);
        fs::create_directories(making, ec);
        if (make(making)) {
            fs::rename(making, folder, ec);
            made = !ec;
            if (made)
                std::ofstream(stampFile, std::ios::trunc) << stamp;
        }
    }
    ::close(lock);
    return made ? folder : fs::path();
}

// The documents folder after "-iphone -autoplay -fixedstep -nodraw -frames
// <frames>" from an empty one (without -iphone when phone is false: the
// tablet's layout); empty when the program failed. The run's output is in
// "<folder>.log" beside it.
inline std::filesystem::path playedHome(int frames, bool phone = true)
{
    const std::string name = std::string(phone ? "played-" : "played-tablet-") + std::to_string(frames);
    return madeOnce(name, [&](const std::filesystem::path& home) {
        const ProgramRun run = runProgram(
            std::string(phone ? "-iphone " : "") + "-autoplay -fixedstep -nodraw -frames " + std::to_string(frames),
            home.string());
        std::ofstream(home.parent_path() / (name + ".log"), std::ios::trunc) << run.output;
        return run.exitCode == 0;
    });
}

// A copy of from at to (a new or an empty folder); empty when from is.
inline std::filesystem::path copyOfFolder(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (from.empty())
        return {};
    std::error_code ec;
    std::filesystem::create_directories(to, ec);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
    return ec ? std::filesystem::path() : to;
}

// A copy of the played folder at to (a new or an empty folder); empty
// when there is none to copy.
inline std::filesystem::path copyOfPlayedHome(int frames, const std::filesystem::path& to, bool phone = true)
{
    return copyOfFolder(playedHome(frames, phone), to);
}

// What the program wrote as it played the folder above; empty when there
// is no such folder.
inline std::string playedHomeOutput(int frames, bool phone = true)
{
    const std::filesystem::path home = playedHome(frames, phone);
    return home.empty() ? std::string() : readFileBytes(home.string() + ".log");
}

// The name of the settings file in a documents folder ("<name>.prefs.gvf");
// empty when there is none.
inline std::string settingsFileName(const std::filesystem::path& home)
{
    std::error_code ec;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(home, ec))
        if (entry.path().filename().string().find(".prefs.gvf") != std::string::npos)
            return entry.path().filename().string();
    return {};
}

// A suite's own folder below the temporary folder, which everyone may enter
// and write (the program may run as nobody there): a copy of the played
// folder in "whole", the program to run (as nobody when the test is root),
// and the settings file's name.
struct PlayersFolder {
    std::filesystem::path base;
    std::filesystem::path whole;
    std::filesystem::path program;  // empty when it cannot run as nobody
    std::string settingsName;

    // Made for a suite's SetUpTestSuite: → whether it was.
    bool make(const std::string& name, int frames)
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!mkdtemp(&pattern[0]))
            return false;
        base = pattern;
        fs::permissions(base, fs::perms::all, fs::perm_options::add);
        whole = copyOfPlayedHome(frames, base / "whole");
        if (whole.empty())
            return false;
        settingsName = settingsFileName(whole);
        program = programAsNobody(base / "asnobody", ZARVO2_PROGRAM);
        return !settingsName.empty();
    }

    // For TearDownTestSuite: every folder opened again, and all of it gone.
    void remove() const
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (base.empty())
            return;
        fs::permissions(base, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base, ec))
            if (entry.is_directory())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base, ec);
    }
};
