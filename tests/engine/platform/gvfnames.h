#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Where the name table's count and each name's length field lie in the
// bytes of a binary GVF file, count first.
inline std::vector<size_t> nameTableLengthFields(const std::string& bytes)
{
    auto u32 = [&bytes](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    std::vector<size_t> fields;
    const size_t countAt = 8;
    if (bytes.size() < countAt + 4)
        return fields;
    fields.push_back(countAt);
    const uint32_t count = u32(countAt);
    for (size_t at = countAt + 4, i = 0; i < count && at + 4 <= bytes.size(); ++i, at += 4 + u32(at))
        fields.push_back(at);
    return fields;
}

// The bytes with one bit of the 32-bit field at at flipped.
inline std::string withBitFlipped(std::string bytes, size_t at, int bit)
{
    bytes[at + bit / 8] = static_cast<char>(bytes[at + bit / 8] ^ (1 << (bit % 8)));
    return bytes;
}
