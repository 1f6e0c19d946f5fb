#pragma once

// Runs one of the level tools' scripts (tools/levels) and keeps what it
// printed, for the tests that check the shipped maps with the tools' own
// checks.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/game/program/filebytes.h"

struct ToolRun {
    int status;
    std::string output;
};

inline ToolRun runTool(const std::string& tool, const std::string& arguments)
{
    namespace fs = std::filesystem;
    const fs::path out = fs::temp_directory_path() / ("zarvo2-tool-" + std::to_string(getpid()) + "-" + tool + ".txt");
#ifdef ZARVO_TOOL_PYTHON
    const std::string python = ZARVO_TOOL_PYTHON;  // the build's, with the tools' modules
#else
    const std::string python = "python3";
#endif
    const std::string command = python + " '" + (fs::path(ZARVO_SOURCE_DIR) / "tools/levels" / tool).string() + "' " +
        arguments + " > '" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::string text = readFileBytes(out);
    fs::remove(out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}
