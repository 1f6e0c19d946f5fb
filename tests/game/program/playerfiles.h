#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Reading and damaging the player's files around a run of the program, and
// counting the pictures it wrote.
inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeText(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes of a binary GVF file with one bit of a name in its name table
// flipped (every value or group of that name then reads under another);
// empty when the name is not there.
inline std::string withNameBitFlipped(std::string bytes, const std::string& name, size_t index, char mask)
{
    const char length[4] = {static_cast<char>(name.size()), 0, 0, 0};
    const size_t at = bytes.find(std::string(length, 4) + name);
    if (at == std::string::npos || index >= name.size())
        return std::string();
    bytes[at + 4 + index] ^= mask;
    return bytes;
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
