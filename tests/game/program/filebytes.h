#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// The bytes of a file; empty when it does not open. Read in blocks: tests
// poll growing logs many times a second, and a character at a time cost
// them more than the program they watched.
inline std::string readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[65536];
    while (in.read(block, sizeof(block)) || in.gcount() > 0)
        bytes.append(block, static_cast<size_t>(in.gcount()));
    return bytes;
}
