// The player's file read as text (the gvf tool converts it) and the wins it
// counts for each level.
#pragma once

#include <cstdlib>
#include <filesystem>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game/program/filebytes.h"

// The text form of the one profile in the documents folder; empty while
// there is none. Tests poll it while the program runs: the tool converts
// it again only when its bytes changed.
inline std::string profileText(const std::filesystem::path& home, const std::filesystem::path& scratch)
{
    static std::string s_bytes, s_text;
    std::error_code ec;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(home / "profiles", ec)) {
        if (entry.path().extension() != ".gvf" || entry.path().filename() == "profiles.gvf")
            continue;
        const std::string bytes = readFileBytes(entry.path());
        if (!bytes.empty() && bytes == s_bytes)
            return s_text;
        const std::filesystem::path text = scratch / "profile.txt";
        const std::string convert = std::string("'") + GVF_TOOL + "' text '" + entry.path().string() + "' '" +
            text.string() + "' > /dev/null 2>&1";
        if (std::system(convert.c_str()) != 0)
            return {};
        s_bytes = bytes;
        s_text = readFileBytes(text);
        return s_text;
    }
    return {};
}

// Every value of the "Wins = [ ... ]" arrays, in the file's order: one per
// level of a stage.
inline std::vector<long> levelWins(const std::string& profile)
{
    std::vector<long> wins;
    const std::regex line("\\bWins = \\[([^\\]]*)\\]");
    for (std::sregex_iterator it(profile.begin(), profile.end(), line), end; it != end; ++it) {
        std::istringstream values((*it)[1].str());
        for (std::string value; std::getline(values, value, ',');)
            wins.push_back(std::strtol(value.c_str(), nullptr, 10));
    }
    return wins;
}

// The ids of the adventure's maps, one a level.
const int kFirstAdventureMap = 51, kLastAdventureMap = 75;

// The adventure's maps a player's file (its text form) does not mark
// reached, each with a space before it.
inline std::string mapsNotReached(const std::string& player)
{
    std::string missing;
    for (int map = kFirstAdventureMap; map <= kLastAdventureMap; ++map) {
        std::smatch group;
        const std::regex stats("MapStats_" + std::to_string(map) + "\\s*\\{([^}]*)\\}");
        if (!std::regex_search(player, group, stats) || group[1].str().find("U = true") == std::string::npos)
            missing += " " + std::to_string(map);
    }
    return missing;
}
