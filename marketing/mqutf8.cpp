/*
 * Converts text between UTF-8 bytes, code points and UTF-16 units. decode is the shared step: it
 * reads one sequence and returns the bytes used, or 0 on failure, so isValid and toUtf16 both loop
 * by advancing that many bytes. isValid stops at the first failure, while toUtf16 substitutes and
 * goes on.
 */
#include "marketing/mqutf8.h"

size_t MQUtf8::decode(const unsigned char* s, size_t length, uint32_t& codePoint)
{
    if (length == 0)
        return 0;
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t size;
    // Smallest code point that needs this many bytes; it exposes overlong forms such as C0 80,
    // which decodes to 0, below 0x80.
    uint32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        size = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop so that a sequence cut off at the end is not read past length.
    if (length < size)
        return 0;
    for (size_t i = 1; i < size; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        codePoint = (codePoint << 6) | (s[i] & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF)
        return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
        return 0;
    return size;
}

bool MQUtf8::isValid(const char* bytes, size_t length)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    while (length > 0) {
        uint32_t codePoint;
        const size_t size = decode(s, length, codePoint);
        if (size == 0)
            return false;
        s += size;
        length -= size;
    }
    return true;
}

void MQUtf8::appendCodePoint(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::vector<uint16_t> MQUtf8::toUtf16(const std::string& text)
{
    std::vector<uint16_t> units;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t length = text.size();
    while (length > 0) {
        uint32_t cp = 0xFFFD;
        size_t size = decode(s, length, cp);
        if (size == 0) {
            // decode may have stored a partial code point before failing, so the replacement is
            // set again; skipping one byte retries at the next.
            cp = 0xFFFD;
            size = 1;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower bits 0x200 give D83D DE00.
            cp -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(cp));
        }
        s += size;
        length -= size;
    }
    return units;
}
