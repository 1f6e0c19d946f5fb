#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/engine/platform/gvfnames.h"
#include "tests/game/program/filebytes.h"

// Reading and damaging the player's files around a run of the program, and
// counting the pictures it wrote.
inline std::string readText(const std::filesystem::path& path)
{
    return readFileBytes(path);
}

// How often part occurs in text, overlaps counted.
inline size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

inline void writeText(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A documents folder whose one player, "Player" (id 1, the current one),
// plays the second level set; body is the rest of the player's own file
// (its values and groups, indented), everything else takes its defaults.
// Tests start from it where autoplaying to the same state would cost a run.
inline void writeOnePlayer(const std::filesystem::path& home, const std::string& body)
{
    std::filesystem::create_directories(home / "profiles");
    writeText(home / "profiles.gvf", "CurrentId = 1\n\nProfile\n{\n   Name = T( \"Player\" )\n   Id = 1\n}\n");
    writeText(home / "profiles" / "1.gvf", "Zarvo1_Profile\n{\n   Enabled = true\n   LevelSet = 2\n" + body + "}\n");
}

// The body of a player (for writeOnePlayer) whose levels each end at their
// first match: a run walks a level in a few seconds of play where the
// level's own length takes a minute. For runs that look at what follows a
// level, not at its play.
const char* const kLevelsEndAtTheFirstMatch = "   Cheats\n   {\n      SuperEasyMode = true\n   }\n";
// The same, with no help before the first game.
const std::string kNoHelpAndLevelsEndAtTheFirstMatch =
    std::string("   DontShowHelp = true\n") + kLevelsEndAtTheFirstMatch;

// Settings that keep the sound layer from starting (on false), for runs that
// look at saves, wins and screens, not at sound: mixing and decoding cost
// some 40 % of a headless run's processor time under the sanitizers.
// Settings a run already wrote keep the rest of what they hold.
inline void writeSound(const std::filesystem::path& home, bool on)
{
    std::filesystem::create_directories(home);
    const std::filesystem::path path = home / "game.prefs.gvf";
    std::string settings = readText(path);
    const std::string value = on ? "true" : "false";
    for (const std::string eol : {"\r\n", "\n"}) {
        const std::string group = "Sound" + eol + "{" + eol + "   Enable = ";
        const size_t at = settings.find(group);
        if (at == std::string::npos)
            continue;
        const size_t from = at + group.size(), end = settings.find(eol, from);
        settings.replace(from, end == std::string::npos ? end : end - from, value);
        writeText(path, settings);
        return;
    }
    writeText(path, settings + (settings.empty() ? "" : "\n") + "Sound\n{\n   Enable = " + value + "\n}\n");
}

inline void writeSoundOff(const std::filesystem::path& home)
{
    writeSound(home, false);
}

// The player's adventure record in the second level set, holding lines.
inline std::string adventureRecord(const std::string& lines)
{
    return "   Zarvo1_Adventure_Zarvo2\n   {\n" + lines + "   }\n";
}

// The bytes of a binary GVF file with one bit of a name in its name table
// flipped (every value or group of that name then reads under another);
// empty when the name is not there.
inline std::string withNameBitFlipped(const std::string& bytes, const std::string& name, size_t index, char mask)
{
    if (index >= name.size())
        return std::string();
    std::string flipped = name;
    flipped[index] ^= mask;
    return withTableName(bytes, name, flipped);
}

// Files in the folder whose names end in suffix.
inline int countPictures(const std::filesystem::path& folder, const std::string& suffix)
{
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            ++count;
    }
    return count;
}
