#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

// Appends report values big-endian, with no tags, padding or alignment.
class TallyProtocolData {
public:
    using Buffer = std::vector<uint8_t>;
    static const size_t kMaxStringUnits = 255;  // UTF-16 code units

    static void appendBoolean(bool value, Buffer& data);
    static void appendByte(int8_t value, Buffer& data);
    static void appendUshort(uint16_t value, Buffer& data);
    static void appendInt(int32_t value, Buffer& data);
    static void appendLong(int64_t value, Buffer& data);
    static void appendFloat(float value, Buffer& data);
    static void appendDouble(double value, Buffer& data);
    // Milliseconds since 1970, truncated; a missing date writes 0.
    static void appendTimestamp(const std::optional<pf::Date>& date, Buffer& data);
    // u16 UTF-8 length, then the bytes of the text cut by limitStringLength.
    static void appendString(const std::string& text, Buffer& data);
    // u16 low bits of the length, then the whole block.
    static void appendShortData(const std::vector<uint8_t>& block, Buffer& data);

    // At most 255 UTF-16 units, cut between code points so the result stays
    // valid UTF-8; malformed input bytes become U+FFFD.
    static std::string limitStringLength(const std::string& text);
    // Milliseconds from one date to the other, truncated; 0 when either is missing.
    static int64_t timeIntervalFrom(const std::optional<pf::Date>& from, const std::optional<pf::Date>& to);
    // seconds × 1000 truncated toward zero, saturating instead of overflowing.
    static int64_t millisecondsFromSeconds(double seconds);
};
