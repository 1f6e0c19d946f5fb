#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Root reads and writes every file whatever its mode: to meet the player's
// files as a player without the right does, the program runs as nobody,
// through a script in folder. → the program to run (the program itself when
// the test is not root), or empty when setpriv is not there to do it.
inline std::filesystem::path programAsNobody(const std::filesystem::path& folder, const std::string& programPath)
{
    namespace fs = std::filesystem;
    if (geteuid() != 0)
        return programPath;
    if (std::system("command -v setpriv > /dev/null") != 0)
        return fs::path();
    const fs::path program(programPath);
    const fs::path script = folder / "zarvo2";
    fs::create_directories(folder);
    std::ofstream(script) << "#!/bin/sh\ncd '" << program.parent_path().string()
                          << "' && exec setpriv --reuid=65534 --regid=65534 --clear-groups ./"
                          << program.filename().string() << " \"$@\"\n";
    fs::permissions(script,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
            fs::perms::others_exec);
    return script;
}
