#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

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
