/*
 * Provides the text conversions behind identifiers, digests, HTML and query strings. The digest
 * helpers are layered: text goes through SHA-1 to raw bytes, and those go to either the hex or the
 * base64 encoder. Percent escaping is left to MQUrlEscaping, and the query writer and reader are
 * built on it. The functions keep no state between calls.
 */
#include "marketing/mqstringutil.h"

#include "marketing/mqurlescaping.h"
#include "marketing/mqutf8.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/random.h"

#include <cstdio>

namespace {

struct HtmlEntity {
    uint16_t code;
    const char* entity;
};

// Sorted by code for the bisection.
const HtmlEntity kHtmlEntities[] = {
    {0x22, "&quot;"},
    {0x26, "&amp;"},
    {0x27, "&apos;"},
    {0x3C, "&lt;"},
    {0x3E, "&gt;"},
    {0x152, "&OElig;"},
    {0x153, "&oelig;"},
    {0x160, "&Scaron;"},
    {0x161, "&scaron;"},
    {0x178, "&Yuml;"},
    {0x2C6, "&circ;"},
    {0x2DC, "&tilde;"},
    {0x2002, "&ensp;"},
    {0x2003, "&emsp;"},
    {0x2009, "&thinsp;"},
    {0x200C, "&zwnj;"},
    {0x200D, "&zwj;"},
    {0x200E, "&lrm;"},
    {0x200F, "&rlm;"},
    {0x2013, "&ndash;"},
    {0x2014, "&mdash;"},
    {0x2018, "&lsquo;"},
    {0x2019, "&rsquo;"},
    {0x201A, "&sbquo;"},
    {0x201C, "&ldquo;"},
    {0x201D, "&rdquo;"},
    {0x201E, "&bdquo;"},
    {0x2020, "&dagger;"},
    {0x2021, "&Dagger;"},
    {0x2030, "&permil;"},
    {0x2039, "&lsaquo;"},
    {0x203A, "&rsaquo;"},
    {0x20AC, "&euro;"},
};

// Returns the named entity of a UTF-16 unit, or null when the table has none. The search keeps the
// candidates in the half-open range from low to high, which shrinks at every step, so a code that
// is absent ends with low equal to high.
const char* findEntity(uint16_t code)
{
    size_t low = 0;
    size_t high = sizeof kHtmlEntities / sizeof kHtmlEntities[0];
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (kHtmlEntities[mid].code == code)
            return kHtmlEntities[mid].entity;
        if (kHtmlEntities[mid].code < code)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

// Indexed by six-bit values; the last two, 62 and 63, are "-" and "_" in place of the "+" and "/"
// of plain base64, which have a meaning of their own in URLs.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string MQStringUtil::uuid()
{
    return b64DigestForString(pf::Random::uuidString());
}

std::vector<uint8_t> MQStringUtil::dataDigestForString(const std::string& text)
{
    return pf::Digest::sha1(text);
}

std::string MQStringUtil::base64EncodedStringForData(const std::vector<uint8_t>& data)
{
    std::string out;
    // Rounds the bit count up to whole six-bit characters: 20 bytes are 160 bits, and (160 + 5) /
    // 6 = 27.
    out.reserve((8 * data.size() + 5) / 6);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes form 24 bits, read off as four six-bit indexes from the top down: "Man" is
        // 0x4D616E and gives 19, 22, 5, 46, hence "TWFu".
        const uint32_t group =
            static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
        out += kBase64Alphabet[(group >> 18) & 0x3F];
        out += kBase64Alphabet[(group >> 12) & 0x3F];
        out += kBase64Alphabet[(group >> 6) & 0x3F];
        out += kBase64Alphabet[group & 0x3F];
    }
    const size_t rest = data.size() - i;
    // One byte left over fills two characters, the second padded with four zero bits: 0xFF gives
    // the indexes 63 and 48, "_w".
    if (rest == 1) {
        out += kBase64Alphabet[data[i] >> 2];
        out += kBase64Alphabet[(data[i] & 0x03) << 4];
    } else if (rest == 2) {
        // Two bytes left over fill three characters, the last padded with two zero bits: 0xFF 0xFF
        // gives 63, 63 and 60, "__8".
        out += kBase64Alphabet[data[i] >> 2];
        out += kBase64Alphabet[(data[i] & 0x03) << 4 | data[i + 1] >> 4];
        out += kBase64Alphabet[(data[i + 1] & 0x0F) << 2];
    }
    return out;
}

std::string MQStringUtil::hexEncodedStringForData(const std::vector<uint8_t>& data)
{
    std::string out;
    // Two hex digits and the terminator that snprintf writes.
    char pair[3];
    for (const uint8_t byte : data) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

std::string MQStringUtil::hexDigestForString(const std::string& text)
{
    return hexEncodedStringForData(dataDigestForString(text));
}

std::string MQStringUtil::b64DigestForString(const std::string& text)
{
    return base64EncodedStringForData(dataDigestForString(text));
}

std::string MQStringUtil::stringByUrlEncodingString(const std::string& text)
{
    return MQUrlEscaping::escape(text, MQUrlEscaping::kEscapeReserved);
}

std::optional<std::string> MQStringUtil::stringByUrlDecodingString(const std::string& text)
{
    return MQUrlEscaping::unescape(text);
}

std::string MQStringUtil::stringByHtmlEscapingString(const std::string& text)
{
    if (text.empty())
        return text;
    std::string out;
    std::string run;
    // The table and the numeric references work on UTF-16 units, so the UTF-8 text is converted
    // first.
    for (const uint16_t unit : MQUtf8::toUtf16(text)) {
        const char* entity = findEntity(unit);
        // ASCII without an entity is gathered in run, which is flushed before each entity or
        // reference to keep the order of the text. So "a<b" becomes "a", "&lt;" and a final "b".
        if (!entity && unit < 128) {
            run += static_cast<char>(unit);
            continue;
        }
        out += run;
        run.clear();
        if (entity) {
            out += entity;
        } else {
            // The longest reference, "&#65535;", takes 8 characters and the terminator. A unit
            // such as 0xE9, which the table lacks, becomes "&#233;".
            char reference[16];
            std::snprintf(reference, sizeof reference, "&#%d;", unit);
            out += reference;
        }
    }
    // Text after the last escaped unit is still in run here.
    return out + run;
}

std::string MQStringUtil::stringWithQuery(const MQValue& dictionary)
{
    return queryString(dictionary, false);
}

std::string MQStringUtil::stringWithQueryQuirky(const MQValue& dictionary)
{
    return queryString(dictionary, true);
}

std::string MQStringUtil::queryString(const MQValue& dictionary, bool quirky)
{
    std::string out;
    for (const MQMember& member : dictionary.members()) {
        // Null gives an empty value, "key=", unless quirky is set; then its description is encoded
        // like that of any other value.
        const std::string value = !quirky && member.value.isNull() ? std::string() : member.value.description();
        if (!out.empty())
            out += '&';
        out += member.key + "=" + stringByUrlEncodingString(value);
    }
    return out;
}

// Reads a query string into a dictionary of strings; an absent query gives an empty dictionary.
// Unlike MQQueryComponents, it also splits at ";", leaves "+" alone and does not gather repeated
// keys in an array.
MQValue MQStringUtil::dictionaryWithQueryString(const std::optional<std::string>& query)
{
    MQValue dictionary = MQValue::object();
    if (!query)
        return dictionary;
    size_t start = 0;
    // The last token sets start to size + 1, which ends the loop. With start equal to size, after
    // a trailing separator or for an empty query, the token is empty and gets skipped below.
    while (start <= query->size()) {
        size_t end = query->find_first_of("&;", start);
        if (end == std::string::npos)
            end = query->size();
        const std::string token = query->substr(start, end - start);
        start = end + 1;
        const size_t equals = token.find('=');
        // Only tokens with exactly one "=" count: "a=" is kept with an empty value, while "a" and
        // "a=b=c" are skipped.
        if (equals == std::string::npos || token.find('=', equals + 1) != std::string::npos)
            continue;
        // Decoding comes after the split, so "%26" or "%3D" inside a value cannot act as a
        // separator.
        const std::optional<std::string> key = stringByUrlDecodingString(token.substr(0, equals));
        const std::optional<std::string> value = stringByUrlDecodingString(token.substr(equals + 1));
        // If either half fails to decode, the whole pair is dropped and reading goes on with the
        // next token.
        if (key && value)
            dictionary.set(*key, MQValue(*value));
    }
    return dictionary;
}
