#pragma once

#include "marketing/mqvalue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// String, digest and query helpers shared by the client's requests and views.
class MQStringUtil {
public:
    MQStringUtil() = delete;

    // 27 URL-safe characters: the digest of a fresh random UUID's text.
    static std::string uuid();
    // SHA-1 of the string's UTF-8 bytes (20 bytes).
    static std::vector<uint8_t> dataDigestForString(const std::string& text);
    // URL-safe base64 without padding: (8n + 5) / 6 characters.
    static std::string base64EncodedStringForData(const std::vector<uint8_t>& data);
    static std::string hexEncodedStringForData(const std::vector<uint8_t>& data);
    static std::string hexDigestForString(const std::string& text);
    static std::string b64DigestForString(const std::string& text);

    // Escapes everything but letters, digits and "-._~".
    static std::string stringByUrlEncodingString(const std::string& text);
    // Percent escapes decoded ("+" stays); nothing for malformed escapes or
    // bytes that are no UTF-8.
    static std::optional<std::string> stringByUrlDecodingString(const std::string& text);
    static std::string stringByHtmlEscapingString(const std::string& text);

    // "key=value" pairs joined with "&": keys as they are, values encoded.
    static std::string stringWithQuery(const MQValue& dictionary);
    // The same, but null gets no special treatment.
    static std::string stringWithQueryQuirky(const MQValue& dictionary);
    // Tokens separated by runs of "&" and ";"; a later key replaces an earlier one.
    static MQValue dictionaryWithQueryString(const std::optional<std::string>& query);

private:
    static std::string queryString(const MQValue& dictionary, bool quirky);
};
