#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs the program headless in its build folder (beside its archives), with
// a documents folder of its own when home is given; the time limit turns a
// hang into a failure. Another copy of the program runs on the archives
// beside it.
// A loaded machine slows a sanitized run tenfold; only a hang takes this long.
const int kProgramTimeout = 600;

inline ProgramRun runProgram(const std::string& arguments, const std::string& home, int timeoutSeconds = kProgramTimeout,
                             const std::string& programPath = ZARVO2_PROGRAM)
{
    const std::filesystem::path program(programPath);
    const std::string command = "cd '" + program.parent_path().string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen" +
                                (home.empty() ? "" : " ZARVO2_HOME='" + home + "'") + " timeout " +
                                std::to_string(timeoutSeconds) + " ./" + program.filename().string() + " " +
                                arguments + " 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The client's screens in the order a run reached them, as its log names
// them ("gameClientLocal_Zarvo: <state>", perhaps coloured).
inline std::vector<std::string> programScreens(const std::string& output)
{
    std::vector<std::string> screens;
    const std::regex line("gameClientLocal_Zarvo: (?:\\x1b\\[[0-9;]*m)*([A-Za-z_]+)");
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
        screens.push_back((*it)[1].str());
    return screens;
}

// A copy of the program in folder whose data archive is packed from the data
// folder given (the game's own data, changed by a test) with the game's
// generated art; the language archives are the game's.
inline bool packProgramCopy(const std::filesystem::path& data, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const fs::path built = fs::path(ZARVO2_PROGRAM).parent_path();
    fs::create_directories(folder);
    fs::create_directory_symlink(built / "locale", folder / "locale");
    fs::copy_file(built / "info.gvf", folder / "info.gvf");
    fs::copy_file(ZARVO2_PROGRAM, folder / "zarvo2");
    const std::string pack = std::string("'") + QZZ_TOOL + "' pack '" + data.string() + "' '" +
                             (folder / "data.qzz").string() + "' --also '" + ZARVO_BINARY_DIR +
                             "/data_gen/data' --prefix data/ --exclude CMakeLists.txt --exclude README.md"
                             " --store '*.png' --store '*.jpg' --store '*.ogg' > /dev/null 2>&1";
    return std::system(pack.c_str()) == 0;
}

// The first player's profile as GVF text, converted by the gvf tool into a
// file in scratch; empty when there is none.
inline std::string programProfileText(const std::filesystem::path& home, const std::filesystem::path& scratch)
{
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(home / "profiles")) {
        const fs::path text = scratch / "profile.txt";
        const std::string convert = std::string("'") + GVF_TOOL + "' text '" + entry.path().string() + "' '" +
                                    text.string() + "' > /dev/null 2>&1";
        if (std::system(convert.c_str()) != 0)
            return {};
        std::ifstream in(text);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    return {};
}
