#pragma once

#include "marketing/mqvalue.h"

#include <optional>
#include <string>

// Query strings in the form the API requests are signed and sent with:
// blanks as "+", reserved characters left as they are.
class MQQueryComponents {
public:
    MQQueryComponents() = delete;

    static std::string stringByEncodingURLFormat(const std::string& text);
    static std::optional<std::string> stringByDecodingURLFormat(const std::string& text);
    // Pieces split at "&" and "="; a repeated key gathers its values in an array.
    static MQValue dictionaryFromQueryComponents(const std::string& query);
    // The dictionary of the query part of a URL.
    static MQValue queryComponents(const std::string& url);
    // One pair per value, one per element of an array value; nothing for an
    // empty dictionary.
    static std::optional<std::string> stringFromQueryComponents(const MQValue& dictionary);

private:
    static void appendPair(std::string& out, const std::string& key, const MQValue& value);
};
