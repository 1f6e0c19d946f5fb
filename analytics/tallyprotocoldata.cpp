/*
 * Turns numbers, dates, strings and byte blocks into bytes at the end of a caller's buffer.
 * Multi-byte integers and the raw bits of floating-point values go through appendBigEndian, dates
 * become whole milliseconds first, and strings are cut and repaired before their length is
 * written. No state is kept between calls, so the order of the calls alone fixes the layout.
 */
#include "analytics/tallyprotocoldata.h"

#include <cmath>
#include <cstring>

namespace {

void appendBigEndian(uint64_t value, int bytes, TallyProtocolData::Buffer& data)
{
    // Highest byte first: 0x1234 with bytes = 2 shifts by 8 and then 0, giving 12 34.
    for (int i = bytes - 1; i >= 0; --i)
        data.push_back(uint8_t(value >> (8 * i)));
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when malformed.
size_t sequenceLength(const std::string& s, size_t i, uint32_t& cp)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        // The lead byte gives the length and the top bits of cp; min is the smallest code point
        // that needs that length.
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    // Overlong forms are refused here: C0 80 decodes to 0, below the two-byte minimum of 0x80.
    return cp < min || cp > 0x10FFFF || surrogate ? 0 : n;
}

}  // namespace

void TallyProtocolData::appendBoolean(bool value, Buffer& data)
{
    data.push_back(value ? 1 : 0);
}
void TallyProtocolData::appendByte(int8_t value, Buffer& data)
{
    data.push_back(uint8_t(value));
}
void TallyProtocolData::appendUshort(uint16_t value, Buffer& data)
{
    appendBigEndian(value, 2, data);
}
void TallyProtocolData::appendInt(int32_t value, Buffer& data)
{
    appendBigEndian(uint32_t(value), 4, data);
}
void TallyProtocolData::appendLong(int64_t value, Buffer& data)
{
    appendBigEndian(uint64_t(value), 8, data);
}

void TallyProtocolData::appendFloat(float value, Buffer& data)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendBigEndian(bits, 4, data);
}

void TallyProtocolData::appendDouble(double value, Buffer& data)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendBigEndian(bits, 8, data);
}

int64_t TallyProtocolData::millisecondsFromSeconds(double seconds)
{
    const double ms = std::trunc(seconds * 1000.0);
    if (std::isnan(ms))
        return 0;
    // The bound is 2^63, one above INT64_MAX; casting a double that large to int64_t would be
    // undefined.
    if (ms >= 9.2233720368547758e18)
        return INT64_MAX;
    if (ms <= -9.2233720368547758e18)
        return INT64_MIN;
    return int64_t(ms);
}

void TallyProtocolData::appendTimestamp(const std::optional<pf::Date>& date, Buffer& data)
{
    appendLong(date ? millisecondsFromSeconds(date->seconds) : 0, data);
}

int64_t TallyProtocolData::timeIntervalFrom(const std::optional<pf::Date>& from, const std::optional<pf::Date>& to)
{
    if (!from || !to)
        return 0;
    // Subtracts before truncating: 1.0006 to 2.0004 gives 999, where truncating each date first
    // would give 1000.
    return millisecondsFromSeconds(to->seconds - from->seconds);
}

std::string TallyProtocolData::limitStringLength(const std::string& text)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = sequenceLength(text, i, cp);
        // Code points from 0x10000 up take a surrogate pair in UTF-16, so they count as two units;
        // a malformed byte counts as one, like the U+FFFD that replaces it.
        const size_t cpUnits = n != 0 && cp >= 0x10000 ? 2 : 1;
        // A pair that would straddle the limit is left out whole.
        if (units + cpUnits > kMaxStringUnits)
            break;
        units += cpUnits;
        if (n == 0) {
            out += kReplacement;
            // Skips one byte only, so decoding can pick up again at the next one; a text ending in
            // a lone E2 82 yields two replacements.
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

void TallyProtocolData::appendString(const std::string& text, Buffer& data)
{
    const std::string cut = limitStringLength(text);
    // At most 255 units of 3 bytes: always fits the u16.
    appendUshort(uint16_t(cut.size()), data);
    data.insert(data.end(), cut.begin(), cut.end());
}

void TallyProtocolData::appendShortData(const std::vector<uint8_t>& block, Buffer& data)
{
    appendUshort(uint16_t(block.size() & 0xFFFF), data);
    data.insert(data.end(), block.begin(), block.end());
}
