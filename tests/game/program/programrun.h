#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

inline ProgramRun runProgram(const std::string& arguments, const std::string& home,
    int timeoutSeconds = kProgramTimeout, const std::string& programPath = ZARVO2_PROGRAM)
{
    const std::filesystem::path program(programPath);
    const std::string command = "cd '" + program.parent_path().string() +
        "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen" +
        (home.empty() ? "" : " ZARVO2_HOME='" + home + "'") + " timeout " + std::to_string(timeoutSeconds) + " ./" +
        program.filename().string() + " " + arguments + " 2>&1";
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

// The bytes of a file; empty when it does not open.
inline std::string readProgramFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of the program in folder, with the built language archives and
// identity beside it and a data archive packed from data (a folder shaped
// like the source's data/) with the generated art. → whether it was packed.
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
