#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analytics/tallyhttpresponse.h"
#include "platform/foundation/value.h"

// Blocking HTTP exchanges: each call sends one request and waits for the
// answer on the calling thread, running that thread's run loop meanwhile.
class TallyHTTPEater {
public:
    using Bytes = std::vector<uint8_t>;
    using Headers = std::map<std::string, std::string>;
    static const int32_t kDefaultTimeout = 20;  // seconds

    static TallyHTTPResponse get(const std::string& url, const std::optional<Headers>& headerFields = std::nullopt);
    static TallyHTTPResponse post(
        const std::string& url, const Bytes& body, const std::optional<Headers>& headerFields = std::nullopt);
    // No URL answers a failed response at once. With useWebView the request
    // is handed to a hidden page load on the main thread and nothing is
    // answered.
    static std::optional<TallyHTTPResponse> sendMethod(const std::string& method, const std::optional<std::string>& url,
        const std::optional<Bytes>& body, const std::optional<Headers>& headerFields, int32_t timeoutSeconds,
        bool useWebView);

    // "k=v" pairs joined by "&", in the dictionary's order, unescaped.
    static std::string queryDictionaryToString(const pf::Value::Dictionary& query);
    // nullopt when the text is no valid URL.
    static std::optional<std::string> urlWithProtocol(const std::optional<std::string>& protocol,
        const std::optional<std::string>& host, int32_t port, const std::optional<std::string>& path,
        const std::optional<pf::Value>& query);
    // The text when it is a valid absolute URL, else nullopt.
    static std::optional<std::string> urlFromText(const std::string& text);
};
