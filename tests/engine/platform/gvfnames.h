#pragma once

#include <string>

// The bytes of a binary GVF file with the name from in its name table turned
// into to, of the same length (every value or group of that name then reads
// under the other); "" when the name is not there.
inline std::string withTableName(std::string bytes, const std::string& from, const std::string& to)
{
    const char length[4] = {static_cast<char>(from.size()), 0, 0, 0};
    const size_t at = bytes.find(std::string(length, 4) + from);
    if (at == std::string::npos || to.size() != from.size())
        return std::string();
    bytes.replace(at + 4, to.size(), to);
    return bytes;
}
