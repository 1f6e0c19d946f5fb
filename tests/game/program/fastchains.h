// A copy of the program whose chains rush to their ends, for tests that need
// games to be lost within few frames.
#pragma once

#include <filesystem>
#include <fstream>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <sstream>
#include <string>

#include "tests/game/program/playedhome.h"
#include "tests/game/program/programrun.h"

// The program with every difficulty's chains at pace times their own, in
// folder. → whether it was packed.
inline bool packFastChains(
    const std::filesystem::path& scratch, const std::filesystem::path& folder, const std::string& pace = "6.0")
{
    namespace fs = std::filesystem;
    const fs::path data = scratch / ("data-" + pace);
    fs::copy(fs::path(ZARVO_SOURCE_DIR) / "data", data, fs::copy_options::recursive);
    fs::remove_all(data / "locale");
    std::ifstream in(data / "levels" / "difficulty.gvf");
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::ofstream(data / "levels" / "difficulty.gvf", std::ios::trunc)
        << std::regex_replace(text.str(), std::regex("\\bSpeedScale = [0-9.]+"), "SpeedScale = " + pace);
    return packProgramCopy(data, folder);
}

// The program above, packed once for every test process of this build
// (they only run it): packing the art takes seconds. → the program's path,
// empty when it could not be packed.
inline std::filesystem::path fastChainsProgram(const std::string& pace = "6.0")
{
    const std::filesystem::path packed = madeOnce("fast-chains-" + pace, [&](const std::filesystem::path& folder) {
        const bool made = packFastChains(folder, folder / "run", pace);
        std::error_code ec;
        std::filesystem::remove_all(folder / ("data-" + pace), ec);
        return made;
    });
    return packed.empty() ? std::filesystem::path() : packed / "run" / "zarvo2";
}
