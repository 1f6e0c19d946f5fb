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

// Where the name index of each group below the document's own lies in the
// bytes of a binary GVF file as the writer lays it out (values, groups and
// their ends only), in the order of the file.
inline std::vector<size_t> groupNameIndexFields(const std::string& bytes)
{
    auto u32 = [&bytes](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0 && at + i < bytes.size(); --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    std::vector<size_t> fields;
    const std::vector<size_t> table = nameTableLengthFields(bytes);
    if (table.empty() || bytes.size() < 8)
        return fields;
    const unsigned width = static_cast<unsigned char>(bytes[7]);
    size_t at = table.back() + (table.size() > 1 ? 4 + u32(table.back()) : 4) + 8;
    while (at < bytes.size()) {
        const unsigned char record = static_cast<unsigned char>(bytes[at++]);
        if (record == 0x11) {
            fields.push_back(at);
            at += 8;
        } else if (record == 0x13) {
            const unsigned char type = static_cast<unsigned char>(bytes[at + 4]);
            at += 5;
            if (type == 9 || type == 11) {
                at += 4 + u32(at);
                continue;
            }
            const uint32_t count = width == 1 ? static_cast<unsigned char>(bytes[at])
                : width == 2                  ? (u32(at) & 0xFFFF)
                                              : u32(at);
            at += width;
            static const size_t sizes[] = {1, 4, 4, 4, 8};
            if (type <= 4)
                at += sizes[type] * (count >= 2 ? count : 1);
            else if (count < 2 && type != 10)
                at += 4 + u32(at);
        } else if (record != 0x12) {
            return std::vector<size_t>();  // not laid out as the writer does
        }
    }
    return fields;
}
