#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// The program run on a disk that fails as the test says: the failio library
// is preloaded with the given variables (FAILIO_READ, FAILIO_READ_AFTER,
// FAILIO_HOLD, FAILIO_HELD: see tests/failio/failio.c), through a script in
// folder. → the program to run. The sanitizers' runtime need not come first
// in the program's libraries for this.
inline std::filesystem::path programOnFailingDisk(
    const std::filesystem::path& folder, const std::string& variables, const std::string& programPath = ZARVO2_PROGRAM)
{
    namespace fs = std::filesystem;
    const fs::path program(programPath);
    const fs::path script = folder / "zarvo2";
    fs::create_directories(folder);
    std::ofstream(script) << "#!/bin/sh\ncd '" << program.parent_path().string()
                          << "' && exec env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
                          << "LD_PRELOAD='" << FAILIO_LIBRARY << "' " << variables << " ./"
                          << program.filename().string() << " \"$@\"\n";
    fs::permissions(script,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
            fs::perms::others_exec);
    return script;
}
