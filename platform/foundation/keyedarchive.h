#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace pf {

// The one archive format of the clients' objects. An object archives itself
// as a dictionary of named values; this class turns a value into bytes and
// back.
//
// Layout, all numbers big-endian:
//   "ZKAR"  u16 version (1)  value
//   value = u8 tag, then by tag:
//     0 null | 1 false | 2 true | 3 int64 | 4 double (IEEE 754 bits as u64)
//     5 text: u32 length, UTF-8 bytes | 6 data: u32 length, bytes
//     7 date: double seconds since 1970 | 8 array: u32 count, values
//     9 dictionary: u32 count, then count × (u32 length, UTF-8 key, value),
//       keys unique
// Decoding checks every length against what is left, refuses unknown tags,
// nesting beyond 64 levels, duplicate keys and trailing bytes.
class KeyedArchive {
public:
    static const uint16_t kVersion = 1;

    static std::vector<uint8_t> encode(const Value& root);
    static bool decode(const std::vector<uint8_t>& bytes, Value& root);

    // Writes through a temporary file and a rename, so a crash never leaves
    // half an archive.
    static bool writeFile(const std::string& path, const Value& root);
    static bool readFile(const std::string& path, Value& root);
};

}  // namespace pf
