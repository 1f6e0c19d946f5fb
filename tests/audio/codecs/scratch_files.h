/*
 * Writes a byte vector to disk unchanged, for tests that need a real file; binary mode prevents
 * newline translation.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "banks/scratch_dir.h"

namespace codectest {

inline void saveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace codectest
