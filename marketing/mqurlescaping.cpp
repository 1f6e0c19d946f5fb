/*
 * Escapes and unescapes text byte by byte, with isAllowed() deciding per mode which bytes stay as
 * they are. A multi-byte UTF-8 character therefore becomes several escapes, as "é" becomes
 * "%C3%A9". "%" is escaped in both modes, so escaping a text twice changes it twice.
 */
#include "marketing/mqurlescaping.h"

#include "marketing/mqutf8.h"

#include <cstring>

bool MQUrlEscaping::isAllowed(unsigned char ch, Mode mode)
{
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
        return true;
    // strchr also finds the string's terminator, so without the test a zero byte would count as
    // allowed.
    if (ch != '\0' && std::strchr("-._~", ch))
        return true;
    return mode == kEscapeIllegal && ch != '\0' && std::strchr("!*'();:@&=+$,/?", ch);
}

std::string MQUrlEscaping::escape(const std::string& text, Mode mode)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative, and the shift below would
        // give an index outside kHex.
        const unsigned char ch = static_cast<unsigned char>(c);
        if (isAllowed(ch, mode)) {
            out += c;
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 0x0F];
        }
    }
    return out;
}

static int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

std::optional<std::string> MQUrlEscaping::unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" passes with i + 2 = 2 and size 3, "%4" does
        // not.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Validity is checked on the whole result, since one character may be spread over several
    // escapes.
    if (!MQUtf8::isValid(out.data(), out.size()))
        return std::nullopt;
    return out;
}
