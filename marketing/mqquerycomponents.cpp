/*
 * Converts between query strings and MQValue dictionaries, in both directions. Reading cuts the
 * text at its separators first and decodes each half afterwards, so an escaped "&" or "=" stays
 * part of its key or value. Writing flattens arrays back into repeated keys through appendPair(),
 * which encodes both halves of a pair.
 */
#include "marketing/mqquerycomponents.h"

#include "marketing/mqurlescaping.h"

#include <algorithm>

std::string MQQueryComponents::stringByEncodingURLFormat(const std::string& text)
{
    std::string blanks = text;
    // This can run before escape() because kEscapeIllegal lets "+" through unescaped.
    std::replace(blanks.begin(), blanks.end(), ' ', '+');
    return MQUrlEscaping::escape(blanks, MQUrlEscaping::kEscapeIllegal);
}

std::optional<std::string> MQQueryComponents::stringByDecodingURLFormat(const std::string& text)
{
    std::string blanks = text;
    // Blanks are restored before the escapes are decoded, so that a plus sign written as "%2B"
    // survives as a plus.
    std::replace(blanks.begin(), blanks.end(), '+', ' ');
    return MQUrlEscaping::unescape(blanks);
}

static std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

MQValue MQQueryComponents::dictionaryFromQueryComponents(const std::string& query)
{
    MQValue dictionary = MQValue::object();
    for (const std::string& piece : split(query, '&')) {
        const std::vector<std::string> parts = split(piece, '=');
        // A piece without "=" is dropped, as is the empty piece of "a=1&&b=2"; "a=" has two parts
        // and keeps an empty value.
        if (parts.size() < 2)
            continue;
        const std::optional<std::string> key = stringByDecodingURLFormat(parts[0]);
        const std::optional<std::string> value = stringByDecodingURLFormat(parts[1]);
        if (!key || !value)
            continue;
        // For "a=1&a=2&a=3" the first value is stored as a string, the second turns it into ["1",
        // "2"] and the third is appended.
        MQValue* existing = dictionary.find(*key);
        if (!existing) {
            dictionary.set(*key, MQValue(*value));
        } else if (existing->isArray()) {
            existing->append(MQValue(*value));
        } else {
            *existing = MQValue::array({*existing, MQValue(*value)});
        }
    }
    return dictionary;
}

MQValue MQQueryComponents::queryComponents(const std::string& url)
{
    const size_t question = url.find('?');
    if (question == std::string::npos)
        return MQValue::object();
    const size_t fragment = url.find('#', question);
    // The fragment is no part of the query: in "p?a=1#x" the marks stand at 1 and 5, so 5 - 1 - 1
    // = 3 characters, "a=1", are taken.
    return dictionaryFromQueryComponents(
        url.substr(question + 1, fragment == std::string::npos ? std::string::npos : fragment - question - 1));
}

void MQQueryComponents::appendPair(std::string& out, const std::string& key, const MQValue& value)
{
    if (!out.empty())
        out += '&';
    out += stringByEncodingURLFormat(key) + "=" + stringByEncodingURLFormat(value.description());
}

std::optional<std::string> MQQueryComponents::stringFromQueryComponents(const MQValue& dictionary)
{
    if (dictionary.count() == 0 || !dictionary.isObject())
        return std::nullopt;
    std::string out;
    for (const MQMember& member : dictionary.members()) {
        // An empty array adds no pair, so a dictionary holding nothing else gives an empty string,
        // not nullopt.
        if (member.value.isArray()) {
            for (const MQValue& element : member.value.items())
                appendPair(out, member.key, element);
        } else {
            appendPair(out, member.key, member.value);
        }
    }
    return out;
}
